/*
 * Reads the long options of tallyrep into RunOptions, reports the bad ones, and prints the help
 * and the version. One table drives the parsing, the suggestions and the option lines of the help,
 * and its pointers to members say where each option is stored. Reading and reporting are separate
 * steps: run_read_long_option only adds a bad argument to a list, and run_report_bad_long_options
 * later writes the translated lines. The search for a close name takes any list of names, and
 * tallyrep-diff calls it with its own.
 */
#include "driver/long_options.h"

#include "driver/options.h"
#include "messages/i18nutil.h"
#include "scan/decimal.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace {

/// Whether a long option takes "=VALUE".
enum class LongValue {
    none,     ///< --name only
    optional, ///< --name, or --name=VALUE with a non-empty value
    count,    ///< --name=N only, N a number of 1 or more
};

/// One long option: its name, what it sets, and its lines in the help.
struct LongOptionEntry {
    const char *name;
    LongValue value;
    // Not touched by the form with a value: "--junit=FILE" sets junit_file alone, so code that
    // asks whether an option was given has to look at both members.
    bool RunOptions::*flag;         ///< set by --name
    const char *RunOptions::*text;  ///< set by --name=VALUE (optional values only)
    unsigned RunOptions::*count;    ///< set by --name=N (counts only)
    const char *help;               ///< help line of --name
    const char *value_help;         ///< help line of --name=VALUE, or null
};

// The kind of value decides which pointers must be set, as the reader uses them without a null
// check: none needs flag, optional needs flag and text, count needs count.
const LongOptionEntry long_option_table[] = {
    {"junit", LongValue::optional, &RunOptions::junit, &RunOptions::junit_file, nullptr,
     "write <base>.junit.xml (JUnit XML) beside each report",
     "write one JUnit XML file for the whole run"},
    {"summary", LongValue::none, &RunOptions::summary, nullptr, nullptr,
     "print a line per failed test and per results file, and a total", nullptr},
    {"fail-if-failed", LongValue::none, &RunOptions::fail_if_failed, nullptr, nullptr,
     "exit 1 when a test failed, 2 when a file could not be read or written", nullptr},
    {"html", LongValue::none, &RunOptions::html, nullptr, nullptr,
     "also write browser pages of the reports and graphic results", nullptr},
    {"history", LongValue::optional, &RunOptions::history, &RunOptions::history_store, nullptr,
     "record each run's tests in the history store that TALLYREP_HISTORY names",
     "record each run's tests in this history store (a file, or postgresql://...)"},
    {"jobs", LongValue::count, nullptr, nullptr, &RunOptions::jobs,
     "build N results files at once (default: every core; 1: one after another)", nullptr},
    {"help", LongValue::none, &RunOptions::help, nullptr, nullptr, "print this help and exit",
     nullptr},
    {"version", LongValue::none, &RunOptions::version, nullptr, nullptr,
     "print the version and the catalogue languages found, and exit", nullptr},
};

/// One line of the help's lists: what is written on the left, and its
/// meaning (translated when printed, as every text of the help).
struct HelpLine {
    // Printed as it stands, never translated, since it is what the user has to type or will see.
    const char *item;
    const char *meaning;
};

// Serves the help alone; run_read_long_option does not look at these one-letter options.
const HelpLine report_option_help[] = {
    {"-o<outfile>", "write every report to this file instead of <base>.xrd"},
    {"-h<headerfile>",
     "show this header file's project information; a test summary is appended to it"},
    {"-l<logfile>", "append the names of the files produced to this log"},
    {"-g", "also write graphic results files (.grx)"},
    {"-s<n>", "split the tests of a service into linked report files of n tests"},
};

const HelpLine environment_help[] = {
    {"TOLVEXDIR", "installation; catalogues in $TOLVEXDIR/lib/locale (required)"},
    {"KORVA_TPM_ROOT", "Test Process Monitor database directory: each report is recorded there"},
    {"KORVA_TPM_USER", "user recorded in that database (default: the login name)"},
    {"PLOM_STUDIO_HEADER_FILE", "studio header file shown in reports when -h is not given"},
    {"LANG", "language of messages and reports (fr_FR.UTF-8: French)"},
    {"TALLYREP_THREADS", "threads that build a report's tests (default: every core; 1: one)"},
    {"TALLYREP_HISTORY", "history store of --history when it names none"},
    {"TALLYREP_JOBS", "results files built at once when --jobs is not given (default: every core)"},
};

