#ifndef TALLYREP_PAGES_PAGE_TEXT_H
#define TALLYREP_PAGES_PAGE_TEXT_H

/*
 * page_text: the one escaping of text into a page.  Every text that comes
 * from an input file, on any page the tool writes, goes through it, so
 * that no name can open markup or leave an attribute.
 */

#include <QStringView>
#include <string>

/// The entity of an HTML special character (& < > " '), or null for any
/// other.
const char *page_html_entity(char16_t c);

/// Appends text in UTF-8 with the HTML special characters as entities; a
/// lone surrogate becomes U+FFFD so that the page is always valid UTF-8.
void page_append_escaped(std::string &out, QStringView text);

#endif
