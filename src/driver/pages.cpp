#include "driver/pages.h"

#include "messages/i18nutil.h"
#include "outfile/outfile.h"
#include "report/common.h"
#include "view/view.h"
#include "view/view_index.h"

#include <cstdio>

namespace {

/// Converts input and adds its page's log line; a failure is told.
ViewResult write_page(const ViewSource &input, ViewCommit commit, std::vector<RunLogLine> *lines)
{
    ViewResult result = view_convert_file(input, std::string(), commit);
    if (!result.ok)
        print_text(QStringLiteral("(tallyrep) %1\n").arg(result.error), stderr);
    else
        lines->push_back({"HTM", result.page});
    return result;
}

} // namespace

void run_write_report_pages(OutfileSet &files, std::vector<RunLogLine> *lines,
                            ViewIndexEntry *entry)
{
    for (std::size_t i = 0; i < files.size(); ++i) {
        const int fd = files[i].read_back();
        if (fd < 0)
            continue;
        const ViewResult result =
            write_page({files[i].final_name(), fd}, ViewCommit{&files}, lines);
        if (result.ok && i == 0) {
            entry->page = result.page;
            entry->summary = result.summary;
        }
    }
}

void run_write_graphics_pages(const std::vector<std::string> &files, std::vector<RunLogLine> lines,
                              const RunOptions &options, ViewIndexEntry *entry)
{
    for (const std::string &file : files) {
        const ViewResult result = write_page({file, -1}, ViewCommit::now, &lines);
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
