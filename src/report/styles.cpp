/*
 * Maps verdicts and title levels to style, state and text values, and writes the titles and rows
 * built from them. The lookup functions return static strings, while the writing functions take
 * the current level from the XML writer, so a node has to be opened before its title is written.
 * Texts in the local encoding pass through the UTF-8 helpers, which avoid a conversion when the
 * bytes would stay the same. Callers of xrd_open_status_block close the node themselves, and only
 * after it returned true.
 */
#include "report/styles.h"

#include "messages/fatal.h"
#include "report/common.h"
#include "rod/rod.h"
#include "xml/xml_level1.h"

#include <QString>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

/// Deepest title level that still has a title style of its own.
constexpr int last_title_level = 5;

/// The title styles of the levels that have their own, by level and kind.
constexpr const char *title_styles[last_title_level + 1][XRD_TITLE_FAILED + 1] = {
    {"Title1", "Normal", "Normal Passed", "Normal Failed", "Title1 Passed", "Title1 Failed"},
    {"Title2", "Normal", "Normal Passed", "Normal Failed", "Title2 Passed", "Title2 Failed"},
    {"Title3", "Normal", "Normal Passed", "Normal Failed", "Title3 Passed", "Title3 Failed"},
    {"Title4", "Normal", "Normal Passed", "Normal Failed", "Title4 Passed", "Title4 Failed"},
    {"Title5", "Normal", "Normal Passed", "Normal Failed", "Title5 Passed", "Title5 Failed"},
    {"Title6", "Normal", "Normal Passed", "Normal Failed", "Title6 Passed", "Title6 Failed"},
};

/// The style of every kind at the levels past last_title_level.
constexpr const char deep_title_style[] = "Normal";

} // namespace

const char *xrd_array_style_name(XrdArrayKind kind)
{
    static const char *const styles[] = {XRD_STYLE_ARRAY, XRD_STYLE_ARRAY_TITLE, XRD_STYLE_ARRAY,
                                         "Array Passed", "Array Failed"};
    // The kind is used directly as an index, so the table must keep the order of the enumeration.
    // A value outside it gives null, meaning no style, instead of a read past the table.
    return kind >= 0 && kind < int(std::size(styles)) ? styles[kind] : nullptr;
}

const char *xrd_title_style_name(int level, XrdTitleKind kind)
{
    // Tested before the kind, so a level past 5 gives "Normal" for any kind, even one that is out
    // of range. Levels below 0 are treated as 0: a failed title at level -1 gets "Title1 Failed",
    // at level 2 "Title3 Failed".
    if (level > last_title_level)
        return deep_title_style;
    if (kind < 0 || kind > XRD_TITLE_FAILED)
        return nullptr;
    return title_styles[level < 0 ? 0 : level][kind];
}

const char *xrd_state_name(XrdArrayKind kind)
{
    return kind == XRD_ARRAY_PASSED   ? XRD_STATE_OK
           : kind == XRD_ARRAY_FAILED ? XRD_STATE_KO
                                      : XRD_STATE_NONE;
}

std::string xrd_to_utf8(const char *local)
{
    if (!local)
        return std::string();
    // The local 8-bit encoding is UTF-8 here, and texts nearly always are
    // UTF-8 already: they convert to themselves.
    const std::ptrdiff_t length = xrd_unchanged_utf8_length(local);
    // A length of 0 or more says that the bytes can be taken over as they are, and spares a second
    // measurement; a negative one sends the text through QString.
    if (length >= 0)
        return std::string(local, static_cast<std::size_t>(length));
    return QString::fromLocal8Bit(local).toUtf8().toStdString();
}

void xrd_status_title(std::FILE *stream, XrdTitleKind kind, const char *text)
{
    const char *style = xrd_title_style_name(xml_level(), kind);
    // A failed title gets the image ahead of the style. The linked form in xrd_source_title puts
    // style and link before the image, so the order of the items is not the same everywhere.
    if (kind == XRD_TITLE_FAILED)
        xml_write_title(stream, 1, true,
                        {{ITEM_LEVEL, xml_level_text()},
                         {ITEM_IMAGE, XRD_ICON_BAD},
                         {ITEM_STYLE, style},
                         {ITEM_TEXT, text}});
    else
        xml_write_title(stream, 1, true,
                        {{ITEM_LEVEL, xml_level_text()}, {ITEM_STYLE, style}, {ITEM_TEXT, text}});
}