const HelpLine exit_status_help[] = {
    {"0", "done; unreadable results files are skipped"},
    {"1", "with --fail-if-failed: a test failed"},
    {"2", "with --fail-if-failed: a results file not read, or a report or JUnit file not written"},
    {"7", "TOLVEXDIR unset or empty, or no memory left"},
    {"9", "internal error"},
    {"255",
     "no arguments, a bad -h, -l or -s option, a bad long option, or no memory for a report "
     "name"},
};

/// Column of the meanings in the help's lists.
constexpr int help_item_width = 25;

// Also the start of the catalogue file names that run_print_version looks for, so changing it
// changes which languages are found.
const char program_name[] = "tallyrep";

/// Translation context of the texts of this pass and of the help.
const char long_options_context[] = "Long options";

// The lookup happens at each call, so the tables can hold plain source texts and still follow the
// translators installed by then. Qt gives back the source text when it has no translation.
QString tr(const char *source) { return QCoreApplication::translate(long_options_context, source); }

// The lengths have to be equal as well, because comparing only the first length characters would
// let "jun" match "junit".
const LongOptionEntry *find_long_option(const char *name, std::size_t length)
{
    for (const LongOptionEntry &option : long_option_table)
        if (std::strlen(option.name) == length && std::strncmp(option.name, name, length) == 0)
            return &option;
    return nullptr;
}

/// The name of a long option argument: after "--", up to any "=".
std::string name_of(const char *arg)
{
    // Skips the two dashes without checking for them, so arg must begin with "--". When there is
    // no '=', strcspn gives the full length and the whole rest is the name.
    const char *name = arg + 2;
    return std::string(name, std::strcspn(name, "="));
}

/// Largest edit distance at which a known name is still suggested.
constexpr std::size_t max_suggestion_distance = 2;

/// Edit distance of a and b, case not counted: insertions, deletions,
/// substitutions and swaps of two neighbours count one each.
std::size_t edit_distance(const std::string &a, const std::string &b)
{
    // The casts matter for bytes above 127: where char is signed they would be negative, which
    // tolower does not accept.
    const auto same = [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    };
    // d[i][j]: distance of the first i characters of a and the first j of b.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    // Against an empty text, the distance is the number of characters to delete (here) or to
    // insert (the next loop).
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The three ways to reach this cell: delete from a, insert from b, or substitute,
            // which costs nothing when the characters are the same. The cells above and to the
            // left must already be filled, hence the rising loops.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
            // Two neighbours swapped cost one instead of two substitutions: for "jnuit" and
            // "junit" the cell at i = 3, j = 3 becomes d[1][1] + 1 = 1. The tests on i and j keep
            // the indexes from going below zero.
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

/// How far name is from the known name option: 0 when name begins it.
std::size_t distance_to(const std::string &name, const std::string &option)
{
    // A shortened name counts as a perfect match whatever its case, so "sum" suggests summary
    // although four letters are missing. An empty name is kept out because it would begin every
    // option.
    if (!name.empty() && name.size() < option.size() &&
        edit_distance(name, option.substr(0, name.size())) == 0)
        return 0;
    return edit_distance(name, option);
}

/// The line of each problem: %1 the argument, %2 the option meant.
struct ProblemText {
    LongOptionProblem problem;
    const char *text;
    const char *text_with_meant; ///< when a known option is close; null: never
};

// A problem without a row here would print nothing, although the report would still return true.
// In the last row, %2 is the name taken from the argument itself and not a suggestion.
const ProblemText problem_texts[] = {
    {RUN_LONG_UNKNOWN, "unknown option '%1'", "unknown option '%1'; did you mean --%2?"},
    {RUN_LONG_TAKES_NO_VALUE, "option '%1' takes no value", nullptr},
    {RUN_LONG_NEEDS_VALUE, "option '%1' needs a file name", nullptr},
    {RUN_LONG_NEEDS_COUNT, "option '%1' needs a number of 1 or more: --%2=N", nullptr},
};

void print_help_line(std::FILE *stream, const QString &item, const char *meaning)
{
    // The negative width pads the item on the right to 24 characters; the longest one now,
    // PLOM_STUDIO_HEADER_FILE, has 23. A longer item would shift its meaning out of the column.
    print_text(QStringLiteral("  %1 %2\n").arg(item, -(help_item_width - 1)).arg(tr(meaning)),
               stream);
}

void print_help_list(std::FILE *stream, const char *heading, const HelpLine *lines,
                     std::size_t count)
{
    print_text(QStringLiteral("\n%1\n").arg(tr(heading)), stream);
    for (std::size_t i = 0; i < count; ++i)
        print_help_line(stream, QLatin1String(lines[i].item), lines[i].meaning);
}

// Takes the number of lines from the array type, so a list can grow without a count to keep in
// step. It works on real arrays only, not on pointers.
template <std::size_t N>
void print_help_list(std::FILE *stream, const char *heading, const HelpLine (&lines)[N])
{
    print_help_list(stream, heading, lines, N);
}

/// Largest count a --name=N option takes; a larger one is held at it.
constexpr long long count_most = 1024;

/// Reads the N of --name=N (equals: its '=', or null) into options; one
/// missing, not a whole number, or below 1 goes to bad.
void read_count(const char *arg, const char *equals, const LongOptionEntry *option,
                RunOptions *options, std::vector<BadLongOption> *bad)
{
    long long count = 0;
    // The digit test turns away a missing '=', an empty value, a sign and a leading space before
    // the number is scanned; end then stays null.
    const char *end = equals && std::isdigit(static_cast<unsigned char>(equals[1]))
                          ? scan_decimal(equals + 1, 0, count_most, &count)
                          : nullptr;
    // Refuses "4x", where the scan stops before the end of the text, and "0", which is below 1. A
    // refused argument leaves the count in options as it was.
    if (!end || *end != '\0' || count < 1) {
        bad->push_back({arg, RUN_LONG_NEEDS_COUNT});
        return;
    }
    options->*(option->count) = static_cast<unsigned>(count);
}

} // namespace

