#include "report/split.h"

#include "blocks/block_stream.h"
#include "outfile/outfile.h"
#include "report/common.h"
#include "report/styles.h"
#include "report/test_builds.h"
#include "report/test_section.h"
#include "rod/rod.h"
#include "xml/xml_level1.h"
#include "xml/xml_tap.h"

#include <QDir>
#include <QFileInfo>

#include <string>

namespace {

/// A report text, translated.
QString tr_text(const char *source) { return xrd_tr(XRD_CONTEXT, source); }

/// "Range of Test <first> to Test <last>" (UTF-8); both names are filled
/// in one pass, so a name holding "%2" stays as it is.
QByteArray range_title(const QByteArray &first, const QByteArray &last)
{
    return tr_text("Range of Test %1 to Test %2")
        .arg(QString::fromUtf8(first), QString::fromUtf8(last))
        .toUtf8();
}

/// One navigation cell: a "Link" styled link to file_name's file name.
void navigation_cell(std::FILE *stream, const char *file_name, const char *label)
{
    const QByteArray target =
        "xrdlink://" + QFileInfo(QString::fromUtf8(file_name)).fileName().toUtf8();
    xml_open_cell(stream, nullptr, nullptr, nullptr);
    xml_open_link(stream, target.constData(), "Link");
    xml_write_text(stream, nullptr, tr_text(label).toUtf8().constData());
    xml_close_until(stream, XML_CELL);
}

/// Closes everything of a split report file and the file itself; a write
/// that failed on the way (a full disk) is reported with the file's name,
/// and the partial file goes, so that an older file of that name stays.
/// While tests are built ahead, the close waits for the last bytes only
/// when the outcome is needed, meanwhile the next file is made.
void split_close(OutfileHandle &file, const QByteArray &file_name, bool later)
{
    xml_close_until(file.stream(), XML_XROD);
    if (later)
        xml_close_file_later(file, file_name.constData());
    else if (!xml_close_file(file, file_name.constData()))
        file.discard();
}

/// "<dir><sep><base>_<service>_<k>.xrd" or "<base>_<service>_<k>.xrd".
QByteArray split_name(const char *report_file, const QString &service, int k, bool with_dir)
{
    const QFileInfo report(QString::fromLocal8Bit(report_file));
    QByteArray name;
    // path() is "." for a bare file name, so "report.xrd" gives "./report_push_0.xrd".
    if (with_dir)
        name = (report.path() + QDir::separator()).toUtf8();
    // baseName() ends at the first dot: "/a/b.c.xrd" with service "s" and k = 12 gives
    // "b_s_12.xrd".
    name += report.baseName().toUtf8();
    name += '_' + xrd_split_safe_name(service) + '_' + QByteArray::number(k) + ".xrd";
    return name;
}

} // namespace

// The comparison is strict: 5 tests with a count of 5 stay in the main report, 3 tests with a
// count of 2 are split. A split therefore has at least two ranges, which xrd_split_tests relies on
// when it links file 0 to file 1.
bool xrd_split_in_force(int split_count, int test_count)
{
    return split_count > 0 && test_count > split_count;
}

// Characters are replaced one for one, so different names can meet: "a/b" and "a\b" both become
// "a_b". Applying it again changes nothing, so split_name may repeat it on a part that is already
// converted.
QByteArray xrd_split_safe_name(const QString &service)
{
    QString safe = service;
    for (QChar &c : safe)
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            c = u'_';
    return safe.toUtf8();
}

QString xrd_split_service_part(const char *report_file, const QString &service,
                               const XrdProducedFiles *produced)
{
    const QString safe = QString::fromUtf8(xrd_split_safe_name(service));
    if (!produced)
        return safe;
    // Distinct service parts give distinct files: the numbers that follow
    // a part are decimal, so "<part>_<k>" never reads as another part's.
    QString part = safe;
    for (int n = 2;
         produced->names.contains(QString::fromUtf8(xrd_split_file_name(report_file, part, 0)));
         ++n)
        part = safe + u'-' + QString::number(n);
    return part;
}

QByteArray xrd_split_file_name(const char *report_file, const QString &service, int k)
{
    return split_name(report_file, service, k, true);
}

QByteArray xrd_split_link(const char *report_file, const QString &service, int k)
{
    return "xrdlink://" + split_name(report_file, service, k, false);
}

QByteArray xrd_nth_name(const RodNode *first, int n)
{
    const RodNode *node = first;
    // rod_next is tested before the step, so node rests on the last node instead of running off
    // the chain. xrd_split_ranges needs this to name the end of a short last range.
    for (int i = 1; i < n && node && rod_next(node); ++i)
        node = rod_next(node);
    return QString::fromLocal8Bit(rod_name(node)).toUtf8();
}

