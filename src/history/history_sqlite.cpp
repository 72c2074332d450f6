#include "history/history_sqlite.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <sqlite3.h>
#include <sys/vfs.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <thread>

namespace {

/// How long a store held by another run is waited for.
constexpr int busy_timeout_ms = 60000;

/// The pause between two tries at turning the write-ahead log on while
/// another run holds the store: SQLite's busy handler does not wait there.
constexpr std::chrono::milliseconds journal_retry_pause{20};

/// How much of the store is read through a memory map rather than a read
/// call per page.
const char memory_map_size[] = "PRAGMA mmap_size = 1073741824";

/// The schema steps: step i brings a store of version i to version i + 1.
const char *const schema_steps[] = {
    "CREATE TABLE runs ("
    " run INTEGER PRIMARY KEY AUTOINCREMENT,"
    " report_key TEXT NOT NULL,"
    " digest TEXT NOT NULL UNIQUE,"
    " run_time TEXT NOT NULL,"
    " recorded TEXT NOT NULL,"
    " generation_time TEXT NOT NULL,"
    " compiler TEXT NOT NULL,"
    " header_line TEXT NOT NULL,"
    " passed INTEGER NOT NULL,"
    " failed INTEGER NOT NULL,"
    " total INTEGER NOT NULL);"
    "CREATE INDEX runs_by_key ON runs (report_key, run);"
    "CREATE TABLE results ("
    " run INTEGER NOT NULL REFERENCES runs (run) ON DELETE CASCADE,"
    " service TEXT NOT NULL,"
    " test TEXT NOT NULL,"
    " occurrence INTEGER NOT NULL,"
    " verdict TEXT NOT NULL CHECK (verdict IN ('passed', 'failed')),"
    " abort_cause TEXT NOT NULL,"
    " value_digest TEXT NOT NULL,"
    " PRIMARY KEY (run, service, test, occurrence));",
    // The failed rows with their tests, to find the tests that ever failed
    // without reading the table; it stays small and grows at its end.
    "CREATE INDEX results_failed ON results (run, service, test, occurrence)"
    " WHERE verdict = 'failed'",
    // The failed rows' identities in a table of their own, and each run's
    // digest of its tests' identities: the verdicts of the tests that ever
    // failed come from these and one look per test and digest, not from a
    // look per test and run.  A run recorded before has a digest of its own.
    "CREATE TABLE failures ("
    " run INTEGER NOT NULL REFERENCES runs (run) ON DELETE CASCADE,"
    " service TEXT NOT NULL,"
    " test TEXT NOT NULL,"
    " occurrence INTEGER NOT NULL,"
    " PRIMARY KEY (run, service, test, occurrence));"
    "INSERT INTO failures SELECT run, service, test, occurrence FROM results"
    " WHERE verdict = 'failed';"
    "DROP INDEX results_failed;"
    "ALTER TABLE runs ADD COLUMN tests_digest TEXT NOT NULL DEFAULT '';"
    "UPDATE runs SET tests_digest = 'run ' || run;",
};
static_assert(std::size(schema_steps) == HISTORY_SCHEMA_VERSION, "one step per version");

/// statfs magic numbers of the file systems that machines share over a
/// network (or, for the cluster ones, over a shared disk): several hosts
/// may open the store at once, and SQLite's locks and the write-ahead
/// log's shared memory hold only among the processes of one host.  FUSE
/// is not among them: its type does not tell a remote file system from a
/// local one.
const std::uint32_t network_file_systems[] = {
    0x6969,     // NFS
    0x517b,     // SMB
    0xff534d42, // CIFS
    0xfe534d42, // SMB2
    0x564c,     // NCP
    0x73757245, // Coda
    0x5346414f, // AFS
    0x6b414653, // kAFS
    0x01021997, // 9P
    0x00c36400, // Ceph
    0x47504653, // GPFS
    0x0bd00bd0, // Lustre
    0x19830326, // FhGFS / BeeGFS
    0x7461636f, // OCFS2
    0x01161970, // GFS2
};

std::string sqlite_error(sqlite3 *db) { return sqlite3_errmsg(db); }

bool exec(sqlite3 *db, const char *sql, std::string *error)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    *error = message ? message : sqlite_error(db);
    sqlite3_free(message);
    return false;
}