// Handles one argument, which must begin with "--". Counts have to be dealt with before the test
// for a missing '=', because their flag pointer is null and "--jobs" alone would otherwise be
// written through it. A value is kept as a pointer into arg, not as a copy, so the argument must
// outlive options.
void run_read_long_option(const char *arg, RunOptions *options, std::vector<BadLongOption> *bad)
{
    const std::string name = name_of(arg);
    const char *equals = std::strchr(arg + 2, '=');
    const LongOptionEntry *option = find_long_option(name.c_str(), name.size());
    if (!option)
        bad->push_back({arg, RUN_LONG_UNKNOWN});
    else if (option->value == LongValue::count)
        read_count(arg, equals, option, options, bad);
    else if (!equals)
        options->*(option->flag) = true;
    else if (option->value == LongValue::none)
        bad->push_back({arg, RUN_LONG_TAKES_NO_VALUE});
    else if (equals[1] == '\0')
        bad->push_back({arg, RUN_LONG_NEEDS_VALUE});
    else
        options->*(option->text) = equals + 1;
}

// Writes one line to standard error per bad argument, in the order they were met, and returns true
// when there was any, so the caller can tell whether to go on.
bool run_report_bad_long_options(const std::vector<BadLongOption> &bad)
{
    for (const BadLongOption &one : bad)
        for (const ProblemText &problem : problem_texts) {
            if (problem.problem != one.problem)
                continue;
            // The search runs only for a problem that has a text with a suggestion; for the
            // others, and when no name is close enough, meant is null and the plain text is used.
            const char *meant = problem.text_with_meant ? run_long_option_meant(one.arg) : nullptr;
            const QString arg = QString::fromLocal8Bit(one.arg);
            const QString name = QString::fromStdString(name_of(one.arg));
            // Giving both values to one arg call replaces both markers in a single pass, so a "%2"
            // typed by the user inside the argument is printed as it is and not filled in.
            const QString text = meant ? tr(problem.text_with_meant).arg(arg, QLatin1String(meant))
                                 : one.problem == RUN_LONG_NEEDS_COUNT
                                     ? tr(problem.text).arg(arg, name)
                                     : tr(problem.text).arg(arg);
            print_text(QStringLiteral("%1: %2\n").arg(QLatin1String(program_name), text), stderr);
        }
    return !bad.empty();
}

