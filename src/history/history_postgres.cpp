#include "history/history_postgres.h"

#include <libpq-fe.h>

#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace {

/// The addresses this engine serves begin with one of these.
const char *const address_schemes[] = {"postgresql://", "postgres://"};

/// The session's settings: no JIT compilation, which the planner would
/// spend on the streak query's rough row estimate and which costs more
/// than the short queries here ever gain.
const char session_settings[] = "SET jit = off";

/// The advisory lock key under which the schema is created or changed.
constexpr long long schema_lock_key = 0x74616c6c79726570; // "tallyrep"

/// The schema steps: step i brings a store of version i to version i + 1.
const char *const schema_steps[] = {
    "CREATE TABLE runs ("
    " run BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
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
    " run BIGINT NOT NULL REFERENCES runs (run) ON DELETE CASCADE,"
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
    // look per test and run among rows spread over the whole table.  A run
    // recorded before has a digest of its own.
    "CREATE TABLE failures ("
    " run BIGINT NOT NULL REFERENCES runs (run) ON DELETE CASCADE,"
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

/// A message of libpq as one line: its line breaks (and the tab that
/// starts a hint's line) become blanks, a trailing one is cut.
std::string one_line(const char *message)
{
    std::string line;
    for (const char *c = message ? message : ""; *c; ++c) {
        if (*c != '\n' && *c != '\t')
            line += *c;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

/// libpq's message for conn, as one line.
std::string pg_error(PGconn *conn) { return one_line(PQerrorMessage(conn)); }

/// A result, cleared when it goes.
class Result {
  public:
    explicit Result(PGresult *result) : result_(result) {}
    ~Result() { PQclear(result_); }
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;
    /// Whether it has status (PGRES_COMMAND_OK, PGRES_TUPLES_OK ...); *error
    /// set when not.
    bool is(ExecStatusType status, PGconn *conn, std::string *error) const
    {
        if (result_ && PQresultStatus(result_) == status)
            return true;
        *error = result_ ? one_line(PQresultErrorMessage(result_)) : pg_error(conn);
        return false;
    }
    PGresult *get() const { return result_; }
    int rows() const { return PQntuples(result_); }
    std::string text(int row, int column) const { return PQgetvalue(result_, row, column); }
    long long integer(int row, int column) const { return std::stoll(text(row, column)); }

  private:
    PGresult *result_;
};

bool exec(PGconn *conn, const char *sql, std::string *error)
{
    return Result(PQexec(conn, sql)).is(PGRES_COMMAND_OK, conn, error);
}

/// Runs sql with text parameters.
PGresult *exec_params(PGconn *conn, const char *sql, std::initializer_list<std::string> params)
{
    std::vector<const char *> values;
    for (const std::string &param : params)
        values.push_back(param.c_str());
    return PQexecParams(conn, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                        nullptr, 0);
}

/// Ends the open transaction: committed when ok, else rolled back.
bool finish(PGconn *conn, bool ok, std::string *error)
{
    if (ok)
        return exec(conn, "COMMIT", error);
    std::string ignored;
    exec(conn, "ROLLBACK", &ignored);
    return false;
}

/// Creates the schema or brings it forward, in one transaction under the
/// schema lock.
bool migrate(PGconn *conn, std::string *error)
{
    if (!exec(conn, "BEGIN", error))
        return false;
    const std::string lock =
        "SELECT pg_advisory_xact_lock(" + std::to_string(schema_lock_key) + ")";
    bool ok =
        Result(PQexec(conn, lock.c_str())).is(PGRES_TUPLES_OK, conn, error) &&
        exec(conn, "CREATE TABLE IF NOT EXISTS history_schema (version INTEGER NOT NULL)", error);
    long long version = -1;
    if (ok) {
        Result read(PQexec(conn, "SELECT version FROM history_schema"));
        ok = read.is(PGRES_TUPLES_OK, conn, error);
        if (ok && read.rows() > 0)
            version = read.integer(0, 0);
    }
    if (ok && version < 0) {
        ok = exec(conn, "INSERT INTO history_schema VALUES (0)", error);
        version = 0;
    }
    if (ok && version > HISTORY_SCHEMA_VERSION) {
        *error = "schema version " + std::to_string(version) + " is newer than this tool's " +
                 std::to_string(HISTORY_SCHEMA_VERSION);
        ok = false;
    }
    for (long long step = version; ok && step < HISTORY_SCHEMA_VERSION; ++step)
        ok = exec(conn, schema_steps[step], error);
    if (ok && version < HISTORY_SCHEMA_VERSION)
        ok = Result(exec_params(conn, "UPDATE history_schema SET version = $1",
                                {std::to_string(HISTORY_SCHEMA_VERSION)}))
                 .is(PGRES_COMMAND_OK, conn, error);
    return finish(conn, ok, error);
}

bool serves(const std::string &address)
{
    for (const char *scheme : address_schemes)
        if (address.rfind(scheme, 0) == 0)
            return true;
    return false;
}

void *open(const std::string &address, HistoryAccess, std::string *error)
{
    PGconn *conn = PQconnectdb(address.c_str());
    if (!conn) {
        *error = "out of memory";
        return nullptr;
    }
    if (PQstatus(conn) != CONNECTION_OK || PQsetClientEncoding(conn, "UTF8") != 0 ||
        !exec(conn, "SET client_min_messages = warning", error) ||
        !exec(conn, session_settings, error) || !migrate(conn, error)) {
        if (PQstatus(conn) != CONNECTION_OK || error->empty())
            *error = pg_error(conn);
        PQfinish(conn);
        return nullptr;
    }
    return conn;
}

void close(void *handle) { PQfinish(static_cast<PGconn *>(handle)); }

/// text as a field of COPY's text format.
void append_copy_field(std::string *line, const std::string &text)
{
    for (char c : text)
        switch (c) {
        case '\\': *line += "\\\\"; break;
        case '\t': *line += "\\t"; break;
        case '\n': *line += "\\n"; break;
        case '\r': *line += "\\r"; break;
        default: *line += c;
        }
}

/// Loads rows (COPY's text format, a line each) into what with COPY.
bool copy_rows(PGconn *conn, const char *what, const std::string &rows, std::string *error)
{
    const std::string copy = std::string("COPY ") + what + " FROM STDIN";
    if (!Result(PQexec(conn, copy.c_str())).is(PGRES_COPY_IN, conn, error))
        return false;
    if ((!rows.empty() && PQputCopyData(conn, rows.data(), static_cast<int>(rows.size())) != 1) ||
        PQputCopyEnd(conn, nullptr) != 1) {
        *error = pg_error(conn);
        return false;
    }
    bool ok = Result(PQgetResult(conn)).is(PGRES_COMMAND_OK, conn, error);
    while (PGresult *rest = PQgetResult(conn))
        PQclear(rest);
    return ok;
}

/// Loads the test rows of run, and the identities of its failed tests,
/// with COPY.
bool copy_tests(PGconn *conn, const std::string &run, const HistoryRunRecord &record,
                std::string *error)
{
    std::string rows, failures;
    for (const HistoryTestRecord &test : record.tests) {
        std::string id = run;
        for (const std::string &field :
             {test.id.service, test.id.test, std::to_string(test.id.occurrence)}) {
            id += '\t';
            append_copy_field(&id, field);
        }
        rows += id;
        for (const std::string &field : {std::string(test.passed ? "passed" : "failed"),
                                         test.abort_cause, test.value_digest}) {
            rows += '\t';
            append_copy_field(&rows, field);
        }
        rows += '\n';
        if (!test.passed)
            failures += id + '\n';
    }
    return copy_rows(conn,
                     "results (run, service, test, occurrence, verdict, abort_cause,"
                     " value_digest)",
                     rows, error) &&
           copy_rows(conn, "failures (run, service, test, occurrence)", failures, error);
}

bool record(void *handle, const HistoryRunRecord &run, std::string *error)
{
    auto *conn = static_cast<PGconn *>(handle);
    if (!exec(conn, "BEGIN", error))
        return false;
    // A run already there is not inserted again; the look first keeps the
    // run numbers free of the gaps a refused insert would leave.
    Result known(exec_params(conn, "SELECT 1 FROM runs WHERE digest = $1", {run.digest}));
    bool ok = known.is(PGRES_TUPLES_OK, conn, error);
    if (ok && known.rows() == 0) {
        Result inserted(
            exec_params(conn,
                        "INSERT INTO runs (report_key, digest, run_time, recorded, generation_time,"
                        " compiler, header_line, tests_digest, passed, failed, total)"
                        " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)"
                        " ON CONFLICT (digest) DO NOTHING RETURNING run",
                        {run.key, run.digest, run.time, run.recorded, run.build.generation_time,
                         run.build.compiler, run.build.header_line, history_tests_digest(run),
                         std::to_string(run.passed), std::to_string(run.failed),
                         std::to_string(run.passed + run.failed)}));
        ok = inserted.is(PGRES_TUPLES_OK, conn, error);
        if (ok && inserted.rows() == 1)
            ok = copy_tests(conn, inserted.text(0, 0), run, error);
    }
    return finish(conn, ok, error);
}

bool keys(void *handle, std::vector<std::string> *keys, std::string *error)
{
    auto *conn = static_cast<PGconn *>(handle);
    Result select(PQexec(conn, "SELECT DISTINCT report_key FROM runs ORDER BY report_key"));
    if (!select.is(PGRES_TUPLES_OK, conn, error))
        return false;
    for (int row = 0; row < select.rows(); ++row)
        keys->push_back(select.text(row, 0));
    return true;
}

bool runs(void *handle, const std::string &key, std::vector<HistoryRun> *runs, std::string *error)
{
    auto *conn = static_cast<PGconn *>(handle);
    Result select(exec_params(conn,
                              "SELECT run, run_time, generation_time, compiler, header_line,"
                              " passed, failed, total FROM runs WHERE report_key = $1"
                              " ORDER BY run",
                              {key}));
    if (!select.is(PGRES_TUPLES_OK, conn, error))
        return false;
    for (int row = 0; row < select.rows(); ++row) {
        HistoryRun run;
        run.run = select.integer(row, 0);
        run.time = select.text(row, 1);
        run.build = {select.text(row, 2), select.text(row, 3), select.text(row, 4)};
        run.passed = static_cast<int>(select.integer(row, 5));
        run.failed = static_cast<int>(select.integer(row, 6));
        run.total = static_cast<int>(select.integer(row, 7));
        runs->push_back(std::move(run));
    }
    return true;
}

/// The verdicts select gives, one a row: run, service, test, occurrence,
/// verdict.
bool read_verdicts(PGconn *conn, const Result &select, std::vector<HistoryVerdict> *verdicts,
                   std::string *error)
{
    if (!select.is(PGRES_TUPLES_OK, conn, error))
        return false;
    for (int row = 0; row < select.rows(); ++row)
        verdicts->push_back(
            {select.integer(row, 0),
             {select.text(row, 1), select.text(row, 2), static_cast<int>(select.integer(row, 3))},
             select.text(row, 4) == "passed"});
    return true;
}

/// The verdicts that sql selects, $1 being key.
bool select_verdicts(PGconn *conn, const char *sql, const std::string &key,
                     std::vector<HistoryVerdict> *verdicts, std::string *error)
{
    return read_verdicts(conn, Result(exec_params(conn, sql, {key})), verdicts, error);
}

bool verdicts(void *handle, const std::string &key, std::vector<HistoryVerdict> *verdicts,
              std::string *error)
{
    return select_verdicts(static_cast<PGconn *>(handle),
                           "SELECT r.run, r.service, r.test, r.occurrence, r.verdict"
                           " FROM results r JOIN runs USING (run) WHERE runs.report_key = $1"
                           " ORDER BY r.run, r.service, r.test, r.occurrence",
                           key, verdicts, error);
}

bool recent_verdicts(void *handle, const std::string &key, long long from_run,
                     std::vector<HistoryVerdict> *verdicts, std::string *error)
{
    auto *conn = static_cast<PGconn *>(handle);
    return read_verdicts(conn,
                         Result(exec_params(conn,
                                            "SELECT r.run, r.service, r.test, r.occurrence,"
                                            " r.verdict FROM results r JOIN runs USING (run)"
                                            " WHERE runs.report_key = $1 AND r.run >= $2::bigint"
                                            " ORDER BY r.run, r.service, r.test, r.occurrence",
                                            {key, std::to_string(from_run)})),
                         verdicts, error);
}

bool failed_verdicts(void *handle, const std::string &key, std::vector<HistoryVerdict> *verdicts,
                     std::string *error)
{
    auto *conn = static_cast<PGconn *>(handle);
    Result select_runs(exec_params(
        conn, "SELECT run, tests_digest FROM runs WHERE report_key = $1 ORDER BY run", {key}));
    if (!select_runs.is(PGRES_TUPLES_OK, conn, error))
        return false;
    std::vector<HistoryRunTests> runs;
    for (int row = 0; row < select_runs.rows(); ++row)
        runs.push_back({select_runs.integer(row, 0), select_runs.text(row, 1)});
    // Each test that failed in a run of the key, with those runs, and the
    // first run of each digest whose tests include it (one look each).
    Result select(exec_params(
        conn,
        "WITH k AS (SELECT run, tests_digest FROM runs WHERE report_key = $1),"
        " g AS MATERIALIZED (SELECT min(run) AS probe FROM k GROUP BY tests_digest),"
        " t AS (SELECT f.service, f.test, f.occurrence, string_agg(f.run::text, ' ') AS failed"
        "  FROM k JOIN failures f ON f.run = k.run GROUP BY f.service, f.test, f.occurrence)"
        " SELECT t.service, t.test, t.occurrence, t.failed,"
        " (SELECT string_agg(g.probe::text, ' ') FROM g WHERE EXISTS (SELECT 1 FROM results x"
        "  WHERE x.run = g.probe AND x.service = t.service AND x.test = t.test"
        "  AND x.occurrence = t.occurrence))"
        " FROM t",
        {key}));
    if (!select.is(PGRES_TUPLES_OK, conn, error))
        return false;
    std::vector<HistoryFailedTest> tests;
    for (int row = 0; row < select.rows(); ++row)
        tests.push_back(
            {{select.text(row, 0), select.text(row, 1), static_cast<int>(select.integer(row, 2))},
             select.text(row, 3),
             select.text(row, 4)});
    const std::vector<HistoryVerdict> found = history_failed_test_verdicts(runs, tests);
    verdicts->insert(verdicts->end(), found.begin(), found.end());
    return true;
}

bool prune(void *handle, const std::string &key, int keep, long long *removed, std::string *error)
{
    auto *conn = static_cast<PGconn *>(handle);
    Result remove(exec_params(conn,
                              "DELETE FROM runs WHERE report_key = $1 AND run NOT IN"
                              " (SELECT run FROM runs WHERE report_key = $1"
                              " ORDER BY run DESC LIMIT $2)",
                              {key, std::to_string(keep)}));
    if (!remove.is(PGRES_COMMAND_OK, conn, error))
        return false;
    *removed = std::stoll(PQcmdTuples(remove.get()));
    return true;
}

} // namespace

const HistoryEngine history_postgres_engine = {
    "PostgreSQL",    serves,          open,  close, record, keys, runs, verdicts,
    recent_verdicts, failed_verdicts, prune,
};
