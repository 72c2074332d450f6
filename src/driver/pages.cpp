#include "driver/pages.h"

#include "driver/options.h"
#include "messages/i18nutil.h"
#include "report/common.h"
#include "view/view.h"

#include <cstdio>

namespace {

/// Appends "HTM <page>" to the log file, when there is one.
void log_page(const QString &page)
{
    const char *log_file = run_settings.log_file;
    if (!log_file)
        return;
    std::FILE *log = std::fopen(log_file, "a");
    if (!log) {
        xrd_error_hook(1, log_file, "log_file_write");
        return;
    }
    std::fprintf(log, "HTM %s\n", page.toUtf8().constData());
    std::fclose(log);
}

} // namespace

void run_write_pages(const QStringList &files)
{
    for (const QString &file : files) {
        const ViewResult result = view_convert_file(file, QString());
        if (!result.ok) {
            print_text(QStringLiteral("(tallyrep) %1\n").arg(result.error), stderr);
            continue;
        }
        log_page(result.page);
    }
}
