// tallyrep: C and Ada test report generator.

#include "driver/long_options.h"
#include "driver/loop.h"
#include "driver/options.h"
#include "driver/run_outputs.h"
#include "messages/fatal.h"
#include "messages/i18nutil.h"

#include <QCoreApplication>
#include <QStringList>
#include <new>

namespace {

/// The whole run, once the application object stands; its exit status.
int run(QCoreApplication &app, int argc, char **argv)
{
    const QStringList catalogue_prefixes = {QStringLiteral("tallyrep_"), QStringLiteral("gauger_"),
                                            QStringLiteral("common_")};
    const RunCommandLine line = run_read_command_line(argc, argv);
    const RunOptions &options = line.options;
    if (options.help || options.version) {
        // Answered without an installation too, translated with one.
        if (!catalogue_directory().isEmpty())
            load_translators(app, catalogue_prefixes);
        if (options.help)
            run_print_help(stdout);
        else
            run_print_version(stdout);
        return 0;
    }
    load_translators(app, catalogue_prefixes);
    if (run_report_bad_long_options(line.bad_long))
        return -1;
    if (argc == 1) {
        run_print_usage(argv[0]);
        return -1;
    }
    if (run_check_options(line) != 0)
        return -1;
    if (argc < 2)
        return 0;
    RunOutputs outputs;
    return run_finish(options, &outputs, run_results_files(argc, argv, options, &outputs));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        return run(app, argc, argv);
    } catch (const std::bad_alloc &) {
        // What the run held is released by now, so the message can be made.
        mem_exhausted();
    }
}
