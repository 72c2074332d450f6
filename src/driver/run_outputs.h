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

#include "driver/long_options.h"
#include "junit/junit_writer.h"

struct RodNode;

/// What the run did so far, for the summary and --fail-if-failed.
struct RunTally {
    int results_files = 0; ///< results file arguments visited
    int unread = 0;        ///< results files that gave no tree
    int unwritten = 0;     ///< reports and JUnit files that could not be written
    int passed = 0;        ///< passed tests of every results file read
    int failed = 0;        ///< failed tests of every results file read
    bool standard_output_taken = false; ///< a report or JUnit file went to standard output
};

/// The long options of the run and what they gather across results files.
struct RunOutputs {
    LongOptions options;
    RunTally tally;
    JunitDocument run_junit; ///< the --junit=FILE document
};

/// Notes a results file that could not be read.
void run_results_file_unread(RunOutputs *outputs);

/// Writes what the long options want for one results file that was read:
/// results_file as given, base (results_file without its ".rod" ending),
/// report_file the report's name, written whether it could be written.
void run_results_file_done(RunOutputs *outputs, const char *results_file, const char *base,
                           const char *report_file, bool written, const RodNode *tree);

/// Ends the run: the --junit=FILE document, the summary's total line; returns
/// the exit status, which is status unless --fail-if-failed changes it.
int run_finish(RunOutputs *outputs, int status);

#endif
