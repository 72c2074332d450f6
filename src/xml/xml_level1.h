#ifndef TALLYREP_XML_XML_LEVEL1_H
#define TALLYREP_XML_XML_LEVEL1_H

/*
 * xml_level1: the markup writer.  Every byte of a report file (and of a
 * split report file) is written through here.  The name is the writer's
 * name in its diagnostics ("xml_level1: Unable to write to file ..."):
 * level 1 of the report tool chain, the level that writes elements and
 * attributes for the report builder above it.
 *
 * The writer keeps one state per thread (xml_writer_state.h): a stack of
 * the open elements, the title level, the target counter and a waiting
 * preset target.  A thread's state is shared by every stream it hands in,
 * which is what lets a split report file be written while the main report
 * is half done: the split file's elements are pushed above the main
 * report's open ones, and xml_close_until(split_stream, XML_XROD) pops
 * exactly them again (the innermost XROD is the split file's), leaving the
 * main report's nesting, level and counter to carry on.
 *
 * Every writing operation accepts a null stream: it then writes nothing but
 * moves the stack and the counters exactly as it would otherwise.
 *
 * Texts are NUL-terminated byte strings; a null text is an absent value and
 * each operation says what it writes for one.  Texts meant for the reader
 * (names, titles, targets, text content, comments) are converted to UTF-8
 * (bytes that are not UTF-8 are taken as ISO-8859-1), characters XML cannot
 * hold become U+FFFD, and content and escaped attributes get entities for
 * " & < >.  The result is always a well-formed document whatever bytes a
 * results file held.  Style, type, state, sum, icone, level, border, width,
 * span and method values are the builder's own vocabulary and are written
 * unchanged.
 *
 * Item lists (xml_write_row and friends) are a typed form of the coded
 * lists of the report vocabulary: a braced list of {code, value} pairs,
 *
 *     xml_write_row(stream, 2, {{ITEM_STYLE, "Array"},
 *                               {ITEM_TEXT, label}, {ITEM_TEXT, value}});
 *
 * read in order, each item optional at its place; the count (2 here) is
 * the number of cells, texts or title texts.  A list that runs out early
 * leaves the remaining cells (or texts) empty; items after the last cell's
 * text are not read.
 */

#include "blocks/block_stream.h"
#include "xml/xml_close.h"
#include "xml/xml_text.h"

#include <QByteArray>

#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------
// Element codes

/// Node type codes: the open elements on the node stack, and the codes
/// given to xml_close_until.
enum XmlNodeCode {
    XML_XROD = 10,
    XML_XROD_NODE = 11,
    XML_APIDOC = 12,
    XML_FONTS = 13,
    XML_COLORS = 14,
    XML_STYLES = 15,
    XML_FONT = 16,
    XML_COLOR = 17,
    XML_STYLE = 18,
    XML_DOCUMENT = 19,
    XML_SECTION = 20,
    XML_TABLE = 21,
    XML_ROW = 22,
    XML_CELL = 23,
    XML_CELL_TEXT = 24,
    XML_HEADER = 25,
    XML_FOOTER = 26,
    XML_LIST = 27,
    XML_TITLE = 28,
    XML_LINK = 29,
    XML_POPUPLINK = 30,
    XML_TEXT = 31,
    XML_IMAGE = 32,
    XML_TAG = 33,
    XML_INDEX = 34,
    XML_SUMMARY = 35,
    XML_PARAGRAPH = 36
};

/// The element name of a node type code ("XROD:NODE" for 11), or null for a
/// code outside 10..36.
const char *xml_node_name(int code);

/// The most attributes an element of the vocabulary carries: XROD:NODE's
/// name, type, state, sum and icone.
constexpr int xml_most_attributes = 5;

// ---------------------------------------------------------------------------
// Module state

/// Sets up the writer's work buffers (called by xml_init_stack).  Ends the
/// process abnormally, after a diagnostic, when memory runs out.
void xml_init_module();

