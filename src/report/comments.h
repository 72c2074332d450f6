#ifndef TALLYREP_REPORT_COMMENTS_H
#define TALLYREP_REPORT_COMMENTS_H

/*
 * Comments, requirements and coverage: the free text attached to report
 * items.
 *
 * Notes lists (comments 'C', requirements 'R', abort messages 'S' and 'A')
 * become the comment block and the requirements node; comments lists
 * ('K' lines, usually two tab-separated fields) become a coverage node with
 * its table.  A section writes, right after its information table:
 *
 *     if (xrd_has_comment_kind(notes, 'C'))
 *         xrd_flush_comment(stream, notes, 0);
 *     xrd_requirements(stream, notes, <"Requirements " translated, UTF-8>);
 */

#include <QString>
#include <cstdio>

struct RodNode;

/// 1 when some note of the list from first has letter and a non-empty
/// text, else 0 (also for no list).
int xrd_has_comment_kind(const RodNode *first, char letter);

/// Writes the notes from first as TEXT elements, one per line.  Mode 0:
/// every note but requirements, as it stands; mode 'R': only requirements,
/// reformatted, with $NAME references expanded.
void xrd_flush_comment(std::FILE *stream, const RodNode *first, char mode);

/// Writes the requirements node titled title (UTF-8) for the notes from
/// first; nothing when the list holds no requirement.
void xrd_requirements(std::FILE *stream, const RodNode *first, const char *title);

/// Writes the coverage lines table of the comments list from first.
void xrd_coverage_table(std::FILE *stream, const RodNode *first);

/// Writes one coverage node labelled label (UTF-8) holding the coverage
/// table of the comments list from first; nothing when there is no list.
void xrd_coverage_node(std::FILE *stream, const RodNode *first, const char *label);

/// Splits text at its last tab: true with left and right set to the parts
/// before and after it; false, with both null, when there is no tab.
bool xrd_split_tab(const QString &text, QString *left, QString *right);

#endif
