// A short storm (see tests/storm.sh for the long one): a few dozen runs at
// once over shared report names, a third killed at random, leave every
// report and split set whole, no run hung, no lock behind and the
// database totals right.

#include "storm.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(Storm, KilledAndConcurrentRunsLeaveEverythingConsistent)
{
    StormPlan plan;
    plan.runs = 48;
    plan.results_files = 6;
    plan.report_names = 3;
    plan.parallel = 6;
    plan.max_tests = 600;
    plan.split_count = 40;
    plan.hang_seconds = 60;
    const StormFigures f = storm_run(plan, std::filesystem::temp_directory_path().string());
    EXPECT_TRUE(f.clean()) << f.text();
    EXPECT_EQ(f.killed + f.finished + f.hung, plan.runs) << f.text();
    EXPECT_GT(f.reports, 0) << f.text();
}

TEST(Storm, RunsOfSeveralFilesAtOnceLoseNothing)
{
    StormPlan plan;
    plan.runs = 40;
    plan.results_files = 6;
    plan.report_names = 3;
    plan.parallel = 5;
    plan.max_tests = 600;
    plan.split_count = 40;
    plan.hang_seconds = 60;
    plan.files_per_run = 5;
    plan.jobs = 3;
    const StormFigures f = storm_run(plan, std::filesystem::temp_directory_path().string());
    EXPECT_TRUE(f.clean()) << f.text();
    EXPECT_EQ(f.killed + f.finished + f.hung, plan.runs) << f.text();
    EXPECT_GT(f.finished, 0) << f.text();
    EXPECT_GE(f.records, f.records_least) << f.text();
}

} // namespace