/// Starts a report: fresh work buffers, empty node stack, title level 0 and
/// frozen, target counter 1, no preset.  Nothing carries over.
void xml_init_stack();

/// Releases the node stack and work buffers; writes nothing, so elements
/// still open are not closed.
void xml_end_module();

// ---------------------------------------------------------------------------
// Node stack

/// Records an open element of code; the stream is not used.  Returns 0.
/// When the stack cannot grow, reports and leaves the element unrecorded.
int xml_stack_push_node(std::FILE *stream, int code);

/// Closes open elements from the innermost outwards down to and including
/// the first one of code, writing "</NAME>\n" for each.  An empty stack is
/// left alone; a code not on the stack closes every open element.
void xml_close_until(std::FILE *stream, int code);

/// Number of open elements on the node stack.
unsigned xml_stack_depth();

/// Code of the innermost open element, or 0 when none is open.
int xml_stack_top();

// ---------------------------------------------------------------------------
// Title level

/// The title level written into TITLE elements by the report builder.
int xml_level();

/// The title level in decimal; the text changes with the level.
const char *xml_level_text();

/// Sets the title level.
void xml_set_level(int level);

/// Raises the title level by 1.
void xml_level_up();

/// Lowers the title level by 1.
void xml_level_down();

/// While not frozen, opening an XROD:NODE raises the level by 1 and closing
/// one lowers it again.  The writer starts frozen.
void xml_freeze_level(bool frozen);

// ---------------------------------------------------------------------------
// Link targets

/// The next generated target for base: the waiting preset or the base, then
/// "x" and the target counter unless the preset is exact.  Consumes the
/// preset; the counter is raised by the element operation that writes the
/// target, not here.  The text stays valid until the next target call.
const char *xml_make_target(const char *base);

/// The next generated target is exactly name (the counter still rises).
void xml_set_target(const char *name);

/// The next generated target is name followed by "x" and the counter.
void xml_set_target_prefix(const char *name);

/// A new heap text "name line N", to be released with mem_free; null for a
/// null name or line 0, and (after a diagnostic) when memory runs out.
char *xml_build_target(const char *name, int line);

/// The number the next generated target will carry (starts at 1).
long long xml_target_counter();

// ---------------------------------------------------------------------------
// Text

/// Writes the prolog line: <?xml version="1.0" encoding="utf-8"?> and a
/// blank before the line feed.
void xml_write_prolog(std::FILE *stream);

/// Writes "<!-- text -->\n" with the text converted to UTF-8 and every "--"
/// broken by a blank; nothing for a null text.
void xml_write_comment(std::FILE *stream, const char *text);

/// The escaped, UTF-8 form of text, or null for a null text.  The result
/// stays valid until the next call.
const char *xml_escape(const char *text);

/// Writes the escaped, UTF-8 form of text with no line break; nothing for a
/// null or empty text.
void xml_write_escaped(std::FILE *stream, const char *text);

// ---------------------------------------------------------------------------
// Opening operations: start tag written, element pushed, closed later by
// xml_close_until.

/// <XROD>
void xml_open_xrod(std::FILE *stream);

/// <APIDOC>
void xml_open_apidoc(std::FILE *stream);

/// <XROD:NODE name="" type="" state="" sum="" icone="">: name escaped and
/// type always present (" " when absent), the others only when given.
/// Unless the level is frozen, the title level rises by 1.
void xml_open_node(std::FILE *stream, const char *name, const char *type, const char *state,
                   const char *sum, const char *icon);

/// <DOCUMENT TITLE="" TAG="" STYLE="">: TITLE escaped (" " when absent);
/// TAG the given tag escaped, or, when it is absent or empty, a generated
/// target on the title (the counter then rises); STYLE when given.
void xml_open_document(std::FILE *stream, const char *title, const char *style, const char *tag);

/// <SECTION TAG="" STYLE="">: TAG a generated target on "SECTION" when
/// numbered (the counter then rises); STYLE when given.
void xml_open_section(std::FILE *stream, const char *style, bool numbered);

