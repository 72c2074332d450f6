// A short storm of runs recording into one history store at once, a third
// killed at random (see tests/history_storm.sh for the long one): every
// finished run held once, a killed one whole or not at all, no run twice,
// and the answers those of the held runs, in SQLite and PostgreSQL alike.

#include "history_storm.h"
#include "pg_cluster.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

HistoryStormPlan short_plan()
{
    HistoryStormPlan plan;
    plan.runs = 12;
    plan.tests = 1500;
    plan.hang_seconds = 60;
    return plan;
}

void expect_clean(const HistoryStormPlan &plan, const std::string &address)
{
    const HistoryStormFigures f =
        history_storm_run(plan, address, std::filesystem::temp_directory_path().string());
    EXPECT_TRUE(f.clean()) << f.text();
    EXPECT_EQ(f.killed + f.finished + f.hung, plan.runs) << f.text();
    EXPECT_GT(f.stored, 0) << f.text();
}

TEST(HistoryStorm, ConcurrentAndKilledRunsIntoOneSqliteFile)
{
    const TempDir dir;
    expect_clean(short_plan(), dir.file("history.db"));
}

TEST(HistoryStorm, ConcurrentAndKilledRunsIntoOnePostgresDatabase)
{
    PgCluster cluster;
    if (!cluster.started())
        GTEST_SKIP() << "PostgreSQL tests skipped: " << cluster.why_not();
    const std::string address = cluster.new_database("storm");
    ASSERT_FALSE(address.empty());
    expect_clean(short_plan(), address);
}

// A test program that dies without its cluster's destructor leaves no
// server running and no directory behind.
TEST(HistoryStorm, ClusterOfAKilledTestProgramIsStopped)
{
    if (pg_server_bin_dir().empty())
        GTEST_SKIP() << "PostgreSQL tests skipped: no server installed";
    // Not inherited by the server, which would hold it open.
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ends[0]);
        PgCluster cluster;
        const std::string dir = cluster.started() ? cluster.directory() : "";
        if (write(ends[1], dir.data(), dir.size()) < 0)
            _exit(1);
        close(ends[1]);
        raise(SIGKILL);
    }
    close(ends[1]);
    std::string dir;
    char buffer[256];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
        dir.append(buffer, static_cast<std::size_t>(n));
    close(ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_FALSE(dir.empty()) << "the cluster did not start";
    constexpr auto patience = std::chrono::seconds(30);
    const auto start = std::chrono::steady_clock::now();
    while (file_exists(dir) && std::chrono::steady_clock::now() - start < patience)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(file_exists(dir)) << dir << " outlived its test program";
}

} // namespace
