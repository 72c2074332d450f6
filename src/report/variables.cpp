#include "report/variables.h"

#include "messages/fatal.h"
#include "report/common.h"
#include "report/styles.h"
#include "rod/rod.h"
#include "xml/xml_level1.h"

#include <QString>
#include <cstring>
#include <string>

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

/// A value as the table shows it: escapes decoded, then in UTF-8.
std::string shown_value(const char *value)
{
    return xrd_to_utf8(xrd_decode_value(value));
}

} // namespace

void xrd_var_node(std::FILE *stream, const RodNode *element)
{
    const RodNode *first = rod_variables(element);
    if (!first)
        return;
    const bool passed = xrd_all_passed(first);
    if (!xrd_open_status_block(stream, xrd_label("Variables"), XRD_NODE_VARIABLES, passed, XRD_ICON_VARIABLE_OK, XRD_ICON_VARIABLE_KO,
                               "xrd_var_node"))
        return;
    xrd_var_rows(stream, first);
    xml_close_until(stream, XML_XROD_NODE);
}

void xrd_var_rows(std::FILE *stream, const RodNode *first)
{
    // The comparison column comes last, so a five-column row simply does
    // not read it.
    const int columns = xrd_language_is_c ? 6 : 5;
    xml_open_table(stream, "1", nullptr, nullptr);
    xml_write_row(stream, columns,
                  {{ITEM_STYLE, xrd_array_style(XRD_ARRAY_TITLE, xrd_style_buffer1)},
                   {ITEM_TEXT, xrd_label("Variable").constData()},
                   {ITEM_TEXT, xrd_label("Status").constData()},
                   {ITEM_TEXT, xrd_label("Init value").constData()},
                   {ITEM_TEXT, xrd_label("Expected value").constData()},
                   {ITEM_TEXT, xrd_label("Obtained value").constData()},
                   {ITEM_TEXT, xrd_label("Obtained value comparison").constData()}});
    const QByteArray type = xrd_node_type_utf8(XRD_NODE_VARIABLES);
    for (const RodNode *variable = first; variable; variable = rod_next(variable)) {
        const bool passed = rod_status(variable) != 0;
        const XrdArrayKind kind = xrd_array_verdict(passed);
        const std::string name = xrd_to_utf8(rod_name(variable));
        const std::string status = xrd_status_text(rod_status_text(variable));
        const std::string init = shown_value(rod_init_value(variable));
        const std::string expected = shown_value(rod_expected_value(variable));
        const std::string obtained = shown_value(rod_obtained_value(variable));
        const std::string comparison = shown_value(rod_comparison_value(variable));
        const char *state = xrd_state_name(kind, xrd_style_buffer4);
        const char *style = xrd_array_style(kind, xrd_style_buffer1);
        const char *icon = passed ? XRD_ICON_VARIABLE_OK : XRD_ICON_VARIABLE_KO;
        if (char *built = xml_build_target(rod_decl_file(variable), rod_decl_line(variable))) {
            const std::string target = xrd_to_utf8(built);
            mem_free(built);
            xml_write_link_row(stream, columns,
                               {{ITEM_NODE, name}, {ITEM_TYPE, type}, {ITEM_STATE, state},
                                {ITEM_SUM, nullptr}, {ITEM_ICON, icon}, {ITEM_STYLE, style},
                                {ITEM_LINK, target}, {ITEM_TEXT, name}, {ITEM_TEXT, status},
                                {ITEM_TEXT, init}, {ITEM_TEXT, expected}, {ITEM_TEXT, obtained},
                                {ITEM_TEXT, comparison}});
        } else {
            xml_write_row(stream, columns,
                          {{ITEM_NODE, name}, {ITEM_TYPE, type}, {ITEM_STATE, state},
                           {ITEM_SUM, nullptr}, {ITEM_ICON, icon}, {ITEM_STYLE, style},
                           {ITEM_TEXT, name}, {ITEM_TEXT, status}, {ITEM_TEXT, init},
                           {ITEM_TEXT, expected}, {ITEM_TEXT, obtained},
                           {ITEM_TEXT, comparison}});
        }
        if (char *comment = xrd_concat_comment(variable)) {
            // Spans four columns of five, all six of six.
            xml_write_row(stream, 1,
                          {{ITEM_STYLE, XRD_STYLE_ARRAY},
                           {ITEM_COLSPAN_NUM, xrd_language_is_c ? 6 : 4},
                           {ITEM_TEXT, xrd_to_utf8(comment)}});
            mem_free(comment);
        }
    }
    xml_close_until(stream, XML_TABLE);
}

int xrd_all_passed(const RodNode *node)
{
    const RodNode *first = nullptr;
    switch (rod_kind(node)) {
    case ROD_VARIABLE:
    case ROD_STUB:
        first = node;
        break;
    case ROD_ENVIRONMENT:
        first = rod_variables(node);
        break;
    default:
        return 0;
    }
    for (const RodNode *item = first; item; item = rod_next(item))
        if (rod_status(item) == 0)
            return 0;
    return 1;
}

const char *xrd_decode_value(const char *value)
{
    static std::string decoded;
    if (!value)
        return "";
    const std::size_t length = std::strlen(value);
    if (length >= std::size_t(XRD_DECODE_LIMIT))
        return value;
    decoded.clear();
    for (std::size_t i = 0; i < length;) {
        if (value[i] != '\\') {
            decoded.push_back(value[i++]);
        } else if (value[i + 1] == '\\') {
            // A doubled backslash never starts an escape.
            decoded.append(value + i, 2);
            i += 2;
        } else if (is_digit(value[i + 1]) && is_digit(value[i + 2]) && is_digit(value[i + 3])) {
            const int byte =
                (64 * (value[i + 1] - '0') + 8 * (value[i + 2] - '0') + (value[i + 3] - '0')) % 256;
            if (byte >= 32)
                decoded.push_back(char(byte));
            else
                decoded.append(value + i, 4);
            i += 4;
        } else {
            decoded.push_back(value[i++]);
        }
    }
    return decoded.c_str();
}

char *xrd_concat_comment(const RodNode *node)
{
    std::size_t total = 0;
    for (const RodNode *note = rod_notes(node); note; note = rod_next(note))
        if (const char *text = rod_text(note))
            total += std::strlen(text) + 1;
    if (total == 0)
        return nullptr;
    char *joined = static_cast<char *>(mem_heap_request(total + 1));
    if (!joined) {
        xrd_error_hook(XRD_ERROR_MEMORY, "qlm2xrd", "xrd_concat_comment");
        return nullptr;
    }
    char *end = joined;
    bool last_non_empty = false;
    for (const RodNode *note = rod_notes(node); note; note = rod_next(note)) {
        if (const char *text = rod_text(note)) {
            last_non_empty = *text != '\0';
            const std::size_t length = std::strlen(text);
            std::memcpy(end, text, length);
            end += length;
        }
        const RodNode *following = rod_next(note);
        if (following && last_non_empty && rod_text(following))
            *end++ = '\n';
    }
    *end = '\0';
    return joined;
}
