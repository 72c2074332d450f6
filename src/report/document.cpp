#include "report/document.h"

#include "blocks/block_stream.h"
#include "header/files.h"
#include "outfile/outfile.h"
#include "report/comments.h"
#include "report/elements.h"
#include "report/common.h"
#include "report/service.h"
#include "report/styles.h"
#include "report/summary.h"
#include "report/test_builds.h"
#include "rod/rod.h"
#include "settings/run_log.h"
#include "tpm/tpm.h"
#include "xml/xml_level1.h"

#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

/// Longest document tag, in bytes; a longer source keeps its end.
const int document_tag_size = 62;

/// Keeps the report's translations while it is written.
struct TranslationScope {
    TranslationScope() { xrd_translation_cache(true); }
    ~TranslationScope() { xrd_translation_cache(false); }
    TranslationScope(const TranslationScope &) = delete;
    TranslationScope &operator=(const TranslationScope &) = delete;
};

/// The test script path after its last '/', or one blank without a path.
QByteArray script_base_name(const RodNode *root)
{
    const char *path = rod_test_script(root);
    if (!path)
        return QByteArray(" ");
    const char *slash = std::strrchr(path, '/');
    return QByteArray(slash ? slash + 1 : path);
}

/// Appends the report's "XRD" line and the "DUM" lines of the split
/// report files to log_file, when there is one.
void write_log(const char *log_file, const char *report_file, const XrdProducedFiles &produced)
{
    std::vector<RunLogLine> lines{{"XRD", report_file}};
    for (const QString &name : produced.names)
        lines.push_back({"DUM", name.toUtf8().toStdString()});
    if (!run_log_append(log_file, lines))
        xrd_error_hook(XRD_ERROR_OPEN, log_file, "log_file_write");
}

/// A finished file that could not be renamed into place stays under its
/// temporary name; the message names the file it should have replaced.
void rename_failed(const std::string &final_name)
{
    xrd_error_hook(XRD_ERROR_OPEN, final_name.c_str(), "xrd_report_write");
}

/// Sets up the per-report state of the builder, the markup writer and the
/// project information for root (the studio header's, when there is no
/// header_file): nothing of an earlier report carries over.  The title
/// level starts at -1, so that the root node's opening brings it to 0.
void start_report(const RodNode *root, const char *header_file)
{
    xrd_language_is_c = rod_language_is_c(root) != 0;
    xml_init_stack();
    xml_set_level(-1);
    xml_freeze_level(false);
    if (!header_file)
        studio_header_load();
}

} // namespace

bool xrd_report_write(const char *report_file, const RodNode *root, const RunOptions &options,
                      const XrdBeforeCommit &before_commit, const XrdDocumentTap &document_tap)
{
    if (!report_file || !root)
        return false;
    const TranslationScope translations;
    const char *name = options.output_file ? options.output_file : report_file;
    // A temporary file renamed over the report at the end; a device given
    // with -o is written into directly.
    OutfileHandle report;
    if (!report.open_output(name)) {
        xrd_error_hook(XRD_ERROR_OPEN, report.written_name().c_str(), "xrd_report_write");
        return false;
    }
    report.wrap(block_stream(report.stream()));
    std::FILE *const stream = report.stream();
    start_report(root, options.header_file);
    XrdProducedFiles produced;
    produced.tap = document_tap ? &document_tap : nullptr;
    xrd_tap_file(report, true, produced.tap);
    xrd_builders_start(options.threads);
    xml_write_prolog(stream);
    tpm_record_report(name, root);
    xrd_report_node(stream, root);
    xrd_report_header(stream, name, root, options.header_file);
    for (const RodNode *service = rod_services(root); service; service = rod_next(service))
        xrd_service_node(stream, root, name, service, options.split_count, &produced);
    xrd_coverage_node(stream, rod_comments(root), xrd_label("Report coverage").constData());
    xml_close_until(stream, XML_XROD);
    xml_settle_closes();
    xrd_builders_stop();
    xml_end_module();
    // A truncated report must not replace an older complete one, nor its
    // split files the older ones that report links to: they go with it.
    if (!xml_close_file(report, report.written_name().c_str()))
        return false;
    outfile_take_turn();
    write_log(options.log_file, name, produced);
    OutfileSet together;
    together.add(std::move(report));
    together.take(std::move(produced.files));
    if (before_commit)
        before_commit(together);
    // The split files first, then the report that links to them.
    return together.commit(rename_failed);
}

void xrd_report_node(std::FILE *stream, const RodNode *root)
{
    const bool failed = rod_status(root) == ROD_FAILED;
    const QByteArray base = script_base_name(root);
    const QByteArray report_name = QString::fromLocal8Bit(base).toUtf8();
    xml_open_xrod(stream);
    xml_open_apidoc(stream);
    QByteArray tag_source(studio_node_name() ? studio_node_name() : base.constData());
    if (tag_source.size() > document_tag_size)
        tag_source = tag_source.right(document_tag_size);
    const QByteArray tag = QString::fromLocal8Bit(tag_source).toUtf8();
    xml_open_document(stream, report_name.constData(), nullptr, tag.constData());
    xml_open_node(stream, report_name.constData(), xrd_node_type_utf8(XRD_NODE_REPORT).constData(),
                  failed ? XRD_STATE_KO : XRD_STATE_OK, nullptr, XRD_ICON_REPORT);
    xml_open_section(stream, nullptr, true);
    xml_write_comment(stream, rod_file_cp(root));
    xml_write_comment(stream, rod_generation_time(root));
    xml_set_target_prefix(xrd_strip_blanks(report_name.constData()));
    xrd_status_title(stream, xrd_title_verdict(!failed), report_name.constData());
}

void xrd_report_header(std::FILE *stream, const char *report_file, const RodNode *root,
                       const char *header_file)
{
    xrd_report_info(stream, report_file, root, header_file);
    xrd_section_notes(stream, rod_notes(root));
    xrd_include_table(stream, rod_includes(root), xrd_label("Include").constData());
    xml_write_page_break(stream);
}
