/*
 * Writes one service of the result tree as a report node: title, information table, notes, tests
 * and coverage, in that order. The number of failed tests sets the verdict of the node and of both
 * titles, while the status word in the table comes from the service itself. The tests are either
 * written into the same stream or handed over to split files.
 */
#include "report/service.h"

#include "report/comments.h"
#include "report/common.h"
#include "report/elements.h"
#include "report/styles.h"
#include "report/test_builds.h"
#include "report/test_section.h"
#include "rod/rod.h"
#include "xml/xml_level1.h"

#include <QByteArray>
#include <QString>

void xrd_service_node(std::FILE *stream, const RodNode *root, const char *report_file,
                      const RodNode *service, int split_count, XrdProducedFiles *produced)
{
    if (!service)
        return;
    // Names arrive in the local 8-bit encoding and leave as UTF-8. A service without a name gets
    // an empty node name and the title "Service ".
    const QString name = QString::fromLocal8Bit(rod_name(service));
    QByteArray title = xrd_tr(XRD_CONTEXT, "Service %1").arg(name).toUtf8();
    // A service without tests has no failed ones and so counts as passed.
    const int failed = rod_count_failed(service);
    xml_open_node(stream, name.toUtf8().constData(),
                  xrd_node_type_utf8(XRD_NODE_SERVICE).constData(),
                  failed > 0 ? XRD_STATE_KO : XRD_STATE_OK, nullptr, XRD_ICON_SERVICE);
    // The target prefix is taken before the marker joins the title.
    xml_set_target_prefix(xrd_strip_blanks(title.constData()));
    if (failed > 0)
        title += XRD_FAILED_MARKER;
    xrd_source_title(stream, service, failed == 0, title.constData());
    xrd_service_info(stream, service);
    xrd_section_notes(stream, rod_notes(service));

    // The split decision weighs the count of all tests, passed and failed alike, against
    // split_count.
    if (xrd_split_in_force(split_count, rod_count_tests(service))) {
        // A split file that cannot be created ends the section here; the
        // report's final close closes the service node.
        if (!xrd_split_tests(stream, root, report_file, service, split_count, produced))
            return;
    } else {
        XrdTestBuilds *builds = xrd_test_builds(service);
        for (const RodNode *test = rod_tests(service); test; test = rod_next(test))
            xrd_test_builds_write(builds, stream, test);
    }

    xrd_coverage_node(stream, rod_comments(service), xrd_label("Service coverage").constData());
    xml_close_until(stream, XML_XROD_NODE);
}

void xrd_service_info(std::FILE *stream, const RodNode *service)
{
    const int failed = rod_count_failed(service);
    const int passed = rod_count_passed(service);
    const QByteArray title = xrd_label("Service information");
    // Puts this title one level below the service title; the matching step down restores the level
    // for the sections that follow.
    xml_level_up();
    xml_set_target_prefix(xrd_strip_blanks(title.constData()));
    xrd_status_title(stream, xrd_title_verdict(failed == 0), title.constData());
    xml_level_down();

    xml_open_table(stream, "1", nullptr, nullptr);
    const QByteArray name = QString::fromLocal8Bit(rod_name(service)).toUtf8();
    const QByteArray type = QString::fromLocal8Bit(rod_service_type(service)).toUtf8();
    xrd_info_row(stream, xrd_label("Service name").constData(), name.constData(),
                 xrd_label("Service type").constData(), type.constData(), XRD_ARRAY, XRD_ARRAY);
    // Word and colour have different sources: a service flagged as failed whose tests all passed
    // shows "Failed" in a cell styled as passed.
    xrd_info_row(stream, xrd_label("Status ").constData(),
                 xrd_status_text(rod_status_text(service)), xrd_label("Tests").constData(),
                 QByteArray::number(rod_count_tests(service)).constData(),
                 xrd_array_verdict(failed == 0), XRD_ARRAY);
    // A count is coloured only when it is above zero: 2 passed and 1 failed colour both cells, 0
    // and 0 leave both plain.
    xrd_info_row(stream, xrd_label("Passed tests").constData(),
                 QByteArray::number(passed).constData(), xrd_label("Failed tests").constData(),
                 QByteArray::number(failed).constData(), passed > 0 ? XRD_ARRAY_PASSED : XRD_ARRAY,
                 failed > 0 ? XRD_ARRAY_FAILED : XRD_ARRAY);
    xml_close_until(stream, XML_TABLE);
}