bool xrd_open_status_block(std::FILE *stream, const QByteArray &title, XrdNodeType type,
                           bool passed, const char *icon_ok, const char *icon_ko,
                           const char *operation)
{
    // A plain heap request: running out here costs this block only, not
    // the run, so it is reported and the report goes on.
    char *copy = static_cast<char *>(mem_heap_request(title.size() + 1));
    // Nothing has been opened at this point, so a caller that gets false must return without
    // closing a node. The operation text names that caller in the error report.
    if (!copy) {
        xrd_error_hook(XRD_ERROR_MEMORY, "qlm2xrd", operation);
        return false;
    }
    // The extra byte takes along the terminator that QByteArray keeps after its data.
    std::memcpy(copy, title.constData(), title.size() + 1);
    xml_open_node(stream, copy, xrd_node_type_utf8(type).constData(),
                  passed ? XRD_STATE_OK : XRD_STATE_KO, nullptr, passed ? icon_ok : icon_ko);
    // The prefix is set before the title is written and has no blanks, so "Range of Test" would
    // become "RangeofTest".
    xml_set_target_prefix(xrd_strip_blanks(copy));
    xrd_status_title(stream, xrd_title_verdict(passed), copy);
    mem_free(copy);
    return true;
}

void xrd_source_title(std::FILE *stream, const RodNode *node, bool passed, const char *text)
{
    if (!node)
        return;
    std::string target;
    bool linked = false;
    // A null result means there is no link, and the title is written without one. Otherwise the
    // buffer belongs to this function: it is copied into target, which outlives the write calls
    // below, and then released.
    if (char *built = xml_build_target(rod_decl_file(node), rod_decl_line(node))) {
        target = xrd_to_utf8(built);
        linked = true;
        mem_free(built);
    }
    const char *style = xrd_title_style_name(xml_level(), xrd_title_verdict(passed));
    const char *level = xml_level_text();
    if (linked && passed)
        xml_write_title(
            stream, 1, true,
            {{ITEM_LEVEL, level}, {ITEM_STYLE, style}, {ITEM_LINK, target}, {ITEM_TEXT, text}});
    else if (linked)
        xml_write_title(stream, 1, true,
                        {{ITEM_LEVEL, level},
                         {ITEM_STYLE, style},
                         {ITEM_LINK, target},
                         {ITEM_IMAGE, XRD_ICON_BAD},
                         {ITEM_TEXT, text}});
    else if (passed)
        xml_write_title(stream, 1, true,
                        {{ITEM_LEVEL, level}, {ITEM_STYLE, style}, {ITEM_TEXT, text}});
    else
        xml_write_title(stream, 1, true,
                        {{ITEM_LEVEL, level},
                         {ITEM_IMAGE, XRD_ICON_BAD},
                         {ITEM_STYLE, style},
                         {ITEM_TEXT, text}});
}

void xrd_info_row(std::FILE *stream, const char *label1, const char *value1, const char *label2,
                  const char *value2, XrdArrayKind kind1, XrdArrayKind kind2)
{
    // The first style is the row's; the first cell has none of its own.
    const char *style1 = xrd_array_style_name(kind1);
    const char *style2 = xrd_array_style_name(kind2);
    // kind1 colours the row and the first value, while kind2 colours the second label together
    // with its value. The first label simply follows the row.
    const XmlCell cells[] = {
        {nullptr, label1}, {style1, value1}, {style2, label2}, {style2, value2}};
    xml_write_cell_row(stream, style1, cells, 4);
}

const char *xrd_status_text(const char *status)
{
    // Just the exact word "CORRECT" counts as passed; null, an empty text or any other spelling
    // gives the failed text.
    const bool correct = status && std::strcmp(status, "CORRECT") == 0;
    const XrdRowTexts &texts = xrd_row_texts();
    return (correct ? texts.passed : texts.failed).constData();
}

// The result may point into local, into scratch or at a constant, so it is valid only while local
// lives and scratch is left unchanged. A caller that needs several views at once has to pass a
// different scratch string for each.
const char *xrd_utf8_view(const char *local, std::string &scratch)
{
    if (!local)
        return "";
    if (xrd_unchanged_utf8_length(local) >= 0)
        return local;
    scratch = xrd_to_utf8(local);
    return scratch.c_str();
}
