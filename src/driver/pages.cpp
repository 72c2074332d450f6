/*
 * Converts each file into its page and collects a log line for each success, so that one append at
 * the end logs them all in the order given.
 */
#include "driver/pages.h"

#include "messages/i18nutil.h"
#include "report/common.h"
#include "settings/run_log.h"
#include "settings/run_settings.h"
#include "view/view.h"

#include <cstdio>

void run_write_pages(const QStringList &files)
{
    std::vector<RunLogLine> lines;
    for (const QString &file : files) {
        const ViewResult result = view_convert_file(file, QString());
        if (!result.ok) {
            print_text(QStringLiteral("(tallyrep) %1\n").arg(result.error), stderr);
            // A failed file gets no log line and does not stop the rest.
            continue;
        }
        lines.push_back({"HTM", result.page.toUtf8().toStdString()});
    }
    if (!lines.empty() && !run_log_append(lines))
        xrd_error_hook(XRD_ERROR_OPEN, run_settings.log_file, "log_file_write");
}
