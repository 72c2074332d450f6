// A short storm of runs recording into one history store at once, a third
// killed at random (see tests/history_storm.sh for the long one): every
// finished run held once, a killed one whole or not at all, no run twice,
// and the answers those of the held runs, in SQLite and PostgreSQL alike.

#include "history_storm.h"
#include "pg_cluster.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <filesystem>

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

} // namespace
