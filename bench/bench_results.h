#ifndef TALLYREP_BENCH_BENCH_RESULTS_H
#define TALLYREP_BENCH_BENCH_RESULTS_H

// The generated results file that the benchmarks read.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

/// Writes a results file of services x tests, each test one element with
/// variables checked variables (one in ten failed) and one stub call.
inline void generate(const std::string &path, int services, int tests, int variables)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fprintf(f,
                 "KORVA Valdora ROD: 1.1.0\nMO bench\nPT bench/bench_test.ptu\n"
                 "VM 1.0\nVP 1.0\nFO C\nVO cc 1\nDP 2026-12-01 09:00\n"
                 "DE 2026-12-01 10:00\nCP bench.c\nFX  1 bench.c\n"
                 "CO generated for the benchmark\nRQ REQ_1, REQ_2\n");
    for (int s = 0; s < services; ++s) {
        std::fprintf(f, "FP7 1 %d\nNS service_%d\nTS unit\n", s + 1, s);
        for (int t = 0; t < tests; ++t) {
            std::fprintf(f, "FP6 1 %d\nNT test_%d_%d\nFT Nominal\nDT 0.01\nNB block\n", t + 1, s,
                         t);
            for (int v = 0; v < variables; ++v) {
                const bool failed = (t * variables + v) % 10 == 9;
                std::fprintf(f,
                             "FP2 1 %d\nNV var_%d & <value>\nIN %d\nVA %d\nV1 %d\nV2 %d\nRV %s\n",
                             v + 1, v, v, v * 3, failed ? v * 3 + 1 : v * 3, v * 3,
                             failed ? "INCORRECT" : "CORRECT");
            }
            std::fprintf(f,
                         "MN stub_%d\nVA 1\nV1 1\nRV CORRECT\nMC stub_%d#1\nMP p\n"
                         "VA 5\nV1 5\nRV CORRECT\nVI 0\nRT CORRECT\n",
                         t, t);
            std::fprintf(f, "KL bench.c\t%d%% statements\n", t % 100);
        }
    }
    std::fclose(f);
}

/// The size of the generated results file, from the command line
/// (services, tests per service, variables per test) or the defaults.
struct BenchShape {
    int services;
    int tests;
    int variables;
};

inline BenchShape bench_shape(int argc, char **argv, BenchShape defaults)
{
    return {argc > 1 ? std::atoi(argv[1]) : defaults.services,
            argc > 2 ? std::atoi(argv[2]) : defaults.tests,
            argc > 3 ? std::atoi(argv[3]) : defaults.variables};
}

/// A fresh directory under /tmp named after the benchmark; exits when it
/// The counts given on the command line, or defaults when none is.
inline std::vector<int> bench_counts(int argc, char **argv, std::vector<int> defaults)
{
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    return counts.empty() ? defaults : counts;
}

/// cannot be made.
inline std::string bench_directory(const char *name)
{
    std::string pattern = std::string("/tmp/") + name + "_XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return pattern;
}

#endif
