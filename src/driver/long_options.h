#ifndef TALLYREP_DRIVER_LONG_OPTIONS_H
#define TALLYREP_DRIVER_LONG_OPTIONS_H

/*
 * Long options: what the tool does beyond its report options, for CI and
 * the terminal.
 *
 * The report options (-o -h -l -g -s) are read by run_parse_options, which
 * ignores every argument that starts with "--", and the results file loop
 * skips those as it skips every option.  This pass reads only the long
 * options, from one table, before anything else happens.  A long option
 * that the table does not know stays ignored but is named in a warning, so
 * that a typo in --junit does not pass silently; the exit status does not
 * change for it.  With no long option on the command line nothing here
 * writes a byte or changes a status.
 */

#include <cstdio>

/// What the long options ask of the run; texts point into the argument vector.
struct LongOptions {
    bool help = false;                ///< --help: print the help and stop
    bool version = false;             ///< --version: print the version and stop
    bool junit = false;               ///< --junit: a JUnit file beside each report
    const char *junit_file = nullptr; ///< --junit=FILE: one JUnit file for the run
    bool summary = false;             ///< --summary: a line per results file and failed test
    bool fail_if_failed = false;      ///< --fail-if-failed: statuses 1 and 2 gate a build
    bool html = false;                ///< --html: browser pages of what the run wrote
};

/* --- Reading --- */

/// Reads every argument of argv[1..argc-1] that starts with "--" into
/// options; writes one warning line to standard error for each one that
/// names no known option or gives it a value it cannot take.
void run_parse_long_options(int argc, char **argv, LongOptions *options);

/* --- Answers that end the run --- */

/// Writes the help: usage, every option with one line, the environment,
/// the exit statuses and the manual's name.
void run_print_help(std::FILE *stream);

/// Writes the name, the version and the catalogue languages found under
/// $TOLVEXDIR/lib/locale.
void run_print_version(std::FILE *stream);

#endif
