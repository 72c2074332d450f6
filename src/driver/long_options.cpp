/*
 * Reads the "--" arguments into a LongOptions and prints the warnings, the help and the version
 * answer. One table drives both the parser and the option lines of the help, so the two cannot
 * name different options. Parsing only records what it could not use; the warnings are printed by
 * a separate call, which lets the caller load translations in between. Every printed text goes
 * through print_text, and the translatable ones are looked up at that moment.
 */
#include "driver/long_options.h"

#include "driver/options.h"
#include "messages/i18nutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QStringList>

#include <cstring>

namespace {

/// Whether a long option takes "=VALUE".
enum class LongValue {
    none,     ///< --name only
    optional, ///< --name, or --name=VALUE with a non-empty value
};

/// One long option: its name, what it sets, and its lines in the help.
struct LongOptionSpec {
    const char *name;
    LongValue value;
    bool LongOptions::*flag;        ///< set by --name
    // Null for an option of LongValue::none; parse_long_option turns a value away before it would
    // use this pointer.
    const char *LongOptions::*text; ///< set by --name=VALUE (optional values only)
    const char *help;               ///< help line of --name
    const char *value_help;         ///< help line of --name=VALUE, or null
};

// The order here is the order of the lines in the help. An entry with LongValue::optional must
// have a text member, since --name=VALUE writes through it.
const LongOptionSpec long_option_table[] = {
    {"junit", LongValue::optional, &LongOptions::junit, &LongOptions::junit_file,
     "write <base>.junit.xml (JUnit XML) beside each report",
     "write one JUnit XML file for the whole run"},
    {"summary", LongValue::none, &LongOptions::summary, nullptr,
     "print a line per failed test and per results file, and a total", nullptr},
    {"fail-if-failed", LongValue::none, &LongOptions::fail_if_failed, nullptr,
     "exit 1 when a test failed, 2 when a file could not be read or written", nullptr},
    {"html", LongValue::none, &LongOptions::html, nullptr,
     "also write browser pages of the reports and graphic results", nullptr},
    {"help", LongValue::none, &LongOptions::help, nullptr, "print this help and exit", nullptr},
    {"version", LongValue::none, &LongOptions::version, nullptr,
     "print the version and the catalogue languages found, and exit", nullptr},
};

/// One line of the help's lists: what is written on the left, and its
/// meaning (translated when printed, as every text of the help).
struct HelpLine {
    const char *item;
    const char *meaning;
};

// Help text only: these options are not parsed here, so a change to their parsing has to be
// repeated in this list by hand.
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
};

const HelpLine exit_status_help[] = {
    {"0", "done; unreadable results files are skipped"},
    {"1", "with --fail-if-failed: a test failed"},
    {"2", "with --fail-if-failed: a results file not read, or a report or JUnit file not written"},
    {"7", "TOLVEXDIR unset or empty, or no memory left"},
    {"9", "internal error"},
    {"255", "no arguments, a bad -h, -l or -s option, or no memory for a report name"},
};

/// Column of the meanings in the help's lists.
constexpr int help_item_width = 25;

const char program_name[] = "tallyrep";

/// Translation context of the texts of this pass and of the help.
const char long_options_context[] = "Long options";

// Gives back the source text itself when no loaded catalogue translates it, so the English strings
// double as lookup keys and as the fallback.
QString tr(const char *source) { return QCoreApplication::translate(long_options_context, source); }

// The name may run on into "=VALUE", so its length is passed and compared first. That also rules
// out abbreviations: "jun" has length 3 and does not match "junit" with 5. Returns null when
// nothing matches; the comparison is case-sensitive.
const LongOptionSpec *find_long_option(const char *name, std::size_t length)
{
    for (const LongOptionSpec &option : long_option_table)
        if (std::strlen(option.name) == length && std::strncmp(option.name, name, length) == 0)
            return &option;
    return nullptr;
}

