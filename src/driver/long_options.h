#ifndef TALLYREP_DRIVER_LONG_OPTIONS_H
#define TALLYREP_DRIVER_LONG_OPTIONS_H

/*
 * Long options: what the tool does beyond its report options, for CI and
 * the terminal.
 *
 * The option pass (driver/options.h) hands every argument that starts with
 * "--" to this part, which reads it by one table, the one home of the long
 * options' names and help lines, into the run's options record; the
 * results file loop skips those as it skips every option.  The pass comes
 * before anything else happens, so that --help and --version answer even
 * where TOLVEXDIR is not set.  A long option
 * that the table does not know, or that is given a value it cannot take,
 * is a bad option like a bad -s value: it stops the run before any file is
 * read, with one line naming it (once the catalogues are loaded, so that
 * it can be translated) and, for a name close to a known one, that name.
 * A typo in --fail-if-failed thus cannot turn the gate off and let a
 * failed run end as a success.  With no long option on the command line
 * nothing here writes a byte or changes a status.
 */

#include "settings/run_options.h"

#include <cstdio>
#include <string>
#include <vector>

/// Why a long option argument is bad.
enum LongOptionProblem {
    RUN_LONG_UNKNOWN,        ///< no option of that name
    RUN_LONG_TAKES_NO_VALUE, ///< --name=VALUE for an option without a value
    RUN_LONG_NEEDS_VALUE,    ///< --name= with nothing after the equals sign
    RUN_LONG_NEEDS_COUNT,    ///< --name or --name=VALUE without a count of 1 or more
};

/// A long option argument that is bad, and why.
struct BadLongOption {
    const char *arg;
    LongOptionProblem problem;
};

/* --- Reading --- */

/// Reads arg, an argument that starts with "--", into options; one that
/// names no known option or gives it a value it cannot take goes to bad.
/// Writes nothing.
void run_read_long_option(const char *arg, RunOptions *options, std::vector<BadLongOption> *bad);

/// Writes one line to standard error for each bad argument, with the known
/// option meant when one is close; returns whether there was any.
bool run_report_bad_long_options(const std::vector<BadLongOption> &bad);

/// The known long option (without "--") closest to the name of arg (an
/// argument starting with "--", "=VALUE" not counted): one that the name
/// begins, or one within a small edit distance; null when none or when
/// two are equally close.
const char *run_long_option_meant(const char *arg);

/// The one of names closest to name, by the same measure as
/// run_long_option_meant; null when none is close or two are equally so.
const char *run_name_meant(const std::string &name, const std::vector<const char *> &names);

/* --- Answers that end the run --- */

/// Writes the help: usage, every option with one line, the environment,
/// the exit statuses and the manual's name; translated in the context
/// "Long options" when a catalogue has them.
void run_print_help(std::FILE *stream);

/// Writes the name, the version and the catalogue languages found under
/// $TOLVEXDIR/lib/locale.
void run_print_version(std::FILE *stream);

#endif
