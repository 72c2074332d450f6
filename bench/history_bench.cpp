// Records many runs of one large results file into a history store and
// prints the runs recorded per second and the store's size per run.  The
// queries' times over those runs are taken by bench/history_bench.sh,
// which runs this program against an SQLite file and a private PostgreSQL
// cluster.
//
//   history_bench STORE RUNS WRITERS [TESTS] [DIRECTORY]
//
// The results file has TESTS tests (default 10 000) in services of 100;
// one test in a hundred always fails, one in a hundred more fails in a
// quarter of the runs (at random, so that its verdict flips), the rest
// always pass.  Every run is the file with another execution time and
// those verdicts drawn again; WRITERS threads record the runs at once,
// each over a connection (or an open file) of its own.

#include "history/history.h"
#include "rod/rod.h"

#include <QCryptographicHash>

#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

/// Tests per service of the results file.
constexpr int tests_per_service = 100;
/// Of every hundred tests: this one always fails, the next one is flaky.
constexpr int failing_test = 7, flaky_test = 8;
/// A flaky test fails in one run in this many.
constexpr unsigned flaky_odds = 4;

void write_results_file(const std::string &path, int tests)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fprintf(f,
                 "KORVA Valdora ROD: 1.1.0\nMO bench\nVM 1.0\nVP 1.0\nVO cc 1\n"
                 "DP 2026-12-01 09:00\nDE 2026-12-01 10:00\n");
    for (int t = 0; t < tests; ++t) {
        if (t % tests_per_service == 0)
            std::fprintf(f, "NS service_%d\n", t / tests_per_service);
        std::fprintf(f, "NT test_%d\nNB block\nNV v\nVA %d\nV1 %d\nRV CORRECT\nRT %s\n", t, t, t,
                     t % 100 == failing_test ? "INCORRECT" : "CORRECT");
    }
    std::fclose(f);
}

/// Run index of base: its own execution time, flaky verdicts drawn again,
/// its counts and digest to match.
HistoryRunRecord nth_run(const HistoryRunRecord &base, int index)
{
    HistoryRunRecord run = base;
    char time[32];
    std::snprintf(time, sizeof time, "2027-%02d-%02d %02d:%02d", 1 + index / 2400 % 12,
                  1 + index / 96 % 25, index / 4 % 24, index % 4 * 15);
    run.time = time;
    std::mt19937 random(static_cast<unsigned>(index));
    run.passed = run.failed = 0;
    for (std::size_t t = 0; t < run.tests.size(); ++t) {
        if (t % 100 == flaky_test)
            run.tests[t].passed = random() % flaky_odds != 0;
        (run.tests[t].passed ? run.passed : run.failed) += 1;
    }
    QCryptographicHash digest(QCryptographicHash::Sha256);
    digest.addData(QByteArray::fromStdString(base.digest + run.time));
    for (const HistoryTestRecord &test : run.tests)
        digest.addData(QByteArrayView(test.passed ? "P" : "F", 1));
    run.digest = digest.result().toHex().toStdString();
    return run;
}

/// The store's size in bytes: the SQLite file and its log, or the
/// PostgreSQL database's.
long long store_size(const std::string &address)
{
    if (address.rfind("postgresql://", 0) != 0) {
        std::error_code ignored;
        long long size = 0;
        for (const char *suffix : {"", "-wal"})
            if (std::filesystem::exists(address + suffix, ignored))
                size += static_cast<long long>(std::filesystem::file_size(address + suffix));
        return size;
    }
    PGconn *conn = PQconnectdb(address.c_str());
    PGresult *result = PQexec(conn, "SELECT pg_database_size(current_database())");
    const long long size =
        PQresultStatus(result) == PGRES_TUPLES_OK ? std::atoll(PQgetvalue(result, 0, 0)) : -1;
    PQclear(result);
    PQfinish(conn);
    return size;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: history_bench STORE RUNS WRITERS [TESTS] [DIRECTORY]\n");
        return 2;
    }
    const std::string address = argv[1];
    const int runs = std::atoi(argv[2]);
    const int writers = std::atoi(argv[3]);
    const int tests = argc > 4 ? std::atoi(argv[4]) : 10000;
    const std::string directory = argc > 5 ? argv[5] : "/tmp";
    const std::string path = directory + "/bench.rod";
    write_results_file(path, tests);
    RodNode *root = rod_read_file(path.c_str());
    if (!root) {
        std::fprintf(stderr, "history_bench: %s could not be read\n", path.c_str());
        return 1;
    }
    const HistoryRunRecord base = history_run_record(root, "bench", "2026-12-01T10:00:00Z");
    rod_free(root);

    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&] {
            std::string error;
            const auto store = history_open(address, HistoryAccess::record, &error);
            for (int i; store && !failed && (i = next++) < runs;)
                if (!store->engine->record(store->handle, nth_run(base, i), &error))
                    failed = true;
            if (!store || failed) {
                failed = true;
                std::fprintf(stderr, "history_bench: %s\n", error.c_str());
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failed)
        return 1;
    const long long size = store_size(address);
    std::printf("%d runs of %d tests from %d writers: %.1f runs/s, %.0f bytes per run\n", runs,
                tests, writers, runs / seconds, static_cast<double>(size) / runs);
    return 0;
}
