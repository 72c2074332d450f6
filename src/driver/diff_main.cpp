// tallyrep-diff: what changed between two runs, test by test, and an exit
// status that gates a change on its own regressions.

#include "diff/diff_compare.h"
#include "diff/diff_gate.h"
#include "diff/diff_html.h"
#include "diff/diff_inputs.h"
#include "diff/diff_json.h"
#include "diff/diff_junit.h"
#include "diff/diff_lines.h"
#include "diff/diff_output.h"
#include "driver/diff_options.h"
#include "messages/fatal.h"
#include "messages/i18nutil.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <new>

namespace {

// Each outcome comes back as an exit status, and the checks run in a fixed order: help, version,
// bad arguments, unreadable inputs, unwritten outputs, and the gate last.
int run(QCoreApplication &app, int argc, char **argv)
{
    // The reader's diagnostics are translated when an installation is
    // named; none is needed.
    if (!catalogue_directory().isEmpty())
        load_translators(app, {QStringLiteral("tallyrep_"), QStringLiteral("common_")});
    const DiffOptions options = diff_parse_options(argc, argv);
    // Tested before the bad arguments, so "--help --bogus" prints the help and exits 0.
    if (options.help) {
        diff_print_help(stdout);
        return DIFF_EXIT_PASS;
    }
    if (options.version) {
        std::printf("tallyrep-diff %s\n", TALLYREP_VERSION_TEXT);
        return DIFF_EXIT_PASS;
    }
    if (!options.bad.empty()) {
        for (const std::string &line : options.bad)
            print_text(
                QStringLiteral("tallyrep-diff: %1\n").arg(QString::fromLocal8Bit(line.c_str())),
                stderr);
        print_text(QStringLiteral("Try 'tallyrep-diff --help'.\n"), stderr);
        return DIFF_EXIT_BAD_OPTION;
    }
    DiffResult result;
    // Indexing inputs is sound here: the parser adds a bad line for any count but two unless help
    // or version was asked, and those cases have all returned above.
    if (!diff_compare_inputs(options.inputs[0], options.inputs[1], &result))
        return DIFF_EXIT_UNREADABLE;
    diff_write_lines(result, options.quiet, stdout);
    std::fflush(stdout);
    const QString old_arg = QFile::decodeName(options.inputs[0].c_str());
    const QString new_arg = QFile::decodeName(options.inputs[1].c_str());
    // Each output gets a statement of its own, so one that fails does not keep the next from being
    // tried; an empty name counts as written.
    const bool json_written =
        options.json_file.empty() ||
        diff_write_output(options.json_file.c_str(), diff_json_document(result, old_arg, new_arg));
    const bool junit_written =
        options.junit_file.empty() ||
        diff_write_output(options.junit_file.c_str(),
                          diff_junit_document(result, options.fail_on.changes));
    const bool html_written =
        options.html_file.empty() ||
        diff_write_output(options.html_file.c_str(), diff_html_page(result, old_arg, new_arg));
    // This comes before the gate: with a new failure and a JSON file that cannot be written, the
    // status is 2, not 1.
    if (!json_written || !junit_written || !html_written)
        return DIFF_EXIT_UNREADABLE;
    return diff_gate_fails(options.fail_on, result) ? DIFF_EXIT_GATE : DIFF_EXIT_PASS;
}

} // namespace

int main(int argc, char **argv)
{
    // Built outside the try block, so the application object still exists while the handler below
    // runs.
    QCoreApplication app(argc, argv);
    try {
        return run(app, argc, argv);
    } catch (const std::bad_alloc &) {
        mem_exhausted();
    }
}
