#include "driver/options.h"

#include "header/files.h"
#include "messages/i18nutil.h"
#include "report/common.h"
#include "scan/decimal.h"

#include <QCoreApplication>
#include <climits>
#include <cstdio>
#include <cstdlib>

const char run_version_text[] = TALLYREP_VERSION_TEXT;

namespace {

bool can_open(const char *name, const char *mode)
{
    std::FILE *file = std::fopen(name, mode);
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

} // namespace

void run_print_usage(const char *program)
{
    const QString banner =
        QCoreApplication::translate("tallyrep", "\n%1 %2 %3\n%4 %5\n")
            .arg(QCoreApplication::translate("PLOMIdent", "Tolvex"))
            .arg(QCoreApplication::translate("PLOMIdent", "C and Ada Test Report Generator"))
            .arg(QLatin1String(run_version_text))
            .arg(QLatin1String("Copyright (c)"))
            .arg(QLatin1String("Tolvex"));
    print_text(banner, stderr);
    const QString usage =
        QCoreApplication::translate("Command line message for the tallyrep tool",
                                    "Usage: (%1) [-o<outfile>] [-h<headerfile>] [-l<logfile>] [-g] "
                                    "[-s<test/service>] filename.rod\n",
                                    "%1 is the tool name")
            .arg(QString::fromLatin1(program));
    print_text(usage, stderr);
}

int run_parse_options(int argc, char **argv)
{
    run_settings.split_count = -1;
    run_settings.log_file = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg[0] != '-' || arg[1] == '\0')
            continue;
        const char *rest = arg + 2;
        switch (arg[1]) {
        case 'o': run_settings.output_file = rest; break;
        case 'g': run_settings.graphics = true; break;
        case 'h':
            run_settings.header_file = rest;
            if (std::FILE *header = header_file_open(rest)) {
                std::fclose(header);
            } else {
                xrd_error_hook(XRD_ERROR_OPEN, rest, "head_file_read");
                return -1;
            }
            break;
        case 'l':
            run_settings.log_file = rest;
            if (!can_open(rest, "a")) {
                xrd_error_hook(XRD_ERROR_OPEN, rest, "log_file_write");
                return -1;
            }
            break;
        case 's':
            run_settings.split_count = scan_int_or_zero(rest);
            if (run_settings.split_count == 0) {
                xrd_error_hook(XRD_ERROR_OPTION_VALUE, rest, "-s");
                return -1;
            }
            break;
        default: break;
        }
    }
    return 0;
}
