/*
 * Turns the argument list of tallyrep-diff into a DiffOptions and prints its help, both from one
 * option table. diff_parse_options sorts each argument into an input, a long option or a bad
 * argument; parse_long looks the long ones up in the table and lets the entry found store its
 * value. Problems do not stop the reading: each adds a line to bad, and the caller has to look
 * there before it uses the inputs. Names that match nothing go through the suggestion search
 * shared with the long options of tallyrep.
 */
#include "driver/diff_options.h"

#include "driver/long_options.h"
#include "messages/i18nutil.h"

#include <QString>
#include <cstring>

namespace {

/// Whether an option takes "=VALUE".
enum class DiffValue { none, required };

/// One long option: its name, whether it takes a value, what it does and
/// its help line.
struct DiffOptionSpec {
    const char *name;
    // parse_long enforces this before it calls apply, so an apply function of a required option
    // can count on a value that is not empty.
    DiffValue value;
    /// Applies the option; false with *problem set when the value is bad.
    bool (*apply)(const std::string &value, DiffOptions *options, std::string *problem);
    const char *value_text; ///< what the help calls the value, null for none
    const char *help;
};

/// Column of the meanings in the help.
constexpr int help_item_width = 20;

// The parser, the suggestions and the help all walk this table, so a new entry here reaches all
// three; the help keeps this order. The file options simply assign, so when one is repeated the
// last value stays.
const DiffOptionSpec diff_option_table[] = {
    {"json", DiffValue::required,
     [](const std::string &value, DiffOptions *options, std::string *) {
         options->json_file = value;
         return true;
     },
     "FILE", "write the comparison as one JSON document to FILE"},
    {"junit", DiffValue::required,
     [](const std::string &value, DiffOptions *options, std::string *) {
         options->junit_file = value;
         return true;
     },
     "FILE",
     "write the new run as JUnit XML to FILE: newly failed tests (and changed ones with "
     "--fail-on=changes) fail, known failures are skipped"},
    {"html", DiffValue::required,
     [](const std::string &value, DiffOptions *options, std::string *) {
         options->html_file = value;
         return true;
     },
     "FILE",
     "write the comparison as one self-contained page to FILE: counts, then each group's tests "
     "with their old and new values side by side"},
    {"fail-on", DiffValue::required,
     [](const std::string &value, DiffOptions *options, std::string *problem) {
         // Receives the part of the list that was refused. With "x" in it, the user reads: option
         // '--fail-on=x': 'x' is none of, and then the names allowed.
         std::string bad;
         if (diff_parse_fail_on(value, &options->fail_on, &bad))
             return true;
         *problem = "'" + bad + "' is none of " + diff_fail_on_names();
         return false;
     },
     "LIST",
     "exit 1 when a group LIST names is not empty (comma-separated: new-failures, removed, "
     "changes, any-failure; default new-failures)"},
    {"quiet", DiffValue::none,
     [](const std::string &, DiffOptions *options, std::string *) {
         options->quiet = true;
         return true;
     },
     nullptr, "write the counts line alone"},
    {"help", DiffValue::none,
     [](const std::string &, DiffOptions *options, std::string *) {
         options->help = true;
         return true;
     },
     nullptr, "print this help and exit"},
    {"version", DiffValue::none,
     [](const std::string &, DiffOptions *options, std::string *) {
         options->version = true;
         return true;
     },
     nullptr, "print the version and exit"},
};

/// Number of inputs the program compares.
constexpr std::size_t input_count = 2;

// Only the full name in its exact case matches: "js" or "JSON" gives null and is at best
// suggested, never taken as json.
const DiffOptionSpec *find_option(const std::string &name)
{
    for (const DiffOptionSpec &option : diff_option_table)
        if (name == option.name)
            return &option;
    return nullptr;
}

// arg is quoted as it was typed, while name, without dashes or value, is what gets compared. For
// "--jsn" the name "jsn" is one insertion from "json", so the line ends with "did you mean
// --json?"; with no close name, or two equally close, that part is left out.
std::string unknown_line(const std::string &arg, const std::string &name)
{
    std::vector<const char *> names;
    for (const DiffOptionSpec &option : diff_option_table)
        names.push_back(option.name);
    const char *meant = run_name_meant(name, names);
    return "unknown option '" + arg + "'" +
           (meant ? std::string("; did you mean --") + meant + "?" : std::string());
}

// Needs an arg that begins with "--". A problem ends in one line added to bad and leaves the other
// options as they were.
void parse_long(const std::string &arg, DiffOptions *options)
{
    const std::size_t equals = arg.find('=');
    // The first '=' splits the argument, so a value may hold others: in "--json=a=b" it is at 6,
    // the name is the 4 characters from 2, and the value is "a=b". Without one, the count is npos
    // and the name runs to the end.
    const std::string name = arg.substr(2, equals == std::string::npos ? equals : equals - 2);
    const DiffOptionSpec *option = find_option(name);
    if (!option) {
        options->bad.push_back(unknown_line(arg, name));
        return;
    }
    const bool has_value = equals != std::string::npos;
    // Looks at the '=' and not at the value, so "--quiet=" is refused too.
    if (option->value == DiffValue::none && has_value) {
        options->bad.push_back("option '" + arg + "' takes no value");
        return;
    }
    const std::string value = has_value ? arg.substr(equals + 1) : std::string();
    // "--json" and "--json=" both end here, as the next argument is never taken for the value. An
    // empty file name in DiffOptions can therefore only mean that the output was not asked for.
    if (option->value == DiffValue::required && value.empty()) {
        options->bad.push_back("option '" + arg + "' needs a value");
        return;
    }
    std::string problem;
    if (!option->apply(value, options, &problem))
        options->bad.push_back("option '" + arg + "': " + problem);
}

} // namespace