std::vector<XrdSplitRange> xrd_split_ranges(const RodNode *first_test, int split_count)
{
    std::vector<XrdSplitRange> ranges;
    if (split_count < 1)
        return ranges;
    int i = 0;
    for (const RodNode *test = first_test; test; test = rod_next(test), ++i) {
        if (i % split_count == 0) {
            ranges.emplace_back();
            ranges.back().first = QString::fromLocal8Bit(rod_name(test)).toUtf8();
            ranges.back().last = xrd_nth_name(test, split_count);
        }
        if (rod_status(test) != ROD_FAILED)
            ++ranges.back().passed;
        else
            ++ranges.back().failed;
    }
    return ranges;
}

std::FILE *xrd_split_open(OutfileHandle &file, const char *file_name, const RodNode *root,
                          bool passed, const char *service_name, const XrdSplitRange &range,
                          const char *last_name, const char *previous, const char *next,
                          const char *home, const XrdDocumentTap *tap)
{
    // A name the file could not take when renamed into place is found out
    // now, before the report links to a file that will never be there.
    if (!outfile_can_take(file_name) || !file.create(file_name)) {
        xrd_error_hook(XRD_ERROR_OPEN, file_name, "xrd_report_write");
        xrd_error_hook(XRD_ERROR_OPEN, QString::fromUtf8(file_name).toLatin1().constData(),
                       "xrd_report_write");
        return nullptr;
    }
    file.wrap(block_stream(file.stream()));
    std::FILE *const stream = file.stream();
    xrd_tap_file(file, false, tap);
    xml_write_prolog(stream);
    xml_open_xrod(stream);
    xml_open_apidoc(stream);

    const QString script = QString::fromLocal8Bit(rod_test_script(root));
    const QByteArray title = script.mid(script.lastIndexOf(u'/') + 1).toUtf8();
    const QByteArray tag = QFileInfo(QString::fromUtf8(file_name)).baseName().toUtf8();
    xml_open_document(stream, title.constData(), nullptr, tag.constData());
    xml_open_section(stream, nullptr, true);
    for (const char *comment : {rod_file_cp(root), rod_generation_time(root)})
        if (comment)
            xml_write_comment(stream, QString::fromLocal8Bit(comment).toUtf8().constData());

    xml_open_table(stream, "0", nullptr, nullptr);
    xml_open_row(stream, nullptr);
    navigation_cell(stream, previous, "Previous");
    navigation_cell(stream, home, "Home");
    if (next && *next)
        navigation_cell(stream, next, "Next");
    xml_close_until(stream, XML_TABLE);

    // The service title stands one level above the service's level in the
    // main report, the range title at that level; the tests that follow keep
    // the levels they would have in the main report.
    const XrdTitleKind kind = xrd_title_verdict(passed);
    xml_level_down();
    const QByteArray service_title =
        tr_text("Service %1").arg(QString::fromUtf8(service_name)).toUtf8();
    xml_set_target_prefix(xrd_strip_blanks(service_title.constData()));
    xrd_status_title(stream, kind, service_title.constData());

    const QByteArray range_text = range_title(range.first, last_name);
    xml_level_up();
    xml_set_target_prefix(xrd_strip_blanks(range_text.constData()));
    xrd_status_title(stream, kind, range_text.constData());
    return stream;
}

void xrd_tap_file(const OutfileHandle &file, bool report, const XrdDocumentTap *tap)
{
    if (!tap || !*tap || file.written_name() == file.final_name())
        return;
    if (const XmlTap *heard = (*tap)(file.final_name(), report))
        xml_tap_attach(file.stream(), heard);
}