/// A prepared statement, finalised when it goes.
class Statement {
  public:
    Statement(sqlite3 *db, const char *sql, std::string *error) : db_(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) {
            *error = sqlite_error(db);
            statement_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    bool ok() const { return statement_ != nullptr; }
    void bind(int index, const std::string &text)
    {
        sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    void bind(int index, long long value) { sqlite3_bind_int64(statement_, index, value); }
    /// Steps once: SQLITE_ROW, SQLITE_DONE, or an error with *error set.
    int step(std::string *error)
    {
        const int result = sqlite3_step(statement_);
        if (result != SQLITE_ROW && result != SQLITE_DONE)
            *error = sqlite_error(db_);
        return result;
    }
    void reset()
    {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    std::string text(int column) const
    {
        const auto *bytes = sqlite3_column_text(statement_, column);
        return bytes ? std::string(reinterpret_cast<const char *>(bytes),
                                   sqlite3_column_bytes(statement_, column))
                     : std::string();
    }
    long long integer(int column) const { return sqlite3_column_int64(statement_, column); }
    sqlite3_stmt *get() const { return statement_; }

  private:
    sqlite3 *db_;
    sqlite3_stmt *statement_ = nullptr;
};

/// Ends the open transaction: committed when ok, else rolled back.
bool finish(sqlite3 *db, bool ok, std::string *error)
{
    if (ok)
        return exec(db, "COMMIT", error);
    std::string ignored;
    exec(db, "ROLLBACK", &ignored);
    return false;
}

/// Creates the schema or brings it forward, in one transaction.
bool migrate(sqlite3 *db, std::string *error)
{
    if (!exec(db, "BEGIN IMMEDIATE", error))
        return false;
    bool ok =
        exec(db, "CREATE TABLE IF NOT EXISTS history_schema (version INTEGER NOT NULL)", error);
    long long version = -1;
    if (ok) {
        Statement read(db, "SELECT version FROM history_schema", error);
        ok = read.ok();
        if (ok) {
            const int result = read.step(error);
            ok = result == SQLITE_ROW || result == SQLITE_DONE;
            if (result == SQLITE_ROW)
                version = read.integer(0);
        }
    }
    if (ok && version < 0) {
        ok = exec(db, "INSERT INTO history_schema VALUES (0)", error);
        version = 0;
    }
    if (ok && version > HISTORY_SCHEMA_VERSION) {
        *error = "schema version " + std::to_string(version) + " is newer than this tool's " +
                 std::to_string(HISTORY_SCHEMA_VERSION);
        ok = false;
    }
    for (long long step = version; ok && step < HISTORY_SCHEMA_VERSION; ++step)
        ok = exec(db, schema_steps[step], error);
    if (ok && version < HISTORY_SCHEMA_VERSION) {
        Statement update(db, "UPDATE history_schema SET version = ?", error);
        ok = update.ok();
        if (ok) {
            update.bind(1, static_cast<long long>(HISTORY_SCHEMA_VERSION));
            ok = update.step(error) == SQLITE_DONE;
        }
    }
    return finish(db, ok, error);
}

/// Turns the write-ahead log on; false when the database cannot have one.
/// Runs that open a new store at once meet here: changing the journal mode
/// needs the store alone, and SQLite answers "locked" at once rather than
/// waiting, so the change is tried again for as long as the busy timeout.
bool use_write_ahead_log(sqlite3 *db, std::string *error)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(busy_timeout_ms);
    for (;;) {
        Statement journal(db, "PRAGMA journal_mode = WAL", error);
        if (!journal.ok())
            return false;
        const int result = journal.step(error);
        if (result == SQLITE_ROW) {
            if (journal.text(0) == "wal")
                return true;
            *error = "the write-ahead log cannot be used (journal mode " + journal.text(0) + ")";
            return false;
        }
        if ((result & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(journal_retry_pause);
    }
}

bool serves(const std::string &) { return true; }

void *open(const std::string &address, HistoryAccess access, std::string *error)
{
    const QString path = QString::fromLocal8Bit(address.c_str());
    if (history_on_network_file_system(QFileInfo(path).absolutePath().toStdString())) {
        *error =
            "an SQLite store cannot be shared on a network file system; "
            "use a PostgreSQL store (postgresql://...) instead";
        return nullptr;
    }
    if (access == HistoryAccess::read && !QFileInfo(path).isFile()) {
        *error = "no such store";
        return nullptr;
    }
    sqlite3 *db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW |
                      (access == HistoryAccess::record ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(address.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        *error = db ? sqlite_error(db) : "out of memory";
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, busy_timeout_ms);
    bool ok = use_write_ahead_log(db, error) && exec(db, "PRAGMA foreign_keys = ON", error) &&
              exec(db, memory_map_size, error) && migrate(db, error);
    if (!ok) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    return db;
}

void close(void *handle) { sqlite3_close_v2(static_cast<sqlite3 *>(handle)); }

bool insert_tests(sqlite3 *db, long long run, const HistoryRunRecord &record, std::string *error)
{
    Statement insert(db,
                     "INSERT INTO results (run, service, test, occurrence, verdict, abort_cause,"
                     " value_digest) VALUES (?, ?, ?, ?, ?, ?, ?)",
                     error);
    Statement failure(
        db, "INSERT INTO failures (run, service, test, occurrence) VALUES (?, ?, ?, ?)", error);
    if (!insert.ok() || !failure.ok())
        return false;
    for (const HistoryTestRecord &test : record.tests) {
        for (Statement *row : {&insert, &failure}) {
            if (row == &failure && test.passed)
                continue;
            row->bind(1, run);
            row->bind(2, test.id.service);
            row->bind(3, test.id.test);
            row->bind(4, static_cast<long long>(test.id.occurrence));
            if (row == &insert) {
                row->bind(5, std::string(test.passed ? "passed" : "failed"));
                row->bind(6, test.abort_cause);
                row->bind(7, test.value_digest);
            }
            if (row->step(error) != SQLITE_DONE)
                return false;
            row->reset();
        }
    }
    return true;
}

bool record(void *handle, const HistoryRunRecord &run, std::string *error)
{
    auto *db = static_cast<sqlite3 *>(handle);
    if (!exec(db, "BEGIN IMMEDIATE", error))
        return false;
    // A run already there is not inserted again; the look first keeps the
    // run numbers free of the gaps a refused insert would leave.
    Statement known(db, "SELECT 1 FROM runs WHERE digest = ?", error);
    if (!known.ok())
        return finish(db, false, error);
    known.bind(1, run.digest);
    const int found = known.step(error);
    if (found != SQLITE_DONE)
        return finish(db, found == SQLITE_ROW, error);
    Statement insert(db,
                     "INSERT INTO runs (report_key, digest, run_time, recorded, generation_time,"
                     " compiler, header_line, tests_digest, passed, failed, total)"
                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (digest) DO NOTHING",
                     error);
    bool ok = insert.ok();
    if (ok) {
        const std::string tests_digest = history_tests_digest(run);
        int column = 0;
        for (const std::string *text :
             {&run.key, &run.digest, &run.time, &run.recorded, &run.build.generation_time,
              &run.build.compiler, &run.build.header_line, &tests_digest})
            insert.bind(++column, *text);
        for (long long count : {run.passed, run.failed, run.passed + run.failed})
            insert.bind(++column, count);
        ok = insert.step(error) == SQLITE_DONE;
    }
    if (ok && sqlite3_changes(db) > 0)
        ok = insert_tests(db, sqlite3_last_insert_rowid(db), run, error);
    return finish(db, ok, error);
}

bool keys(void *handle, std::vector<std::string> *keys, std::string *error)
{
    Statement select(static_cast<sqlite3 *>(handle),
                     "SELECT DISTINCT report_key FROM runs ORDER BY report_key", error);
    if (!select.ok())
        return false;
    int result;
    while ((result = select.step(error)) == SQLITE_ROW)
        keys->push_back(select.text(0));
    return result == SQLITE_DONE;
}

bool runs(void *handle, const std::string &key, std::vector<HistoryRun> *runs, std::string *error)
{
    Statement select(static_cast<sqlite3 *>(handle),
                     "SELECT run, run_time, generation_time, compiler, header_line, passed,"
                     " failed, total FROM runs WHERE report_key = ? ORDER BY run",
                     error);
    if (!select.ok())
        return false;
    select.bind(1, key);
    int result;
    while ((result = select.step(error)) == SQLITE_ROW) {
        HistoryRun run;
        run.run = select.integer(0);
        run.time = select.text(1);
        run.build = {select.text(2), select.text(3), select.text(4)};
        run.passed = static_cast<int>(select.integer(5));
        run.failed = static_cast<int>(select.integer(6));
        run.total = static_cast<int>(select.integer(7));
        runs->push_back(std::move(run));
    }
    return result == SQLITE_DONE;
}

/// The verdicts select gives, one a row: run, service, test, occurrence,
/// verdict.
bool read_verdicts(Statement &select, std::vector<HistoryVerdict> *verdicts, std::string *error)
{
    int result;
    while ((result = select.step(error)) == SQLITE_ROW)
        verdicts->push_back({select.integer(0),
                             {select.text(1), select.text(2), static_cast<int>(select.integer(3))},
                             select.text(4) == "passed"});
    return result == SQLITE_DONE;
}

/// The verdicts that sql selects, its parameters all key.
bool select_verdicts(sqlite3 *db, const char *sql, const std::string &key,
                     std::vector<HistoryVerdict> *verdicts, std::string *error)
{
    Statement select(db, sql, error);
    if (!select.ok())
        return false;
    for (int parameter = 1; parameter <= sqlite3_bind_parameter_count(select.get()); ++parameter)
        select.bind(parameter, key);
    return read_verdicts(select, verdicts, error);
}

bool verdicts(void *handle, const std::string &key, std::vector<HistoryVerdict> *verdicts,
              std::string *error)
{
    return select_verdicts(static_cast<sqlite3 *>(handle),
                           "SELECT r.run, r.service, r.test, r.occurrence, r.verdict FROM results r"
                           " JOIN runs USING (run) WHERE runs.report_key = ?"
                           " ORDER BY r.run, r.service, r.test, r.occurrence",
                           key, verdicts, error);
}

bool recent_verdicts(void *handle, const std::string &key, long long from_run,
                     std::vector<HistoryVerdict> *verdicts, std::string *error)
{
    Statement select(static_cast<sqlite3 *>(handle),
                     "SELECT r.run, r.service, r.test, r.occurrence, r.verdict FROM results r"
                     " JOIN runs USING (run) WHERE runs.report_key = ? AND r.run >= ?"
                     " ORDER BY r.run, r.service, r.test, r.occurrence",
                     error);
    if (!select.ok())
        return false;
    select.bind(1, key);
    select.bind(2, from_run);
    return read_verdicts(select, verdicts, error);
}

bool failed_verdicts(void *handle, const std::string &key, std::vector<HistoryVerdict> *verdicts,
                     std::string *error)
{
    auto *db = static_cast<sqlite3 *>(handle);
    Statement select_runs(
        db, "SELECT run, tests_digest FROM runs WHERE report_key = ? ORDER BY run", error);
    if (!select_runs.ok())
        return false;
    select_runs.bind(1, key);
    std::vector<HistoryRunTests> runs;
    int result;
    while ((result = select_runs.step(error)) == SQLITE_ROW)
        runs.push_back({select_runs.integer(0), select_runs.text(1)});
    if (result != SQLITE_DONE)
        return false;
    // Each test that failed in a run of the key, with those runs, and the
    // first run of each digest whose tests include it (one look each).
    Statement select(
        db,
        "WITH k AS (SELECT run, tests_digest FROM runs WHERE report_key = ?1),"
        " g AS MATERIALIZED (SELECT min(run) AS probe FROM k GROUP BY tests_digest),"
        " t AS (SELECT f.service, f.test, f.occurrence, group_concat(f.run, ' ') AS failed"
        "  FROM k JOIN failures f ON f.run = k.run GROUP BY f.service, f.test, f.occurrence)"
        " SELECT t.service, t.test, t.occurrence, t.failed,"
        " (SELECT group_concat(g.probe, ' ') FROM g WHERE EXISTS (SELECT 1 FROM results x"
        "  WHERE x.run = g.probe AND x.service = t.service AND x.test = t.test"
        "  AND x.occurrence = t.occurrence))"
        " FROM t",
        error);
    if (!select.ok())
        return false;
    select.bind(1, key);
    std::vector<HistoryFailedTest> tests;
    while ((result = select.step(error)) == SQLITE_ROW)
        tests.push_back({{select.text(0), select.text(1), static_cast<int>(select.integer(2))},
                         select.text(3),
                         select.text(4)});
    if (result != SQLITE_DONE)
        return false;
    const std::vector<HistoryVerdict> found = history_failed_test_verdicts(runs, tests);
    verdicts->insert(verdicts->end(), found.begin(), found.end());
    return true;
}

bool prune(void *handle, const std::string &key, int keep, long long *removed, std::string *error)
{
    auto *db = static_cast<sqlite3 *>(handle);
    if (!exec(db, "BEGIN IMMEDIATE", error))
        return false;
    Statement remove(db,
                     "DELETE FROM runs WHERE report_key = ? AND run NOT IN (SELECT run FROM runs"
                     " WHERE report_key = ? ORDER BY run DESC LIMIT ?)",
                     error);
    bool ok = remove.ok();
    if (ok) {
        remove.bind(1, key);
        remove.bind(2, key);
        remove.bind(3, static_cast<long long>(keep));
        ok = remove.step(error) == SQLITE_DONE;
        *removed = sqlite3_changes(db);
    }
    return finish(db, ok, error);
}

} // namespace

const HistoryEngine history_sqlite_engine = {
    "SQLite",        serves,          open,  close, record, keys, runs, verdicts,
    recent_verdicts, failed_verdicts, prune,
};

bool history_network_file_system_type(long type)
{
    const auto magic = static_cast<std::uint32_t>(type);
    return std::find(std::begin(network_file_systems), std::end(network_file_systems), magic) !=
           std::end(network_file_systems);
}

bool history_on_network_file_system(const std::string &directory)
{
    struct statfs info {};
    if (statfs(directory.c_str(), &info) != 0)
        return false;
    return history_network_file_system_type(static_cast<long>(info.f_type));
}