/// <TITLE LEVEL="" TAG="" STYLE="">: LEVEL ("0" when absent); TAG a
/// generated target on "TITLE" when numbered (the counter then rises).
void xml_open_title(std::FILE *stream, const char *level, const char *style, bool numbered);

/// <TABLE BORDER="" WIDTH="" STYLE="">: BORDER "0" when absent.
void xml_open_table(std::FILE *stream, const char *border, const char *width, const char *style);

/// <ROW STYLE="">
void xml_open_row(std::FILE *stream, const char *style);

/// <CELL COLSPAN="" ROWSPAN="" STYLE="">: spans "0" when absent.
void xml_open_cell(std::FILE *stream, const char *colspan, const char *rowspan, const char *style);

/// <LINK TARGET="" STYLE="">: TARGET escaped (" " when absent).
void xml_open_link(std::FILE *stream, const char *target, const char *style);

// ---------------------------------------------------------------------------
// Whole elements: nothing pushed.

/// <CELL_TEXT COLSPAN="" ROWSPAN="" STYLE="">text</CELL_TEXT>\n
void xml_write_cell_text(std::FILE *stream, const char *colspan, const char *rowspan,
                         const char *style, const char *text);

/// <TEXT STYLE="">text</TEXT>\n
void xml_write_text(std::FILE *stream, const char *style, const char *text);

/// <IMAGE NAME="" STYLE=""/>\n: NAME escaped; each attribute when given.
void xml_write_image(std::FILE *stream, const char *name, const char *style);

/// <PAGE_BREAK/>\n
void xml_write_page_break(std::FILE *stream);

// ---------------------------------------------------------------------------
// Item lists

/// Item codes.  ITEM_ICON (in a row) and ITEM_IMAGE (in a title) share 14.
enum XmlItemCode {
    ITEM_NONE = 0,        ///< no item: what a list reads once it runs out
    ITEM_STYLE = 1,       ///< a style; whose depends on its place
    ITEM_COLSPAN = 2,     ///< column span as a text
    ITEM_COLSPAN_NUM = 3, ///< column span as a number
    ITEM_ROWSPAN = 4,     ///< row span as a text
    ITEM_ROWSPAN_NUM = 5, ///< row span as a number
    ITEM_TEXT = 6,        ///< text content
    ITEM_LINK = 7,        ///< link target
    ITEM_POPUP = 8,       ///< pop-up method: the link becomes a POPUPLINK
    ITEM_LEVEL = 9,       ///< title level (first item of xml_write_title)
    ITEM_NODE = 10,       ///< XROD:NODE name: the row is wrapped in a node
    ITEM_TYPE = 11,       ///< node type
    ITEM_STATE = 12,      ///< node state
    ITEM_SUM = 13,        ///< node sum
    ITEM_ICON = 14,       ///< node icone (in a row)
    ITEM_IMAGE = 14       ///< image name (in a title)
};

/// One coded item: a code and its value, a text or a number.  An absent
/// text is nullptr (NULL is refused at compile time, so that it cannot
/// become the number 0).  A number is written in decimal wherever a text is
/// expected, and a text given with a *_NUM code is used as it is.  A
/// QByteArray or std::string value points into that object (a null
/// QByteArray is an absent text), so it must outlive the call, as a
/// temporary in the call's braced list does.
struct XmlItem {
    int code;
    const char *text;
    long long number;
    bool is_number;

