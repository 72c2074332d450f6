/*
 * Turns the stubs of an element into report nodes with one table each. xrd_stub_node decides
 * whether a block is due at all, opens it and hands the whole chain to xrd_stub_rows, which
 * applies the same hiding test again while writing. Both work on the writer's shared nesting: each
 * node is opened, titled, filled and then closed by the function that asked for it. Rows with a
 * full set of columns go through xrd_stub_row, so the language setting decides their width in one
 * place.
 */
#include "report/stubs.h"

#include "report/common.h"
#include "report/styles.h"
#include "report/variables.h"
#include "rod/rod.h"
#include "xml/xml_level1.h"

#include <QString>
#include <cstring>
#include <string>

namespace {

// A '-' anywhere in the text is enough, as in "2-4"; a stub without an expected value is not
// ranged.
bool is_ranged(const RodNode *stub)
{
    const char *expected = rod_expected_value(stub);
    return expected && std::strchr(expected, '-');
}

/// A ranged stub whose obtained value begins with '0' is left out of the
/// report.
bool is_hidden(const RodNode *stub)
{
    // Only the first character is looked at. A missing obtained value keeps the stub visible, and
    // so does a '0' on a stub that is not ranged.
    const char *obtained = rod_obtained_value(stub);
    return is_ranged(stub) && obtained && obtained[0] == '0';
}

} // namespace

void xrd_stub_node(std::FILE *stream, const RodNode *element)
{
    const RodNode *first = rod_stubs(element);
    bool shown = false;
    // Stops at the first visible stub. An empty chain leaves shown false, so no block is opened
    // that would have nothing in it.
    for (const RodNode *stub = first; stub && !shown; stub = rod_next(stub))
        shown = !is_hidden(stub);
    if (!shown)
        return;
    // Hidden stubs count for the block's verdict too.
    const bool passed = xrd_all_passed(first);
    if (!xrd_open_status_block(stream, xrd_label("Stubs"), XRD_NODE_STUBS, passed, XRD_ICON_STUB_OK,
                               XRD_ICON_STUB_KO, "xrd_stub_node"))
        return;
    xrd_stub_rows(stream, first);
    // xrd_stub_rows has closed its own nodes by now, so the innermost open node is the block's.
    xml_close_until(stream, XML_XROD_NODE);
}

void xrd_stub_rows(std::FILE *stream, const RodNode *first)
{
    const QByteArray type = xrd_node_type_utf8(XRD_NODE_STUBS);
    for (const RodNode *stub = first; stub; stub = rod_next(stub)) {
        if (is_hidden(stub))
            continue;
        const bool passed = rod_status(stub) != ROD_FAILED;
        const std::string name = xrd_to_utf8(rod_name(stub));
        const std::string title = xrd_tr(XRD_CONTEXT, "Stub %1")
                                      .arg(QString::fromUtf8(name.c_str()))
                                      .toUtf8()
                                      .toStdString();
        xml_open_node(stream, name.c_str(), type.constData(), passed ? XRD_STATE_OK : XRD_STATE_KO,
                      nullptr, passed ? XRD_ICON_STUB_OK : XRD_ICON_STUB_KO);
        xml_set_target_prefix(xrd_strip_blanks(title.c_str()));
        xrd_status_title(stream, xrd_title_verdict(passed), title.c_str());
        xml_open_table(stream, "1", nullptr, nullptr);
        const XrdRowTexts &texts = xrd_row_texts();
        xrd_stub_row(stream, XRD_ARRAY_TITLE, texts.parameter.constData(), texts.status.constData(),
                     texts.expected_value.constData(), texts.obtained_value.constData(),
                     texts.obtained_comparison.constData());

        // The stub's own check.
        std::string scratch[3];
        // Each converted text has its own scratch string, because the pointers must all stay valid
        // until the row is written; a shared one would be overwritten by the next conversion.
        const char *expected =
            is_ranged(stub) ? "0" : xrd_utf8_view(rod_expected_value(stub), scratch[0]);
        xrd_stub_row(stream, xrd_array_verdict(passed), texts.call.constData(),
                     xrd_status_text(rod_status_text(stub)), expected,
                     xrd_utf8_view(rod_obtained_value(stub), scratch[1]),
                     xrd_utf8_view(rod_comparison_value(stub), scratch[2]));

        for (const RodNode *call = rod_calls(stub); call; call = rod_next(call)) {
            const char *call_name = rod_name(call) ? rod_name(call) : "";
            const std::string label = xrd_label_arg("Call %1", call_name).toStdString();
            // Spans every column but the last.
            xml_write_row(stream, 1,
                          {{ITEM_STYLE, XRD_STYLE_ARRAY},
                           {ITEM_COLSPAN_NUM, xrd_language_is_c ? 4 : 3},
                           {ITEM_TEXT, label}});
            // Reused for every parameter of the call, which works because each row is written
            // before the next conversion starts. The status needs no entry, as its text comes from
            // the shared row texts.
            std::string parts[4];
            for (const RodNode *parameter = rod_variables(call); parameter;
                 parameter = rod_next(parameter))
                xrd_stub_row(stream, xrd_array_verdict(rod_status(parameter) != ROD_FAILED),
                             xrd_utf8_view(rod_name(parameter), parts[0]),
                             xrd_status_text(rod_status_text(parameter)),
                             xrd_utf8_view(rod_expected_value(parameter), parts[1]),
                             xrd_utf8_view(rod_obtained_value(parameter), parts[2]),
                             xrd_utf8_view(rod_comparison_value(parameter), parts[3]));
        }
        // Ends this stub's table and node but leaves the surrounding block open for the next stub.
        xml_close_until(stream, XML_XROD_NODE);
    }
}

void xrd_stub_row(std::FILE *stream, XrdArrayKind kind, const char *t1, const char *t2,
                  const char *t3, const char *t4, const char *t5)
{
    // Without the comparison column the fifth text is not read.
    const XmlCell cells[] = {
        {nullptr, t1}, {nullptr, t2}, {nullptr, t3}, {nullptr, t4}, {nullptr, t5}};
    // The heading row of a call spans 4 or 3 columns, one less than the count here, so the two
    // choices must change together.
    xml_write_cell_row(stream, xrd_array_style_name(kind), cells, xrd_language_is_c ? 5 : 4);
}
