// The storm, run by hand (tests/storm.sh): prints its figures and ends
// with status 1 when a check failed.
//
//   storm [runs [parallel]]

#include "storm.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

int main(int argc, char **argv)
{
    StormPlan plan;
    if (argc > 1)
        plan.runs = std::atoi(argv[1]);
    if (argc > 2)
        plan.parallel = std::atoi(argv[2]);
    const StormFigures figures = storm_run(plan, std::filesystem::temp_directory_path().string());
    std::fputs(figures.text().c_str(), stdout);
    return figures.clean() ? 0 : 1;
}
