#ifndef TALLYREP_DRIVER_RUN_OUTPUTS_H
#define TALLYREP_DRIVER_RUN_OUTPUTS_H

/*
 * What the long options add to the results file loop: JUnit files, the
 * run summary on standard output (on standard error when a report or JUnit
 * file goes there), and the exit status that gates a build.
 *
 * The loop tells this part about every results file it visits; with no
 * long option given nothing here writes a byte, and run_finish gives the
 * loop's own status back unchanged.
 */

#include "junit/junit_writer.h"
#include "settings/run_options.h"

struct RodNode;

/// What the run did so far, for the summary and --fail-if-failed.
struct RunTally {
    int results_files = 0; ///< results file arguments visited
    int unread = 0;        ///< results files that gave no tree
    int unwritten = 0;     ///< reports and JUnit files that could not be written
    int passed = 0;        ///< passed tests of every results file read
    int failed = 0;        ///< failed tests of every results file read
    bool standard_output_taken = false; ///< a report or JUnit file went to standard output
    bool history_failed = false;        ///< the history store failed: nothing more is recorded
};

/// What the long options gather across results files.
struct RunOutputs {
    RunTally tally;
    JunitDocument run_junit; ///< the --junit=FILE document
};

/// Notes a results file that could not be read.
void run_results_file_unread(RunOutputs *outputs);

/// Writes what the long options of options want for one results file that
/// was read: results_file as given, base (results_file without its ".rod"
/// ending), report_file the report's name, written whether it could be
/// written.
void run_results_file_done(const RunOptions &options, RunOutputs *outputs, const char *results_file,
                           const char *base, const char *report_file, bool written,
                           const RodNode *tree);

/// Ends the run: the --junit=FILE document, the summary's total line; returns
/// the exit status, which is status unless --fail-if-failed changes it.
int run_finish(const RunOptions &options, RunOutputs *outputs, int status);

#endif