bool xrd_split_tests(std::FILE *stream, const RodNode *root, const char *report_file,
                     const RodNode *service, int split_count, XrdProducedFiles *produced)
{
    const QByteArray name_utf8 = QString::fromLocal8Bit(rod_name(service)).toUtf8();
    const QByteArray home = QString::fromLocal8Bit(report_file).toUtf8();
    const int total = rod_count_tests(service);
    if (!xrd_split_in_force(split_count, total))
        return true;
    const QString service_name =
        xrd_split_service_part(report_file, QString::fromLocal8Bit(rod_name(service)), produced);
    const std::vector<XrdSplitRange> ranges = xrd_split_ranges(rod_tests(service), split_count);
    // Without a report to go in place with, the files go once written.
    XrdProducedFiles unlisted;
    XrdProducedFiles &into = produced ? *produced : unlisted;
    const auto settle = [produced] {
        if (!produced)
            xml_settle_closes();
    };
    // Each file stays in the list, where a close left waiting finds it.
    const auto open_file = [&](const QByteArray &name) -> OutfileHandle & {
        into.names.append(QString::fromUtf8(name));
        into.files.add(OutfileHandle());
        return into.files[into.files.size() - 1];
    };

    QByteArray current = xrd_split_file_name(report_file, service_name, 0);
    OutfileHandle *file = &open_file(current);
    std::FILE *out = xrd_split_open(
        *file, current.constData(), root, ranges[0].failed == 0, name_utf8.constData(), ranges[0],
        ranges[0].last.constData(), home.constData(),
        xrd_split_file_name(report_file, service_name, 1).constData(), home.constData(), into.tap);
    if (!out) {
        settle();
        return false;
    }
    XrdTestBuilds *builds = xrd_test_builds(service);

    // Range k's file differs from range k - 1's by its number alone, so a
    // new file starts exactly where the range number changes.
    int index = 0;
    int current_range = 0;
    for (const RodNode *test = rod_tests(service); test; test = rod_next(test), ++index) {
        const int k = index / split_count;
        if (k != current_range) {
            const QByteArray candidate = xrd_split_file_name(report_file, service_name, k);
            OutfileHandle &next_file = open_file(candidate);
            split_close(*file, current, builds != nullptr);
            file = &next_file;
            const QByteArray next = (total - 1) / split_count > k
                                        ? xrd_split_file_name(report_file, service_name, k + 1)
                                        : QByteArray("");
            const XrdSplitRange &range = ranges[k];
            out = xrd_split_open(*file, candidate.constData(), root, range.failed == 0,
                                 name_utf8.constData(), range, range.last.constData(),
                                 current.constData(), next.constData(), home.constData(), into.tap);
            if (!out) {
                settle();
                return false;
            }
            current = candidate;
            current_range = k;
        }
        xrd_test_builds_write(builds, out, test);
    }
    split_close(*file, current, builds != nullptr);
    settle();

    xrd_split_list(stream, report_file, service, service_name, ranges);
    return true;
}

void xrd_split_list(std::FILE *stream, const char *report_file, const RodNode *service,
                    const QString &service_name, const std::vector<XrdSplitRange> &ranges)
{
    xml_level_up();
    xrd_status_title(stream, xrd_title_verdict(rod_count_failed(service) == 0),
                     tr_text("List of split Tests").toUtf8().constData());
    xml_level_down();

    const char *const title_style = xrd_array_style_name(XRD_ARRAY_TITLE);
    const char *const passed_style = xrd_array_style_name(XRD_ARRAY_PASSED);
    const char *const failed_style = xrd_array_style_name(XRD_ARRAY_FAILED);

    xml_open_table(stream, "1", nullptr, nullptr);
    xml_open_row(stream, nullptr);
    xml_write_cell_text(stream, nullptr, nullptr, title_style,
                        range_title(ranges.front().first, ranges.back().last).constData());
    xml_write_cell_text(stream, nullptr, nullptr, title_style,
                        tr_text("Passed").toUtf8().constData());
    xml_write_cell_text(stream, nullptr, nullptr, title_style,
                        tr_text("Failed").toUtf8().constData());
    xml_close_until(stream, XML_ROW);

    const QByteArray type = xrd_node_type_utf8(XRD_NODE_TEST);
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        const XrdSplitRange &range = ranges[k];
        const char *row_style = range.failed > 0 ? failed_style : passed_style;
        const QByteArray title = range_title(range.first, range.last);
        // Empty nodes: one navigation entry per range and outcome.
        if (range.failed != 0) {
            xml_open_node(stream, title.constData(), type.constData(), XRD_STATE_KO,
                          QByteArray::number(range.failed).constData(), XRD_ICON_TEST);
            xml_close_until(stream, XML_XROD_NODE);
        }
        if (range.passed != 0) {
            xml_open_node(stream, title.constData(), type.constData(), XRD_STATE_OK,
                          QByteArray::number(range.passed).constData(), XRD_ICON_TEST);
            xml_close_until(stream, XML_XROD_NODE);
        }
        xml_open_row(stream, row_style);
        xml_open_cell(stream, nullptr, nullptr, row_style);
        xml_open_link(stream,
                      xrd_split_link(report_file, service_name, static_cast<int>(k)).constData(),
                      nullptr);
        xml_write_image(stream, XRD_ICON_SPLIT_LINK, nullptr);
        xml_write_text(stream, nullptr, title.constData());
        xml_close_until(stream, XML_CELL);
        xml_write_cell_text(stream, nullptr, nullptr, range.passed != 0 ? passed_style : row_style,
                            QByteArray::number(range.passed).constData());
        xml_write_cell_text(stream, nullptr, nullptr, row_style,
                            QByteArray::number(range.failed).constData());
        xml_close_until(stream, XML_ROW);
    }
    xml_close_until(stream, XML_TABLE);
}
