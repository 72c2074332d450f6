#include "driver/run_outputs.h"

#include "junit/junit_failure.h"
#include "messages/i18nutil.h"
#include "outfile/outfile.h"
#include "rod/rod.h"

#include <QByteArray>
#include <QString>

#include <cstdio>

namespace {

/// Exit statuses with --fail-if-failed.
enum FailStatus {
    fail_status_test_failed = 1, ///< a test of the run failed
    fail_status_file_failed = 2, ///< a results file unread or an output unwritten
};

/// Ending of the JUnit file written beside a report.
const char junit_file_ending[] = ".junit.xml";

/// What a results file's summary line says in place of its report's name
/// when the report could not be written.
const char report_not_written[] = "report not written";

QString local(const char *text) { return QString::fromLocal8Bit(text ? text : ""); }

/// A range of characters that a summary line must not carry.
struct CharRange {
    char16_t first, last;
};

/// The C0 and C1 controls (the C1 ones hold CSI and OSC, and NEL) and the
/// Unicode line and paragraph separators: what would move the terminal or
/// break the line for a reader.
const CharRange line_breaking_chars[] = {
    {0x00, 0x1f},
    {0x7f, 0x9f},
    {0x2028, 0x2029},
};

/// text with every character of line_breaking_chars replaced by U+FFFD,
/// so that a summary line stays one line on the terminal.
QString one_line(QString text)
{
    for (QChar &c : text)
        for (const CharRange &range : line_breaking_chars)
            if (c.unicode() >= range.first && c.unicode() <= range.last)
                c = QChar(0xFFFD);
    return text;
}

QString counts_line(int passed, int failed)
{
    return QStringLiteral("%1 passed, %2 failed").arg(passed).arg(failed);
}

/// One line per failed test, in the form compilers use, so that editors and
/// CI problem matchers find the test: "file:line: service/test: failed: cause",
/// the place that the JUnit file gives; without one, the test script or the
/// results file, with no line.
void print_failed_tests(const RodNode *tree, const char *results_file, std::FILE *out)
{
    const char *script = rod_test_script(tree);
    const QString file = local(script ? script : results_file);
    for (const RodNode *service = rod_services(tree); service; service = rod_next(service)) {
        for (const RodNode *test = rod_tests(service); test; test = rod_next(test)) {
            const JunitFailure failure = junit_test_failure(test);
            if (failure.cause.isEmpty())
                continue;
            const JunitPlace place = junit_test_place(test, script);
            const QString position = place.file.isEmpty()
                                         ? file
                                         : QStringLiteral("%1:%2").arg(place.file).arg(place.line);
            const QString line_text =
                QStringLiteral("%1: %2/%3: failed: %4")
                    .arg(position, local(rod_name(service)), local(rod_name(test)), failure.cause);
            print_text(one_line(line_text) + QLatin1Char('\n'), out);
        }
    }
}

/// The summary's stream: standard error once a report or the run's JUnit
/// file goes to standard output, so that the document there stays whole.
std::FILE *summary_stream(const RunOptions &options, RunOutputs *outputs, const char *report_file)
{
    const char *junit_file = options.junit_file;
    if ((report_file && outfile_is_standard_output(report_file)) ||
        (junit_file && outfile_is_standard_output(junit_file)))
        outputs->tally.standard_output_taken = true;
    return outputs->tally.standard_output_taken ? stderr : stdout;
}

} // namespace

void run_results_file_unread(RunOutputs *outputs)
{
    ++outputs->tally.results_files;
    ++outputs->tally.unread;
}

void run_results_file_done(const RunOptions &options, RunOutputs *outputs, const char *results_file,
                           const char *base, const char *report_file, bool written,
                           const RodNode *tree)
{
    RunTally &tally = outputs->tally;
    ++tally.results_files;
    if (!written)
        ++tally.unwritten;
    const int passed = rod_count_passed(tree);
    const int failed = rod_count_failed(tree);
    tally.passed += passed;
    tally.failed += failed;
    if (options.junit) {
        JunitDocument document;
        junit_add_results(&document, tree, results_file);
        const QByteArray name = QByteArray(base) + junit_file_ending;
        if (!junit_write_file(document, name.constData()))
            ++tally.unwritten;
    }
    if (options.junit_file)
        junit_add_results(&outputs->run_junit, tree, results_file);
    if (options.summary) {
        std::FILE *out = summary_stream(options, outputs, report_file);
        print_failed_tests(tree, results_file, out);
        print_text(one_line(QStringLiteral("%1: %2 (%3)")
                                .arg(local(results_file), counts_line(passed, failed),
                                     local(written ? report_file : report_not_written))) +
                       QLatin1Char('\n'),
                   out);
        std::fflush(out);
    }
}

int run_finish(const RunOptions &options, RunOutputs *outputs, int status)
{
    RunTally &tally = outputs->tally;
    if (options.junit_file && !junit_write_file(outputs->run_junit, options.junit_file))
        ++tally.unwritten;
    if (options.summary && tally.results_files > 1) {
        std::FILE *out = summary_stream(options, outputs, nullptr);
        print_text(counts_line(tally.passed, tally.failed) + QLatin1Char('\n'), out);
        std::fflush(out);
    }
    // A status the run already ends with (a bad option, no memory) stands.
    if (!options.fail_if_failed || status != 0)
        return status;
    if (tally.unread > 0 || tally.unwritten > 0)
        return fail_status_file_failed;
    if (tally.failed > 0)
        return fail_status_test_failed;
    return status;
}
