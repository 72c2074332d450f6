#ifndef TALLYREP_SETTINGS_RUN_OPTIONS_H
#define TALLYREP_SETTINGS_RUN_OPTIONS_H

/*
 * run_options: what the command line asks of the run, in one record.
 *
 * The driver fills the record in one pass over the command line, before
 * any results file is read, together with the number of threads the run
 * may build with, and hands it to every writer as a const reference; no
 * writer reads a setting of its own.  The record's type sits in a module
 * that depends on nothing, so that a writer can take it without including
 * the driver that fills it.
 */

/// Results files smaller than this many bytes are read, built and written
/// on the calling thread by default, whatever the thread count.  Found by
/// timing 50 generated results files of one size in one call, with threads
/// and on the calling thread alone, for sizes of 16 KB to 8 MB on 15 cores:
/// on the calling thread a 16 KB file took a fifth of the time, a 128 KB
/// one three quarters, and the two met at 256 KB; at 512 KB the threads
/// saved a quarter, at 2 MB more than half.
constexpr long long RUN_THREADED_FILE_BYTES = 256 * 1024;

/// What the options ask of the run; texts point into the argument vector.
struct RunOptions {
    /* Report options */
    const char *output_file = nullptr; ///< -o: every report goes here
    const char *header_file = nullptr; ///< -h: project header file
    const char *log_file = nullptr;    ///< -l: produced files are listed here
    bool graphics = false;             ///< -g: write graphic results
    int split_count = -1;              ///< -s: tests per split file, -1 none

    /* Long options */
    bool help = false;                ///< --help: print the help and stop
    bool version = false;             ///< --version: print the version and stop
    bool junit = false;               ///< --junit: a JUnit file beside each report
    const char *junit_file = nullptr; ///< --junit=FILE: one JUnit file for the run
    bool summary = false;             ///< --summary: a line per results file and failed test
    bool fail_if_failed = false;      ///< --fail-if-failed: statuses 1 and 2 gate a build
    bool html = false;                ///< --html: browser pages of what the run wrote
    bool history = false;             ///< --history: record runs in $TALLYREP_HISTORY
    const char *history_store = nullptr; ///< --history=STORE: record runs in STORE
    unsigned jobs = 0; ///< --jobs=N: results files built at once (0 until the pass sets it)

    /* Threads */
    unsigned threads = 1; ///< threads that build a report's tests (1: all on the report's own)
    long long threaded_file_bytes = RUN_THREADED_FILE_BYTES; ///< smaller files take no thread
};

#endif
