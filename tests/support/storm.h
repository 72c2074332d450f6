#ifndef TALLYREP_TESTS_STORM_H
#define TALLYREP_TESTS_STORM_H

// A storm of runs of the built tool: many runs at once over a few results
// files and a few shared report names, with split files and one database,
// a part of them killed at random moments.  What is left afterwards is
// checked: every report and its split files well-formed and consistent,
// no run hung, no stale lock kept beyond its timeout, database totals
// equal to the sum of the latest counts per key.

#include "tool_run.h"

#include <functional>
#include <string>
#include <vector>

/// How large the storm is.
struct StormPlan {
    int runs = 3000;        ///< runs in all
    int results_files = 30; ///< distinct results files
    int report_names = 6;   ///< shared -o names
    int parallel = 12;      ///< runs at once
    int kill_percent = 33;  ///< share of runs killed with SIGKILL at random
    int max_tests = 2400;   ///< largest service of a results file
    int split_count = 50;   ///< -s of every run
    int files_per_run = 1;  ///< results files of each run
    int jobs = 0;           ///< --jobs=N of every run; 0: not given
    int hang_seconds = 120; ///< a run still going then counts as hung
    unsigned seed = 1;
};

/// What the storm left and what the checks found.
struct StormFigures {
    int runs = 0, killed = 0, finished = 0, hung = 0, failed_status = 0;
    int unexpected_messages = 0; ///< lines other than the lock wait's, in finished runs
    int locks_broken = 0;        ///< "left by a process that has ended" messages
    int torn_dropped = 0;        ///< "torn record was dropped" messages
    int reports = 0, reports_bad = 0;
    int split_files = 0, split_bad = 0; ///< linked split files; missing, malformed or inconsistent
    int leftover_temporaries = 0;       ///< left by killed runs
    bool lock_left = false;             ///< a lock file stayed after a final clean run
    int records = 0;
    int records_least = 0; ///< records the runs that finished made, which must all be there
    int keys = 0;
    bool totals_match = false;
    double seconds = 0;
    std::string first_problem; ///< the first bad thing seen, for the reader

    /// True when nothing is wrong.
    bool clean() const;
    /// The figures as lines of text.
    std::string text() const;
};

/// One run of the tool: its arguments and, when it is to be killed, when.
struct StormRun {
    std::vector<std::string> args;
    int kill_after_ms = -1; ///< killed with SIGKILL this long after its start; never when negative
    /// When set, the kill's delay counts from the first moment this holds
    /// of the run's process id instead of from its start.
    std::function<bool(int)> kill_from;
};

/// Runs run with env, its standard error into err_file: 0.. its exit
/// status, -1 killed as planned, -2 hung (killed after hang_seconds).
int storm_execute(const StormRun &run, const ToolEnv &env, const std::string &err_file,
                  int hang_seconds);

/// Runs the storm in a fresh directory under work_dir (kept when keep).
StormFigures storm_run(const StormPlan &plan, const std::string &work_dir, bool keep = false);

#endif
