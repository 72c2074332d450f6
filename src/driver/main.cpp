// tallyrep: C and Ada test report generator.

#include "driver/loop.h"
#include "driver/options.h"
#include "messages/i18nutil.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    load_translators(app, {QStringLiteral("tallyrep_"), QStringLiteral("gauger_"),
                           QStringLiteral("common_")});
    if (argc == 1) {
        run_print_usage(argv[0]);
        return -1;
    }
    if (run_parse_options(argc, argv) != 0)
        return -1;
    if (argc < 2)
        return 0;
    return run_results_files(argc, argv);
}
