#ifndef TALLYREP_DRIVER_LOOP_H
#define TALLYREP_DRIVER_LOOP_H

struct RunOptions;
struct RunOutputs;

/// Reads, reports and releases every results file argument in turn (one
/// tree at a time), as options ask, telling outputs about each; returns
/// the exit status, 0 or -1.
int run_results_files(int argc, char **argv, const RunOptions &options, RunOutputs *outputs);

#endif
