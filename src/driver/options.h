#ifndef TALLYREP_DRIVER_OPTIONS_H
#define TALLYREP_DRIVER_OPTIONS_H

/*
 * The option pass.
 *
 * One pass reads the whole command line, the report options and the long
 * options alike, into the run's one options record (settings/run_options.h)
 * before any results file is touched, and puts there the number of threads
 * the run builds with; the record is then handed, read-only, to everything
 * the run writes.  The pass itself writes and opens nothing: --help and
 * --version must answer whatever else the line holds, and a bad long
 * option must stop the run before a file is made.  What can only be told
 * once the catalogues are loaded is kept for later: the long options not
 * understood, and the -h, -l and -s arguments, which are checked in their
 * order, so that a bad one anywhere stops the run before a report is
 * written.
 */

#include "driver/long_options.h"
#include "settings/run_options.h"

#include <vector>

/// What the one pass made of a command line.
struct RunCommandLine {
    RunOptions options;                     ///< what the run is asked to do
    std::vector<BadLongOption> bad_long;    ///< long option arguments not understood, in order
    std::vector<const char *> checked_args; ///< the -h, -l and -s arguments, in order
};

/// Reads argv[1..argc-1] in one pass: each report option (the last of a
/// letter wins) and each long option into the record, the thread count
/// from outfile_thread_count, the size from which a results file takes threads
/// from run_threaded_file_bytes.  Writes and opens nothing.
RunCommandLine run_read_command_line(int argc, char **argv);

/// Checks the -h, -l and -s arguments of line in their order: the header
/// file must open for reading, the log file for appending (it is created
/// when missing), the split count must be a number other than 0.  Returns
/// 0, or -1 after a diagnostic for the first one that is bad.
int run_check_options(const RunCommandLine &line);

/// The results files built at once when --jobs is not given:
/// TALLYREP_JOBS when it is a positive number, else 1 when the address
/// space is capped, else the cores the process may run on.
unsigned run_job_count();

/// The size from which a results file is done on threads:
/// TALLYREP_THREADED_BYTES when it is a number of 0 or more, else
/// RUN_THREADED_FILE_BYTES.
long long run_threaded_file_bytes();

/// Whether the results file at path is large enough to gain from threads:
/// options.threaded_file_bytes or more, or of a size not known before it
/// is read (a pipe, a device); one that cannot be looked at is not.
bool run_file_gains_from_threads(const char *path, const RunOptions &options);

/// The version shown in the banner and by --version (not translated).
extern const char run_version_text[];

/// Prints the banner and the usage line to standard error.
void run_print_usage(const char *program);

#endif