    XmlItem(int item_code, const char *value)
        : code(item_code), text(value), number(0), is_number(false)
    {
    }
    XmlItem(int item_code, std::nullptr_t)
        : code(item_code), text(nullptr), number(0), is_number(false)
    {
    }
    XmlItem(int item_code, const QByteArray &value)
        : code(item_code), text(value.isNull() ? nullptr : value.constData()), number(0),
          is_number(false)
    {
    }
    XmlItem(int item_code, const std::string &value)
        : code(item_code), text(value.c_str()), number(0), is_number(false)
    {
    }
    XmlItem(int item_code, int value) : XmlItem(item_code, static_cast<long long>(value)) {}
    XmlItem(int item_code, unsigned value) : XmlItem(item_code, static_cast<long long>(value)) {}
    XmlItem(int item_code, unsigned long value) : XmlItem(item_code, static_cast<long long>(value))
    {
    }
    XmlItem(int item_code, long long value)
        : code(item_code), text(nullptr), number(value), is_number(true)
    {
    }
};

/// A read-only view of items: a braced list, a vector or an array.  It does
/// not own them; a braced list lives until the end of the call's statement.
struct XmlItemList {
    const XmlItem *items;
    std::size_t size;

    XmlItemList(std::initializer_list<XmlItem> list) : items(std::data(list)), size(list.size()) {}
    XmlItemList(const std::vector<XmlItem> &list) : items(list.data()), size(list.size()) {}
    XmlItemList(const XmlItem *first, std::size_t count) : items(first), size(count) {}
};

/// A ROW of count CELL_TEXT cells, inside an XROD:NODE when the list starts
/// with ITEM_NODE.  Items: [NODE [TYPE] [STATE] [SUM] [ICON]] [STYLE (row)],
/// then per cell [COLSPAN|COLSPAN_NUM] [ROWSPAN|ROWSPAN_NUM] [STYLE] [TEXT].
/// Leaves the stack as it found it.
void xml_write_row(std::FILE *stream, int count, XmlItemList items);

/// Like xml_write_row, with CELL cells each holding an optional link and a
/// TEXT.  Per cell: spans, [STYLE (cell)], [LINK [POPUP] [STYLE (link)]],
/// [STYLE (text)] [TEXT].
void xml_write_link_row(std::FILE *stream, int count, XmlItemList items);

/// count TEXT elements.  Per text: [STYLE] [TEXT].
void xml_write_texts(std::FILE *stream, int count, XmlItemList items);

/// A whole TITLE holding count texts.  Items: [LEVEL] [STYLE (title)]
/// [LINK [POPUP] [STYLE (link)]], then per text any number of IMAGE items
/// (not counted) and [STYLE] [TEXT].  Numbered: TAG is a generated target
/// on "TITLE" and the counter rises.
void xml_write_title(std::FILE *stream, int count, bool numbered, XmlItemList items);

// ---------------------------------------------------------------------------
// Rows in one piece
//
// The long tables of a report (variables, stub values, information) are
// written row after row in the same few shapes.  These write such a row in
// one pass, with no item list: the bytes, and what the stack and the level
// are left as, are exactly those of xml_write_row or xml_write_link_row for
// the items each names.  A null text gives an empty cell.

/// One cell of a row: its style (none: null) and its text.
struct XmlCell {
    const char *style;
    const char *text;
};

/// A row of count CELL_TEXT cells: xml_write_row(stream, count, {{ITEM_STYLE,
/// style}, then per cell {ITEM_STYLE, cell style} {ITEM_TEXT, text}}),
/// a null style left out.
void xml_write_cell_row(std::FILE *stream, const char *style, const XmlCell *cells, int count);

/// A row in a report node of its own, with count text cells.
struct XmlNodeRow {
    const char *name;  ///< node name, escaped
    const char *type;  ///< node type
    const char *state; ///< node state, or null
    const char *icon;  ///< node icone, or null
    const char *style; ///< row style, or null
    const char *link;  ///< link target around the first cell's text, or null
    const char *const *texts;
    int count;
};

/// Writes row: with a link, what xml_write_link_row writes for {ITEM_NODE
/// name, ITEM_TYPE type, ITEM_STATE state, ITEM_ICON icon, ITEM_STYLE
/// style, ITEM_LINK link, ITEM_TEXT text...}; without one, what
/// xml_write_row writes for the same list less the link.
void xml_write_node_row(std::FILE *stream, const XmlNodeRow &row);

#endif
