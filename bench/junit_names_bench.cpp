// JUnit naming benchmark: a results file whose one service holds many
// tests of one name, each of which the JUnit file must tell apart with a
// " #n" suffix.  Prints, for each count of tests, the time to read the
// file and the time to add its suites to a JUnit document.
//
// Usage: junit_names_bench [tests...] (default 5000 10000 20000 100000)

#include "bench_results.h"
#include "junit/junit_writer.h"
#include "rod/rod.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

/// The test counts measured when none are given.
const std::vector<int> default_counts = {5000, 10000, 20000, 100000};

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// Writes a results file of one service with tests tests, all named "same".
void generate_same_names(const std::string &path, int tests)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fputs("KORVA Valdora ROD: 1.1.0\nNS service\n", f);
    for (int t = 0; t < tests; ++t)
        std::fputs("NT same\nDT 0.01\nRT CORRECT\n", f);
    std::fclose(f);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const std::vector<int> counts = bench_counts(argc, argv, default_counts);
    const std::string dir = bench_directory("junit_names_bench");
    const std::string rod = dir + "/same.rod";
    for (const int tests : counts) {
        generate_same_names(rod, tests);
        auto start = Clock::now();
        RodNode *tree = rod_read_file(rod.c_str());
        if (!tree) {
            std::fprintf(stderr, "cannot read %s\n", rod.c_str());
            return 1;
        }
        const double read = seconds_since(start);
        start = Clock::now();
        JunitDocument document;
        junit_add_results(&document, tree, rod.c_str());
        const double junit = seconds_since(start);
        rod_free(tree);
        std::printf("%7d tests of one name: read %.3f s, JUnit suites %.3f s (%.1f KiB)\n", tests,
                    read, junit, document.suites.size() / 1024.0);
        std::fflush(stdout);
    }
    std::remove(rod.c_str());
    ::rmdir(dir.c_str());
    return 0;
}
