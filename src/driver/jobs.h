#ifndef TALLYREP_DRIVER_JOBS_H
#define TALLYREP_DRIVER_JOBS_H

/*
 * Jobs: several results files of one call built at once, each in a worker
 * process of its own, with everything others can see in the order and the
 * form of one file after another.
 *
 * The report builder, the markup writer, the block streams, the history
 * store and the pending temporary files are process-wide; a process per
 * job keeps each of them whole, and a job's memory running out ends that
 * job alone.  A worker takes the next results file of the command line,
 * and builds it as far as it can without being seen: what it says on
 * standard output and standard error goes into a capture, its files are
 * written under their temporary names.  Before the first effect that
 * could come before or after another file's (outfile_take_turn: a file
 * renamed into place, a device written, the TPM database, the -l log or
 * the -h header file appended to, the run's tally) it waits until every
 * earlier file is done; from there on the file goes on in its turn, and
 * at its end its captured bytes are written out together, what it adds to
 * the run (the tally, its suites of the run's JUnit file, its entry of the
 * index page) is handed on, and the turn passes to the next file.
 *
 * A file whose processing ends the process (no memory, a fatal or an
 * internal error) ends the run as it would alone: it waits for its turn,
 * its messages are written, its status becomes the call's, and the later
 * files, never in their turn, leave nothing (their temporary files are
 * removed).  A worker killed by a signal ends the run with that signal.
 */

#include "driver/run_outputs.h"
#include "settings/run_options.h"
#include "view/view_index.h"

#include <vector>

/// What is done for one results file at path, as the results file loop
/// does it: 0, or -1 when the run stops there.
using RunOneFile = int (*)(char *path, const RunOptions &options, RunOutputs *outputs,
                           std::vector<ViewIndexEntry> *index);

/// Does one for each of paths, options.jobs of them at once, in worker
/// processes; outputs and index get what they would have got from one
/// file after another.  Returns 0, or -1 when a file stopped the run (the
/// files after it left untouched); does not return when a file ended the
/// process, which then ends with its status or its signal.
int run_jobs(const std::vector<char *> &paths, const RunOptions &options, RunOneFile one,
             RunOutputs *outputs, std::vector<ViewIndexEntry> *index);

#endif