DiffOptions diff_parse_options(int argc, char **argv)
{
    DiffOptions options;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The order of these tests matters. The empty check guards arg[0], and "--" has to be
        // caught before the prefix test, which would otherwise pass an empty name to parse_long. A
        // single dash is never an option: "-quiet" is reported, with --quiet suggested.
        if (options_done || arg.empty() || arg[0] != '-' || arg == "-")
            options.inputs.push_back(arg);
        else if (arg == "--")
            options_done = true;
        else if (arg.compare(0, 2, "--") == 0)
            parse_long(arg, &options);
        else
            options.bad.push_back(unknown_line(arg, arg.substr(1)));
    }
    // The count is checked only when nothing else is wrong, so a mistyped option gives its own
    // line alone. A result with no bad line and neither help nor version set thus has exactly two
    // inputs.
    if (!options.help && !options.version && options.bad.empty() &&
        options.inputs.size() != input_count)
        options.bad.push_back("two results files or two directories are needed, OLD and NEW");
    return options;
}

void diff_print_help(std::FILE *stream)
{
    QString text = QStringLiteral(
        "Usage: tallyrep-diff [--json=FILE] [--junit=FILE] [--html=FILE] [--fail-on=LIST] "
        "[--quiet] OLD NEW\n"
        "Compares two runs: two results files (.rod), or two directories of them paired by\n"
        "file name, and writes one line per test that newly failed, was removed, added,\n"
        "changed its values, was fixed or still fails, then a line of counts.\n"
        "\n"
        "Options:\n");
    for (const DiffOptionSpec &option : diff_option_table) {
        QString item = QStringLiteral("--%1").arg(QLatin1String(option.name));
        if (option.value_text)
            item += QLatin1Char('=') + QLatin1String(option.value_text);
        // A negative width pads on the right: "--json=FILE", 11 characters, is filled up to 19 so
        // that the meanings line up. A longer item would not be cut but would push its meaning to
        // the right.
        text += QStringLiteral("  %1 %2\n")
                    .arg(item, -(help_item_width - 1))
                    .arg(QLatin1String(option.help));
    }
    text += QStringLiteral(
        "\nExit status:\n"
        "  0    nothing that --fail-on names was found\n"
        "  1    a test in a group that --fail-on names\n"
        "  2    an input could not be read, or an output file not written\n"
        "  255  a bad option or argument\n"
        "\nManual: man tallyrep-diff (tallyrep-diff(1))\n");
    print_text(text, stream);
}
