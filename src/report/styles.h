#ifndef TALLYREP_REPORT_STYLES_H
#define TALLYREP_REPORT_STYLES_H

/*
 * Styles and status markers: the presentation vocabulary of reports.
 *
 * A report carries no formatting of its own; every element names a style,
 * every report node a state and an icon, and the viewer resolves them.
 * The names live here so that every section writer spells them alike, with
 * the two title writers and the information row that all sections share.
 *
 * The set of styles is finite: the names are constant texts, looked up by
 * kind (and title level) in tables, never built.
 */

#include "report/common.h"

#include <QByteArray>
#include <cstdio>
#include <string>

struct RodNode;

/* Icon file names of report nodes and images. */
/// Root node of a report.
inline constexpr const char XRD_ICON_REPORT[] = "testscript.xpm";
/// Service nodes.
inline constexpr const char XRD_ICON_SERVICE[] = "class.xpm";
/// Test nodes and split-range nodes.
inline constexpr const char XRD_ICON_TEST[] = "method.xpm";
/// Element nodes.
inline constexpr const char XRD_ICON_ELEMENT[] = "method2.xpm";
/// Environment nodes, passed / failed.
inline constexpr const char XRD_ICON_ENVIR_OK[] = "envir_ok.xpm";
inline constexpr const char XRD_ICON_ENVIR_KO[] = "envir_ko.xpm";
/// Variable nodes, passed / failed.
inline constexpr const char XRD_ICON_VARIABLE_OK[] = "variable_ok.xpm";
inline constexpr const char XRD_ICON_VARIABLE_KO[] = "variable_ko.xpm";
/// Stub nodes, passed / failed.
inline constexpr const char XRD_ICON_STUB_OK[] = "stub_node_ok.xpm";
inline constexpr const char XRD_ICON_STUB_KO[] = "stub_node_ko.xpm";
/// Requirement nodes.
inline constexpr const char XRD_ICON_REQUIREMENT[] = "newtext.xpm";
/// Coverage nodes.
inline constexpr const char XRD_ICON_COVERAGE[] = "referencefile.xpm";
/// Link image of the split-range table.
inline constexpr const char XRD_ICON_SPLIT_LINK[] = "reporter_link_16.xpm";
/// Failure image inside failed titles.
inline constexpr const char XRD_ICON_BAD[] = "badreport.xpm";

/* Node state texts. */
/// State of a passed item.
inline constexpr const char XRD_STATE_OK[] = "ok";
/// State of a failed item.
inline constexpr const char XRD_STATE_KO[] = "ko";
/// State of a node without a verdict.
inline constexpr const char XRD_STATE_NONE[] = "NO_STATE";

/* Style names written as they stand. */
/// Plain table cells and rows.
inline constexpr const char XRD_STYLE_ARRAY[] = "Array";
/// Heading cells and rows of tables.
inline constexpr const char XRD_STYLE_ARRAY_TITLE[] = "Array Title";

/* Style names by kind. */

/// Table styles.  Kind 0 also gives "Array".
enum XrdArrayKind : int {
    XRD_ARRAY_TITLE = 1,  ///< "Array Title"
    XRD_ARRAY = 2,        ///< "Array"
    XRD_ARRAY_PASSED = 3, ///< "Array Passed"; node state "ok"
    XRD_ARRAY_FAILED = 4, ///< "Array Failed"; node state "ko"
};

/// Title styles, at a title level.
enum XrdTitleKind : int {
    XRD_TITLE = 0,               ///< "Title<level+1>"
    XRD_TITLE_NORMAL = 1,        ///< "Normal"
    XRD_TITLE_NORMAL_PASSED = 2, ///< "Normal Passed"
    XRD_TITLE_NORMAL_FAILED = 3, ///< "Normal Failed"
    XRD_TITLE_PASSED = 4,        ///< "Title<level+1> Passed"
    XRD_TITLE_FAILED = 5,        ///< "Title<level+1> Failed", with the failure image
};

/// The table style of a verdict.
inline XrdArrayKind xrd_array_verdict(bool passed)
{
    return passed ? XRD_ARRAY_PASSED : XRD_ARRAY_FAILED;
}

/// The title style of a verdict.
inline XrdTitleKind xrd_title_verdict(bool passed)
{
    return passed ? XRD_TITLE_PASSED : XRD_TITLE_FAILED;
}

/// The name of table style kind (0 as XRD_ARRAY); null for any other kind.
const char *xrd_array_style_name(XrdArrayKind kind);

/// The name of title style kind at title level: "Title1".."Title6" for
/// levels 0 to 5 (a level below 0, which no title is written at, as 0),
/// "Normal" for every kind at level 6 or deeper; null for a kind above
/// XRD_TITLE_FAILED below level 6.
const char *xrd_title_style_name(int level, XrdTitleKind kind);

/// Node state of a table kind: XRD_ARRAY_PASSED "ok", XRD_ARRAY_FAILED
/// "ko", any other "NO_STATE".
const char *xrd_state_name(XrdArrayKind kind);

/* Shared writers. */

/// Writes one numbered title at the current level holding text (UTF-8) in
/// the style of kind (XRD_TITLE_FAILED adds the failure image).  Consumes a
/// waiting target preset.
void xrd_status_title(std::FILE *stream, XrdTitleKind kind, const char *text);

/// Opens a verdict block: its XROD:NODE (of type, state and icon by
/// passed) and its status title, both named title (UTF-8).  Returns false,
/// having written nothing, when the title cannot be copied; the memory
/// diagnostic then names operation and the report goes on.
bool xrd_open_status_block(std::FILE *stream, const QByteArray &title, XrdNodeType type,
                           bool passed, const char *icon_ok, const char *icon_ko,
                           const char *operation);

/// Writes one numbered title holding text (UTF-8), linked to node's
/// declaration position when it has one; nothing for a null node.
void xrd_source_title(std::FILE *stream, const RodNode *node, bool passed, const char *text);

/// Writes one table row of four cells: label1, value1 in the table style of
/// kind1, label2, value2 in that of kind2 (all UTF-8; an absent value gives
/// an empty cell).
void xrd_info_row(std::FILE *stream, const char *label1, const char *value1, const char *label2,
                  const char *value2, XrdArrayKind kind1, XrdArrayKind kind2);

/// local (a text of the tree, local 8-bit) in UTF-8; "" for none.  Every
/// text of the tree goes through here before it reaches the markup writer.
std::string xrd_to_utf8(const char *local);

/// local in UTF-8 as xrd_to_utf8 gives it ("" for none): local itself
/// when it is UTF-8 already, which it nearly always is, else the
/// conversion, made in scratch.  Valid while local and scratch are.
const char *xrd_utf8_view(const char *local, std::string &scratch);

/// The translated status word (UTF-8) of a rod_status_text: "Passed" for
/// "CORRECT", "Failed" for anything else (xrd_row_texts).
const char *xrd_status_text(const char *status);

#endif
