#ifndef TALLYREP_DRIVER_LONG_OPTIONS_H
#define TALLYREP_DRIVER_LONG_OPTIONS_H

/*
 * Long options: what the tool does beyond its report options, for CI and
 * the terminal.
 *
 * The report options (-o -h -l -g -s) are read by run_parse_options, which
 * ignores every argument that starts with "--", and the results file loop
 * skips those as it skips every option.  This pass reads only the long
 * options, from one table, before anything else happens, so that --help
 * and --version answer even where TOLVEXDIR is not set.  A long option
 * that the table does not know stays ignored but is named in a warning
 * (once the catalogues are loaded, so that it can be translated), so
 * that a typo in --junit does not pass silently; the exit status does not
 * change for it.  With no long option on the command line nothing here
 * writes a byte or changes a status.
 */

#include <cstdio>
#include <vector>

/// Why a long option was ignored.
enum LongOptionProblem {
    RUN_LONG_UNKNOWN,        ///< no option of that name
    RUN_LONG_TAKES_NO_VALUE, ///< --name=VALUE for an option without a value
    RUN_LONG_NEEDS_VALUE,    ///< --name= with nothing after the equals sign
};

/// A long option argument that was ignored, and why.
struct IgnoredLongOption {
    const char *arg;
    LongOptionProblem problem;
};

/// What the long options ask of the run; texts point into the argument vector.
struct LongOptions {
    bool help = false;                      ///< --help: print the help and stop
    bool version = false;                   ///< --version: print the version and stop
    bool junit = false;                     ///< --junit: a JUnit file beside each report
    const char *junit_file = nullptr;       ///< --junit=FILE: one JUnit file for the run
    bool summary = false;                   ///< --summary: a line per results file and failed test
    bool fail_if_failed = false;            ///< --fail-if-failed: statuses 1 and 2 gate a build
    bool html = false;                      ///< --html: browser pages of what the run wrote
    std::vector<IgnoredLongOption> ignored; ///< arguments not understood, in order
};

/* --- Reading --- */

/// Reads every argument of argv[1..argc-1] that starts with "--" into
/// options; one that names no known option or gives it a value it cannot
/// take goes to options->ignored.  Writes nothing.
void run_parse_long_options(int argc, char **argv, LongOptions *options);

/// Writes one warning line to standard error for each ignored argument.
void run_warn_ignored_long_options(const LongOptions &options);

/* --- Answers that end the run --- */

/// Writes the help: usage, every option with one line, the environment,
/// the exit statuses and the manual's name; translated in the context
/// "Long options" when a catalogue has them.
void run_print_help(std::FILE *stream);

/// Writes the name, the version and the catalogue languages found under
/// $TOLVEXDIR/lib/locale.
void run_print_version(std::FILE *stream);

#endif
