#include "driver/pages.h"

#include "messages/i18nutil.h"
#include "outfile/outfile.h"
#include "report/common.h"
#include "view/view.h"
#include "view/view_index.h"

#include <QFileInfo>

#include <cstdio>

namespace {

/// The "service/series" a graphic results file charts, as its page shows it.
QString series_of(const GrxFile &file)
{
    return QStringLiteral("%1/%2").arg(QString::fromLocal8Bit(file.service.c_str()),
                                       QString::fromLocal8Bit(file.series.c_str()));
}

/// Converts input, showing known, and adds its page's log line; a failure
/// is told.
ViewResult write_page(const ViewSource &input, ViewCommit commit, const ViewKnown &known,
                      std::vector<RunLogLine> *lines)
{
    ViewResult result = view_convert_file(input, std::string(), commit, known);
    if (!result.ok)
        print_text(QStringLiteral("(tallyrep) %1\n").arg(result.error), stderr);
    else
        lines->push_back({"HTM", result.page});
    return result;
}

} // namespace

void run_write_report_pages(OutfileSet &files, const std::vector<GrxFile> &graphics,
                            std::vector<RunLogLine> *lines, ViewIndexEntry *entry)
{
    ViewKnown report;
    for (const GrxFile &file : graphics)
        report.graphics.push_back(
            {view_page_path(file.name, std::string()),
             view_grx_heading(QFileInfo(view_shown_name(file.name)).fileName(), series_of(file))});
    for (std::size_t i = 0; i < files.size(); ++i) {
        const int fd = files[i].read_back();
        if (fd < 0)
            continue;
        const ViewResult result = write_page({files[i].final_name(), fd}, ViewCommit{&files},
                                             i == 0 ? report : ViewKnown(), lines);
        if (result.ok && i == 0) {
            entry->page = result.page;
            entry->summary = result.summary;
        }
    }
}

void run_write_graphics_pages(const std::vector<GrxFile> &files, std::vector<RunLogLine> lines,
                              const RunOptions &options, ViewIndexEntry *entry)
{
    for (const GrxFile &file : files) {
        ViewKnown known;
        known.series = series_of(file);
        const ViewResult result = write_page({file.name, -1}, ViewCommit::now, known, &lines);
        if (result.ok)
            entry->graphics.push_back(result.page);
    }
    if (!lines.empty() && !run_log_append(options.log_file, lines))
        xrd_error_hook(XRD_ERROR_OPEN, options.log_file, "log_file_write");
}

void run_write_index(const std::vector<ViewIndexEntry> &entries, const RunOptions &options)
{
    if (entries.size() < 2)
        return;
    const std::string path = view_index_path(entries, std::string());
    QString error;
    if (!view_index_write(entries, path, &error)) {
        print_text(QStringLiteral("(tallyrep) %1\n").arg(error), stderr);
        return;
    }
    if (!run_log_append(options.log_file, {{"HTM", path}}))
        xrd_error_hook(XRD_ERROR_OPEN, options.log_file, "log_file_write");
}
