// The history storm, run by hand (tests/history_storm.sh): the runs
// recording at once into one SQLite file, then into one database of a
// private PostgreSQL cluster; prints the figures of each and ends with
// status 1 when a check failed.
//
//   history_storm [runs [tests per results file [longest milliseconds before a kill [seed]]]]

#include "history_storm.h"
#include "pg_cluster.h"
#include "tool_run.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

int main(int argc, char **argv)
{
    HistoryStormPlan plan;
    if (argc > 1)
        plan.runs = std::atoi(argv[1]);
    if (argc > 2)
        plan.tests = std::atoi(argv[2]);
    if (argc > 3)
        plan.max_kill_ms = std::atoi(argv[3]);
    if (argc > 4)
        plan.seed = static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10));
    const std::string work = std::filesystem::temp_directory_path().string();
    bool clean = true;

    const TempDir dir;
    const HistoryStormFigures sqlite = history_storm_run(plan, dir.file("history.db"), work);
    std::printf("SQLite file:\n%s", sqlite.text().c_str());
    clean = clean && sqlite.clean();

    PgCluster cluster;
    const std::string address = cluster.started() ? cluster.new_database("storm") : "";
    if (address.empty()) {
        std::printf("PostgreSQL: no cluster: %s\n", cluster.why_not().c_str());
        return 1;
    }
    const HistoryStormFigures postgres = history_storm_run(plan, address, work);
    std::printf("PostgreSQL database:\n%s", postgres.text().c_str());
    return clean && postgres.clean() ? 0 : 1;
}
