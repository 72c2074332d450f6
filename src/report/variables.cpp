/*
 * Writes the variables of an element as a status block with one table, and holds the verdict,
 * decoding and note-joining helpers that the table needs. xrd_var_node takes the block's status
 * from xrd_all_passed, then xrd_var_rows writes a row for each variable and a second one when its
 * notes hold text. Values go from the rod accessors through shown_value into scratch strings owned
 * by xrd_var_rows. That copy matters because xrd_decode_value reuses one buffer per thread, so its
 * result lasts only until the next decoding.
 */
#include "report/variables.h"

#include "messages/fatal.h"
#include "outfile/thread_state.h"
#include "report/common.h"
#include "report/styles.h"
#include "rod/rod.h"
#include "xml/xml_level1.h"

#include <QString>
#include <charconv>
#include <cstring>
#include <string>

namespace {

// Plain comparisons accept negative char values too, and the terminating null is no digit, which
// xrd_decode_value relies on.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// value as the table shows it: escapes decoded, then in UTF-8; made in
/// scratch when it has to change.
const char *shown_value(const char *value, std::string &scratch)
{
    if (!value)
        return "";
    if (!std::strchr(value, '\\'))
        return xrd_utf8_view(value, scratch);
    // Copied at once: the other values of the same row are decoded into the same thread buffer
    // before the row is written.
    scratch = xrd_to_utf8(xrd_decode_value(value));
    return scratch.c_str();
}

/// The link target of node's declaration, "<file> line <line>" in UTF-8
/// (as xml_build_target makes it), or null when it has none.
const char *declaration_target(const RodNode *node, std::string &target, std::string &scratch)
{
    const char *file = rod_decl_file(node);
    const int line = rod_decl_line(node);
    if (!file || line == 0)
        return nullptr;
    // Sixteen characters hold any 32-bit int (at most 11 with the sign). to_chars adds no
    // terminator, so the length is taken from its end pointer.
    char digits[16];
    target.assign(file);
    target.append(" line ");
    target.append(digits, static_cast<std::size_t>(
                              std::to_chars(digits, digits + sizeof digits, line).ptr - digits));
    return xrd_utf8_view(target.c_str(), scratch);
}

} // namespace

void xrd_var_node(std::FILE *stream, const RodNode *element)
{
    const RodNode *first = rod_variables(element);
    if (!first)
        return;
    const bool passed = xrd_all_passed(first);
    if (!xrd_open_status_block(stream, xrd_label("Variables"), XRD_NODE_VARIABLES, passed,
                               XRD_ICON_VARIABLE_OK, XRD_ICON_VARIABLE_KO, "xrd_var_node"))
        return;
    xrd_var_rows(stream, first);
    xml_close_until(stream, XML_XROD_NODE);
}