/// Reads one argument that starts with "--"; notes it as ignored when it
/// is not understood.
void parse_long_option(const char *arg, LongOptions *options)
{
    const char *name = arg + 2;
    // The first equals sign ends the name, so "--junit=a=b.xml" has the value "a=b.xml". A bare
    // "--" leaves an empty name, which matches no entry and is noted as unknown.
    const char *equals = std::strchr(name, '=');
    const std::size_t length = equals ? static_cast<std::size_t>(equals - name) : std::strlen(name);
    const LongOptionSpec *option = find_long_option(name, length);
    // The unknown case has to come first, as the later branches dereference option. A plain --name
    // sets only the flag and --name=VALUE only the text, so --junit=FILE leaves the junit flag
    // false. When a value is given twice, the last one stays. The text is not copied: it points
    // into the argument, which must outlive options.
    if (!option)
        options->ignored.push_back({arg, RUN_LONG_UNKNOWN});
    else if (!equals)
        options->*(option->flag) = true;
    else if (option->value == LongValue::none)
        options->ignored.push_back({arg, RUN_LONG_TAKES_NO_VALUE});
    else if (equals[1] == '\0')
        options->ignored.push_back({arg, RUN_LONG_NEEDS_VALUE});
    else
        options->*(option->text) = equals + 1;
}

/// The warning of each problem: %1 the argument.
struct ProblemText {
    LongOptionProblem problem;
    const char *text;
};

// Needs an entry for each LongOptionProblem: an ignored argument whose problem is not listed would
// get no warning. A translation has to keep the %1.
const ProblemText problem_texts[] = {
    {RUN_LONG_UNKNOWN, "unknown option '%1' ignored"},
    {RUN_LONG_TAKES_NO_VALUE, "option '%1' takes no value; ignored"},
    {RUN_LONG_NEEDS_VALUE, "option '%1' needs a file name; ignored"},
};

// The negative width pads the item on the right to 24 characters: "-o<outfile>" has 11 and gets 13
// blanks. A longer item is not cut but pushes its meaning to the right. Only the meaning is
// translated, not the item.
void print_help_line(std::FILE *stream, const QString &item, const char *meaning)
{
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

// Takes the count from the array type, so a line added to a list is printed without a number to
// update.
template <std::size_t N>
void print_help_list(std::FILE *stream, const char *heading, const HelpLine (&lines)[N])
{
    print_help_list(stream, heading, lines, N);
}

} // namespace

// Starts after the program name and goes through to the end, so long options count after file
// names too, and "--" does not stop the reading. Results are added to what options already holds.
void run_parse_long_options(int argc, char **argv, LongOptions *options)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--", 2) == 0)
            parse_long_option(argv[i], options);
}

// Follows the order of the command line. Program name and message are put in by one two-argument
// arg call, so a "%1" typed inside an argument is printed as it stands and not replaced.
void run_warn_ignored_long_options(const LongOptions &options)
{
    for (const IgnoredLongOption &ignored : options.ignored)
        for (const ProblemText &problem : problem_texts)
            if (problem.problem == ignored.problem)
                print_text(QStringLiteral("%1: %2\n")
                               .arg(QLatin1String(program_name),
                                    tr(problem.text).arg(QString::fromLocal8Bit(ignored.arg))),
                           stderr);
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
    // These lines continue the "Options:" list begun above. An option with a value_help takes two
    // lines, as with --junit and --junit=FILE.
    for (const LongOptionSpec &option : long_option_table) {
        print_help_line(stream, QStringLiteral("--%1").arg(QLatin1String(option.name)),
                        option.help);
        if (option.value_help)
            print_help_line(stream, QStringLiteral("--%1=FILE").arg(QLatin1String(option.name)),
                            option.value_help);
    }
    print_help_list(stream, "Environment:", environment_help);
    print_help_list(stream, "Exit status:", exit_status_help);
    // A single arg call fills both %1 markers. The line break stays outside tr, so it is not part
    // of the lookup key.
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
    // An empty directory name is reported as TOLVEXDIR not being set, and no listing is tried.
    const QString dir = catalogue_directory();
    if (dir.isEmpty()) {
        print_text(tr("catalogues: none (TOLVEXDIR is not set)\n"), stream);
        return;
    }
    const QString prefix = QStringLiteral("%1_").arg(QLatin1String(program_name));
    const QStringList files =
        QDir(dir).entryList({prefix + QStringLiteral("*.qm")}, QDir::Files, QDir::Name);
    QStringList languages;
    // Strips the prefix and the three characters of ".qm": "tallyrep_fr.qm" becomes "fr". The name
    // filter above ensures that both parts are there. With no matching file, or no such directory,
    // the list stays empty and "none" is printed.
    for (const QString &file : files)
        languages << file.mid(prefix.size()).chopped(3);
    print_text(tr("catalogues: %1 (%2)\n")
                   .arg(languages.isEmpty() ? tr("none") : languages.join(QLatin1Char(' ')), dir),
               stream);
}
