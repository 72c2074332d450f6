#ifndef TALLYREP_HISTORY_HISTORY_H
#define TALLYREP_HISTORY_HISTORY_H

/*
 * history: every test's past, kept in a store so that a team can ask
 * whether a failure is new, old or flaky.
 *
 * A store is an SQLite database file (one desk, nothing to set up) or a
 * PostgreSQL database named by a postgresql:// address (a CI farm).  Both
 * hold the same schema: one row per recorded run (report key, time, the
 * results file's header information, counts) and one row per test of the
 * run (identity, verdict, abort cause, digest of its values), and the
 * identities of the failed ones again in a small table of their own, so
 * that failing streaks and flips are read without the rows of tests that
 * always passed.  Each run carries a digest of its tests' identities
 * (SHA-256 over each identity, in sorted order, as its service, test and
 * occurrence in decimal, each a text as below): runs of one digest hold
 * the same tests, so whether a run holds a test is looked up once per
 * digest rather than once per run.  The schema
 * carries a version number; opening a store creates it or brings it
 * forward, step by step, and refuses a store of a newer version.
 *
 * One interface over the two engines: each engine fills a HistoryEngine
 * table (history_sqlite.cpp, history_postgres.cpp) and does nothing but
 * store and fetch rows.  What the rows mean (the run record built from a
 * tree, the digests, failing streaks, flips) is worked out here, once, so
 * that both engines give the same answers.
 *
 * A run is recorded in one transaction: a run killed while recording
 * leaves nothing of it.  A run whose digest (over everything recorded of
 * it) is already in the store is not recorded again, so recording the
 * same results file twice counts it once.
 *
 * The value digest of a test is the SHA-256, in hexadecimal, of this byte
 * sequence, in the tree's order: for each element the byte 'B' and its
 * name; for each of its variables 'V', then its name, expected and
 * obtained values; for each environment 'E' and its name, then its
 * variables as above; for each stub 'S', its name, expected and obtained
 * call counts, and for each call 'C', its name and its parameters as
 * variables.  Each text is written as the byte 0 when absent, else the
 * byte 1, its length in four bytes (most significant first) and its bytes.
 */

#include <memory>
#include <string>
#include <vector>

struct RodNode;

/* ---------- Records ---------- */

/// The schema version this tool writes and reads.
constexpr int HISTORY_SCHEMA_VERSION = 3;

/// Who a test is across runs: its service's name, its name, and its
/// 1-based order among the tests of that name in services of that name.
struct HistoryTestId {
    std::string service;
    std::string test;
    int occurrence = 1;
};

/// One test of a run as it is recorded.
struct HistoryTestRecord {
    HistoryTestId id;
    bool passed = false;
    std::string abort_cause;  ///< empty when the test was not aborted
    std::string value_digest; ///< history_value_digest of the test
};

/// The results file's header information that tells one build from another.
struct HistoryBuild {
    std::string generation_time; ///< when the tests were generated [DP]
    std::string compiler;        ///< compiler version [VO]
    std::string header_line;     ///< the header line row: name, vm, vp
    bool operator==(const HistoryBuild &other) const
    {
        return generation_time == other.generation_time && compiler == other.compiler &&
               header_line == other.header_line;
    }
};

/// One run as it is recorded: texts in UTF-8.
struct HistoryRunRecord {
    std::string key;      ///< the report key: the report's base name
    std::string time;     ///< the run's execution time, or when it was recorded
    std::string recorded; ///< when it was recorded (ISO 8601, UTC)
    HistoryBuild build;
    int passed = 0;
    int failed = 0;
    std::string digest; ///< over key, execution time as written, build, every test
    std::vector<HistoryTestRecord> tests;
};

/// One recorded run as the store gives it back.
struct HistoryRun {
    long long run = 0; ///< grows with each run recorded
    std::string time;
    HistoryBuild build;
    int passed = 0;
    int failed = 0;
    int total = 0;
};

/// One test's verdict in one recorded run.
struct HistoryVerdict {
    long long run = 0;
    HistoryTestId id;
    bool passed = false;
};

/* ---------- Stores and engines ---------- */

/// How a store is opened.
enum class HistoryAccess {
    record, ///< created (file and schema) when missing, brought forward
    read,   ///< must exist; brought forward when older
};

/// What one engine does; every function answers false with *error set
/// when it could not.
struct HistoryEngine {
    const char *name;
    /// Whether the engine serves address.
    bool (*serves)(const std::string &address);
    /// Opens the store at address; its handle, or null.
    void *(*open)(const std::string &address, HistoryAccess access, std::string *error);
    void (*close)(void *handle);
    /// Records run in one transaction, unless its digest is there already.
    bool (*record)(void *handle, const HistoryRunRecord &run, std::string *error);
    /// The report keys the store holds, sorted.
    bool (*keys)(void *handle, std::vector<std::string> *keys, std::string *error);
    /// The runs of key, oldest first.
    bool (*runs)(void *handle, const std::string &key, std::vector<HistoryRun> *runs,
                 std::string *error);
    /// Every test verdict of the runs of key, oldest run first.
    bool (*verdicts)(void *handle, const std::string &key, std::vector<HistoryVerdict> *verdicts,
                     std::string *error);
    /// Every test verdict of the runs of key numbered from_run or above,
    /// oldest run first.
    bool (*recent_verdicts)(void *handle, const std::string &key, long long from_run,
                            std::vector<HistoryVerdict> *verdicts, std::string *error);
    /// Every test verdict of the runs of key of the tests that failed in
    /// at least one of them, in no set order: all that failing streaks
    /// and flips depend on, without the rows of tests that always passed.
    bool (*failed_verdicts)(void *handle, const std::string &key,
                            std::vector<HistoryVerdict> *verdicts, std::string *error);
    /// Removes every run of key but the keep latest; how many went.
    bool (*prune)(void *handle, const std::string &key, int keep, long long *removed,
                  std::string *error);
};