void xrd_var_rows(std::FILE *stream, const RodNode *first)
{
    // The comparison column comes last, so a five-column row simply does
    // not read it.
    const int columns = xrd_language_is_c ? 6 : 5;
    const XrdRowTexts &texts = xrd_row_texts();
    xml_open_table(stream, "1", nullptr, nullptr);
    const XmlCell heading[] = {{nullptr, texts.variable.constData()},
                               {nullptr, texts.status.constData()},
                               {nullptr, texts.init_value.constData()},
                               {nullptr, texts.expected_value.constData()},
                               {nullptr, texts.obtained_value.constData()},
                               {nullptr, texts.obtained_comparison.constData()}};
    xml_write_cell_row(stream, XRD_STYLE_ARRAY_TITLE, heading, columns);
    const QByteArray type = xrd_node_type_utf8(XRD_NODE_VARIABLES);
    // Kept from row to row, so that no row asks the heap for its texts.
    std::string target, scratch[7];
    for (const RodNode *variable = first; variable; variable = rod_next(variable)) {
        const bool passed = rod_status(variable) != ROD_FAILED;
        const char *name = xrd_utf8_view(rod_name(variable), scratch[0]);
        // The cells, the name and the link are bare pointers that must stay valid until
        // xml_write_node_row, so each text that may be converted has a scratch string of its own.
        const char *cells[] = {name,
                               (passed ? texts.passed : texts.failed).constData(),
                               shown_value(rod_init_value(variable), scratch[1]),
                               shown_value(rod_expected_value(variable), scratch[2]),
                               shown_value(rod_obtained_value(variable), scratch[3]),
                               shown_value(rod_comparison_value(variable), scratch[4])};
        XmlNodeRow row;
        row.name = name;
        row.type = type.constData();
        row.state = passed ? XRD_STATE_OK : XRD_STATE_KO;
        row.icon = passed ? XRD_ICON_VARIABLE_OK : XRD_ICON_VARIABLE_KO;
        row.style = xrd_array_style_name(xrd_array_verdict(passed));
        row.link = declaration_target(variable, target, scratch[5]);
        row.texts = cells;
        row.count = columns;
        xml_write_node_row(stream, row);
        if (rod_notes(variable)) {
            if (char *comment = xrd_concat_comment(variable)) {
                // Spans four columns of five, all six of six.
                xml_write_row(stream, 1,
                              {{ITEM_STYLE, XRD_STYLE_ARRAY},
                               {ITEM_COLSPAN_NUM, xrd_language_is_c ? 6 : 4},
                               {ITEM_TEXT, xrd_utf8_view(comment, scratch[6])}});
                // Released only after the row is written, since the UTF-8 view may point into
                // comment itself.
                mem_free(comment);
            }
        }
    }
    xml_close_until(stream, XML_TABLE);
}

int xrd_all_passed(const RodNode *node)
{
    // Stays null for an environment without variables; the loop then finds no failure and the
    // answer is 1.
    const RodNode *first = nullptr;
    switch (rod_kind(node)) {
    case ROD_VARIABLE:
    case ROD_STUB: first = node; break;
    case ROD_ENVIRONMENT: first = rod_variables(node); break;
    default: return 0;
    }
    for (const RodNode *item = first; item; item = rod_next(item))
        if (rod_status(item) == ROD_FAILED)
            return 0;
    return 1;
}

namespace {

/// What xrd_decode_value gave last, one for each thread.
struct ThreadDecoded : OutfileThreadState {
    std::string text;
};

} // namespace

const char *xrd_decode_value(const char *value)
{
    if (!value)
        return "";
    const std::size_t length = std::strlen(value);
    // The caller's own pointer goes back here, and the thread's buffer keeps its earlier text.
    if (length >= std::size_t(XRD_DECODE_LIMIT))
        return value;
    std::string &decoded = outfile_thread_local<ThreadDecoded>().text;
    decoded.clear();
    for (std::size_t i = 0; i < length;) {
        if (value[i] != '\\') {
            decoded.push_back(value[i++]);
        } else if (value[i + 1] == '\\') {
            // A doubled backslash never starts an escape.
            decoded.append(value + i, 2);
            i += 2;
        } else if (is_digit(value[i + 1]) && is_digit(value[i + 2]) && is_digit(value[i + 3])) {
            // For "\101" this is 64 + 0 + 1 = 65, the letter A; "\777" gives 511, which wraps to
            // 255.
            const int byte =
                (64 * (value[i + 1] - '0') + 8 * (value[i + 2] - '0') + (value[i + 3] - '0')) % 256;
            // Codes below 32 keep their four characters, so "\012" stays visible as text. This
            // also keeps a zero byte out of the buffer, which would cut the result short for
            // readers of a C string.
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
    // Counts one extra character per text for a possible line feed, so the total is an upper
    // bound. A single empty note counts 1 and therefore yields an empty text, not null.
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
        // The line feed goes between notes only after a non-empty text: "a", "", "b" becomes
        // "a\nb". Each text leads to at most one, so the size counted above suffices.
        const RodNode *following = rod_next(note);
        if (following && last_non_empty && rod_text(following))
            *end++ = '\n';
    }
    *end = '\0';
    return joined;
}
