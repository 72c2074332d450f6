#ifndef TALLYREP_TESTS_HISTORY_STORM_H
#define TALLYREP_TESTS_HISTORY_STORM_H

// A storm of runs recording into one history store at once: every run a
// results file of its own (its own execution time and verdicts) under the
// same report key, a part of them killed at random moments while they record.  What the
// store holds afterwards is checked against what the runs recorded: every
// run that ended well there once, a killed one there once or not at all,
// no run twice, none partial (its test rows as many as its total, its
// verdicts those of its file), and the answers of tallyrep-history
// (trend, failing) those of the runs the store holds.

#include <string>

/// How large the storm is.
struct HistoryStormPlan {
    int runs = 50;          ///< runs in all, every one started at once
    int kill_percent = 33;  ///< share of runs killed with SIGKILL at random
    int max_kill_ms = 300;  ///< a killed run goes within this long of opening the store
    int tests = 3000;       ///< tests of each results file
    int hang_seconds = 120; ///< a run still going then counts as hung
    unsigned seed = 1;
};

/// What the storm left and what the checks found.
struct HistoryStormFigures {
    int runs = 0, killed = 0, finished = 0, hung = 0, failed_status = 0;
    int unexpected_messages = 0; ///< finished runs that said anything
    int stored = 0;              ///< runs the store holds
    int killed_stored = 0;       ///< killed runs that had committed
    int missing = 0;             ///< finished runs not in the store
    int twice = 0;               ///< runs held more than once
    int strangers = 0;           ///< runs held that no storm run recorded
    int partial = 0;             ///< runs whose rows differ from their file
    int orphan_rows = 0;         ///< test rows of no run
    bool answers_match = false;  ///< trend and failing as the held runs say
    double seconds = 0;
    std::string first_problem; ///< the first bad thing seen, for the reader

    /// True when nothing is wrong.
    bool clean() const;
    /// The figures as lines of text.
    std::string text() const;
};

/// Runs the storm against the store at address (an SQLite file path or a
/// postgresql:// address of an empty database), in a fresh directory under
/// work_dir.
HistoryStormFigures history_storm_run(const HistoryStormPlan &plan, const std::string &address,
                                      const std::string &work_dir);

#endif
