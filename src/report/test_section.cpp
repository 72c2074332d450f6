/*
 * Writes the section of one test: a node, a heading, an information table, then notes, elements
 * and coverage, all nested in the node opened first and closed last. It runs on the report's
 * thread or, through test_builds, on a builder thread that captures the output. While capturing,
 * the stream is a mere placeholder, so output has to go through the xml writer and not directly to
 * the stream.
 */
#include "report/test_section.h"

#include "report/comments.h"
#include "report/common.h"
#include "report/elements.h"
#include "report/styles.h"
#include "rod/rod.h"
#include "xml/xml_level1.h"

#include <QByteArray>
#include <QString>

void xrd_test_node(std::FILE *stream, const RodNode *test)
{
    if (!test)
        return;
    const bool failed = rod_status(test) == ROD_FAILED;
    QByteArray title = xrd_label_arg("Test %1", rod_name(test));
    xml_open_node(stream, title.constData(), xrd_node_type_utf8(XRD_NODE_TEST).constData(),
                  failed ? XRD_STATE_KO : XRD_STATE_OK, "1", XRD_ICON_TEST);
    // A fixed target, so that a test can be named by its line from outside.
    const QByteArray target = "Test" + QByteArray::number(rod_decl_line(test));
    xml_set_target(xrd_strip_blanks(target.constData()));
    // The node was opened with the plain title above, so the marker reaches the heading only.
    if (failed)
        title += XRD_FAILED_MARKER;
    xrd_source_title(stream, test, !failed, title.constData());
    xrd_test_info(stream, test);
    xrd_section_notes(stream, rod_notes(test));
    xrd_element_node(stream, test);
    xrd_coverage_node(stream, rod_comments(test), xrd_label("Test coverage").constData());
    xml_close_until(stream, XML_XROD_NODE);
}

void xrd_test_info(std::FILE *stream, const RodNode *test)
{
    const RodVerdict status = rod_status(test);
    const bool failed = status == ROD_FAILED;
    const int failed_variables = rod_test_failed_variables(test);
    const QByteArray title = xrd_label("Test information");
    // Raised for the title alone; the table is written back at the caller's level.
    xml_level_up();
    xml_set_target_prefix(xrd_strip_blanks(title.constData()));
    xrd_status_title(stream, xrd_title_verdict(!failed), title.constData());
    xml_level_down();

    xml_open_table(stream, "1", nullptr, nullptr);
    // These arrays own the bytes the rows point to, so they must outlive the row calls.
    const QByteArray name = QString::fromLocal8Bit(rod_name(test)).toUtf8();
    const QByteArray family = QString::fromLocal8Bit(rod_test_family(test)).toUtf8();
    const QByteArray time = QString::fromLocal8Bit(rod_test_time(test)).toUtf8();
    // An empty test shows a text in place of the count, but the cell's style still follows the
    // count: 0 takes the passed style, 3 the failed one.
    const QByteArray failed_text = status == ROD_PASSED_EMPTY
                                       ? xrd_label("0 (Empty test)")
                                       : QByteArray::number(failed_variables);
    xrd_info_row(stream, xrd_label("Test name").constData(), name.constData(),
                 xrd_label("Test family").constData(), family.constData(), XRD_ARRAY, XRD_ARRAY);
    xrd_info_row(stream, xrd_label("Status").constData(), xrd_status_text(rod_status_text(test)),
                 xrd_label("Execution time").constData(), time.constData(),
                 xrd_array_verdict(!failed), XRD_ARRAY);
    xrd_info_row(stream, xrd_label("Failed variables").constData(), failed_text.constData(),
                 nullptr, nullptr, xrd_array_verdict(failed_variables == 0), XRD_ARRAY);
    xml_close_until(stream, XML_TABLE);
}
