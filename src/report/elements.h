#ifndef TALLYREP_REPORT_ELEMENTS_H
#define TALLYREP_REPORT_ELEMENTS_H

/*
 * Element and environment sections of a test section.
 *
 * An element section holds, always in this order: its title, its comments
 * and requirements, its variables block, its stubs block and one
 * environment section per environment.  Neither kind of section has an
 * information table; an environment section is a title and, when the
 * environment has variables, their table directly under it.
 */

#include <cstdio>

struct RodNode;

/// Writes the comment block (when notes hold a comment) and the
/// requirements block of a section's notes, as every section does right
/// after its information table or title.
void xrd_section_notes(std::FILE *stream, const RodNode *notes);

/// Writes one element section per element of test, in order; nothing for
/// a test without elements.
void xrd_element_node(std::FILE *stream, const RodNode *test);

/// Writes one environment section per environment of element, in order;
/// nothing for an element without environments.
void xrd_env_node(std::FILE *stream, const RodNode *element);

#endif
