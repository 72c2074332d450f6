#include "driver/pages.h"

#include "messages/i18nutil.h"
#include "outfile/outfile.h"
#include "report/common.h"
#include "settings/run_settings.h"
#include "view/view.h"

#include <cstdio>

namespace {

/// Converts input and adds its page's log line; a failure is told.  True
/// when the page was written.
bool write_page(const ViewSource &input, ViewCommit commit, std::vector<RunLogLine> *lines)
{
    const ViewResult result = view_convert_file(input, std::string(), commit);
    if (!result.ok) {
        print_text(QStringLiteral("(tallyrep) %1\n").arg(result.error), stderr);
        return false;
    }
    lines->push_back({"HTM", result.page});
    return true;
}

} // namespace

void run_write_report_pages(const std::vector<std::string> &files, std::vector<RunLogLine> *lines)
{
    for (const std::string &file : files) {
        const int fd = outfile_read_pending(file.c_str());
        if (fd >= 0)
            write_page({file, fd}, ViewCommit::with_pending, lines);
    }
}

void run_write_graphics_pages(const std::vector<std::string> &files, std::vector<RunLogLine> lines)
{
    for (const std::string &file : files)
        write_page({file, -1}, ViewCommit::now, &lines);
    if (!lines.empty() && !run_log_append(lines))
        xrd_error_hook(XRD_ERROR_OPEN, run_settings.log_file, "log_file_write");
}
