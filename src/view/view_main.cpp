// tallyrep-view: writes a browser page for each report and graphic results
// file named on the command line.

#include "settings/run_log.h"
#include "view/view.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>

namespace {

/// Exit statuses: every page written; some file not converted; bad usage.
constexpr int exit_ok = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

const char usage_text[] =
    "Usage: tallyrep-view [-o DIR] FILE...\n"
    "Writes a page that any browser opens from disk, with no network, for each\n"
    "report (name.xrd gives name.html) and graphic results file (name.grx gives\n"
    "name.grx.html), beside the file or in DIR.\n"
    "\n"
    "  -o DIR     write the pages into DIR (it must exist)\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n";

void print_error(const QString &text)
{
    std::fprintf(stderr, "tallyrep-view: %s\n", text.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString out_dir;
    QStringList inputs;
    bool options_done = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (options_done || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            inputs.append(arg);
        } else if (arg == QLatin1String("--")) {
            options_done = true;
        } else if (arg == QLatin1String("--help")) {
            std::fputs(usage_text, stdout);
            return exit_ok;
        } else if (arg == QLatin1String("--version")) {
            std::printf("tallyrep-view %s\n", TALLYREP_VERSION_TEXT);
            return exit_ok;
        } else if (arg == QLatin1String("-o")) {
            if (++i >= args.size()) {
                print_error(QStringLiteral("-o needs a directory"));
                return exit_usage;
            }
            out_dir = args[i];
        } else if (arg.startsWith(QLatin1String("-o"))) {
            out_dir = arg.mid(2);
        } else {
            print_error(QStringLiteral("unknown option %1").arg(arg));
            std::fputs(usage_text, stderr);
            return exit_usage;
        }
    }
    if (inputs.isEmpty()) {
        std::fputs(usage_text, stderr);
        return exit_usage;
    }
    if (!out_dir.isEmpty() && !QFileInfo(out_dir).isDir()) {
        print_error(QStringLiteral("%1: not a directory").arg(out_dir));
        return exit_usage;
    }
    int status = exit_ok;
    for (const QString &input : inputs) {
        const ViewResult result = view_convert_file({QFile::encodeName(input).toStdString()},
                                                    QFile::encodeName(out_dir).toStdString());
        if (result.ok) {
            // One page a line, written as the log writes names.
            std::printf("%s\n", run_log_text(result.page).c_str());
        } else {
            print_error(result.error);
            status = exit_failed;
        }
    }
    return status;
}