/// A run of a key with the digest of its tests' identities
/// (history_tests_digest): runs of equal digests hold the same tests.
struct HistoryRunTests {
    long long run = 0;
    std::string tests_digest;
};

/// A test that failed in a run of a key, as an engine reads it for
/// failed_verdicts: the runs it failed in and the runs, each the first of
/// its digest among the key's runs, whose tests include it; both lists of
/// run numbers separated by blanks, in any order.
struct HistoryFailedTest {
    HistoryTestId id;
    std::string failed_runs;
    std::string present_in;
};

/// The digest of the identities of run's tests, taken in sorted order, so
/// that two runs of the same tests have the same one.
std::string history_tests_digest(const HistoryRunRecord &run);

/// The verdicts of tests in each of runs (oldest first) that holds it:
/// failed where it failed, else passed; what failed_verdicts answers.
std::vector<HistoryVerdict>
history_failed_test_verdicts(const std::vector<HistoryRunTests> &runs,
                             const std::vector<HistoryFailedTest> &tests);

/// An open store.
struct HistoryStore {
    const HistoryEngine *engine = nullptr;
    void *handle = nullptr;
    ~HistoryStore();
};

/// Opens the store at address with the engine that serves it; null with
/// *error set when it cannot be opened, reached or brought forward.
std::unique_ptr<HistoryStore> history_open(const std::string &address, HistoryAccess access,
                                           std::string *error);

/// address as it may be shown: a password in a connection address left out.
std::string history_shown_address(const std::string &address);

/* ---------- Recording from a tree ---------- */

/// The identity of each test of root, in the tree's order (services, then
/// their tests): service name, test name, and the test's 1-based
/// occurrence among the tests of the same name under services of the same
/// name (a repeated service continues its first one's count).
std::vector<HistoryTestId> history_test_ids(const RodNode *root);

/// The value digest of a test (the header's block comment gives its bytes).
std::string history_value_digest(const RodNode *test);

/// The run record of root under key; recorded is the recording time.
HistoryRunRecord history_run_record(const RodNode *root, const std::string &key,
                                    const std::string &recorded);

/// Records root under the key base gives (its file name part) into the
/// store at address (null: $TALLYREP_HISTORY), kept open for the rest of
/// the process.  The first failure displays one line naming the store and
/// why; after it nothing more is tried.  False when not recorded.
bool history_record_results(const char *address, const char *base, const RodNode *root);

/* ---------- What the runs say ---------- */

/// A test failing in the latest run, with its current failing streak.
struct HistoryFailing {
    HistoryTestId id;
    long long since = 0; ///< the run of the streak's first failed run
    int streak = 0;      ///< the streak's length in runs
};

/// A test whose verdict changed between runs.
struct HistoryFlaky {
    HistoryTestId id;
    int flips = 0;   ///< changes between consecutive runs of the same build
    int changes = 0; ///< changes between consecutive runs of different builds
};

/// The tests failing in the latest of runs, in identity order.
std::vector<HistoryFailing> history_failing(const std::vector<HistoryRun> &runs,
                                            const std::vector<HistoryVerdict> &verdicts);

/// The tests with at least one flip, most flips first.  A test's runs are
/// taken in order; each build's runs are compared with that build's
/// previous run of the test (flips), and a run of another build than the
/// test's previous run with that run (changes).
std::vector<HistoryFlaky> history_flaky(const std::vector<HistoryRun> &runs,
                                        const std::vector<HistoryVerdict> &verdicts);

/* ---------- A key's past, as its report's page shows it ---------- */

/// One test's past as its page shows it.
struct HistoryTestPast {
    HistoryTestId id;
    std::vector<HistoryVerdict> recent; ///< its verdicts in the key's latest runs, oldest first
    long long since = 0;                ///< failing now: its streak's first run; else 0
    int streak = 0;                     ///< failing now: the streak's length in runs
    int flips = 0;                      ///< flips within a build (history_flaky)
};

/// What a report's pages show of its key's past.
struct HistoryKeyPast {
    std::string key;
    std::vector<HistoryRun> runs;        ///< every run of key, oldest first
    std::vector<HistoryTestPast> tests;  ///< the tests of the latest runs, in identity order
    std::vector<HistoryFailing> failing; ///< failing now, the latest streak start first
    std::vector<HistoryFlaky> flaky;     ///< as history_flaky gives them
};

/// The past of key from its runs, the verdicts of its latest recent runs
/// (recent_verdicts) and those of its tests that ever failed
/// (failed_verdicts).
HistoryKeyPast history_key_past(const std::string &key, std::vector<HistoryRun> runs,
                                const std::vector<HistoryVerdict> &recent,
                                const std::vector<HistoryVerdict> &failed);

/// Reads the past of the key base gives (as history_record_results takes
/// it) from store, over its latest recent runs; false with *error set when
/// the store could not be read.
bool history_read_past(const HistoryStore &store, const char *base, int recent,
                       HistoryKeyPast *past, std::string *error);

/// history_read_past from the store history_record_results recorded into
/// in this process; false (with one line naming the store and why) when
/// it was not recorded into or could not be read.
bool history_recorded_past(const char *base, int recent, HistoryKeyPast *past);

/// The verdicts of the test id, oldest run first.
std::vector<HistoryVerdict> history_test_verdicts(const std::vector<HistoryVerdict> &verdicts,
                                                  const HistoryTestId &id);

#endif