const char *run_long_option_meant(const char *arg)
{
    std::vector<const char *> names;
    for (const LongOptionEntry &option : long_option_table)
        names.push_back(option.name);
    // The result points at a name in the option table, not into the local vector, so it stays
    // valid after the return.
    return run_name_meant(name_of(arg), names);
}

// Returns one of the pointers in names, or null when none is within the distance allowed or when
// the closest ones are equally close. With tallyrep's table "h" begins html, history and help, all
// at distance 0, so nothing is suggested, while "hi" gives history.
const char *run_name_meant(const std::string &name, const std::vector<const char *> &names)
{
    const char *meant = nullptr;
    // Starts one above the limit, so that the strict comparison below accepts distances 0 to 2 and
    // no others.
    std::size_t best = max_suggestion_distance + 1;
    bool tie = false;
    for (const char *known : names) {
        const std::size_t distance = distance_to(name, known);
        if (distance < best) {
            best = distance;
            meant = known;
            // A strictly closer name makes an earlier tie between worse ones irrelevant.
            tie = false;
        } else if (distance == best && meant) {
            // Without the test on meant, a name at distance 3 would equal the starting value of
            // best and count as a tie although nothing has been accepted yet.
            tie = true;
        }
    }
    return tie ? nullptr : meant;
}

void run_print_help(std::FILE *stream)
{
    print_text(tr("Usage: %1 [-o<outfile>] [-h<headerfile>] [-l<logfile>] [-g] [-s<n>] "
                  "[--junit[=FILE]] [--summary] [--fail-if-failed] [--html] FILE.rod...\n"
                  "Writes the report (.xrd) of each results file (.rod) of a C or Ada "
                  "unit-test run.\n")
                   .arg(QLatin1String(program_name)),
               stream);
    print_help_list(stream, "Options:", report_option_help);
    // These lines carry on the list begun just above, with no heading of their own. An option with
    // an optional value gets two, as in --junit and --junit=FILE, and a count gets only its =N
    // form.
    for (const LongOptionEntry &option : long_option_table) {
        const char *form = option.value == LongValue::count ? "--%1=N" : "--%1";
        print_help_line(stream, QString::fromLatin1(form).arg(QLatin1String(option.name)),
                        option.help);
        if (option.value_help)
            print_help_line(stream, QStringLiteral("--%1=FILE").arg(QLatin1String(option.name)),
                            option.value_help);
    }
    print_help_list(stream, "Environment:", environment_help);
    print_help_list(stream, "Exit status:", exit_status_help);
    // Both %1 markers are filled by the one value, which gives "man tallyrep (tallyrep(1))".
    print_text(QLatin1Char('\n') + tr("Manual: man %1 (%1(1))\n").arg(QLatin1String(program_name)),
               stream);
}

void run_print_version(std::FILE *stream)
{
    print_text(
        QStringLiteral("%1 %2 (%3 %4)\n")
            .arg(QLatin1String(program_name), QLatin1String(run_version_text),
                 QCoreApplication::translate("PLOMIdent", "Tolvex"),
                 QCoreApplication::translate("PLOMIdent", "C and Ada Test Report Generator")),
        stream);
    const QString dir = catalogue_directory();
    // The return is needed: a QDir made from an empty path stands for the current directory, and
    // catalogues lying there would be listed.
    if (dir.isEmpty()) {
        print_text(tr("catalogues: none (TOLVEXDIR is not set)\n"), stream);
        return;
    }
    const QString prefix = QStringLiteral("%1_").arg(QLatin1String(program_name));
    const QStringList files =
        QDir(dir).entryList({prefix + QStringLiteral("*.qm")}, QDir::Files, QDir::Name);
    QStringList languages;
    // Cuts the prefix and the three characters of ".qm": "tallyrep_fr.qm" loses its first 9
    // characters, then its last 3, and leaves "fr". The name filter above guarantees that both
    // parts are there.
    for (const QString &file : files)
        languages << file.mid(prefix.size()).chopped(3);
    // The directory is shown even when it holds no catalogue, so a wrong TOLVEXDIR can be
    // recognised from the output.
    print_text(tr("catalogues: %1 (%2)\n")
                   .arg(languages.isEmpty() ? tr("none") : languages.join(QLatin1Char(' ')), dir),
               stream);
}
