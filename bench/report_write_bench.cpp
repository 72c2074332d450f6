// Whole-report benchmark: generates a large results file, reads it and
// writes its report and its JUnit file, and prints the time of each stage, the throughput and
// the peak resident memory.  The cost of copying the report's bytes once is
// printed beside it as the floor to compare with.
//
// Usage: report_write_bench [services [tests_per_service [variables_per_test [rounds]]]]

#include "bench_results.h"
#include "driver/options.h"
#include "junit/junit_writer.h"
#include "report/document.h"
#include "rod/rod.h"
#include "outfile/outfile.h"

#include <QCoreApplication>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long file_size(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return -1;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    return size;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const BenchShape shape = bench_shape(argc, argv, {20, 500, 10});
    const int services = shape.services;
    const int tests = shape.tests;
    const int variables = shape.variables;
    const std::string dir = bench_directory("report_write_bench");
    const std::string rod = dir + "/bench.rod";
    const std::string xrd = dir + "/bench.xrd";
    const std::string junit = dir + "/bench.junit.xml";
    generate(rod, services, tests, variables);
    const long rod_bytes = file_size(rod);

    // Each stage runs a few rounds and keeps its best time, so that other
    // work on the machine disturbs the figures less.
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    double read_s = 1e30, write_s = 1e30, junit_s = 1e30, copy_s = 1e30;
    RunOptions options;
    options.threads = outfile_thread_count();
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        RodNode *tree = rod_read_file(rod.c_str());
        read_s = std::min(read_s, seconds_since(start));
        if (!tree) {
            std::fprintf(stderr, "the generated results file was not read\n");
            return 1;
        }
        start = Clock::now();
        xrd_report_write(xrd.c_str(), tree, options);
        write_s = std::min(write_s, seconds_since(start));
        start = Clock::now();
        JunitDocument document;
        junit_add_results(&document, tree, rod.c_str());
        junit_write_file(document, junit.c_str());
        junit_s = std::min(junit_s, seconds_since(start));
        rod_free(tree);

        // The floor: copying the report's bytes once through stdio.
        start = Clock::now();
        std::FILE *in = std::fopen(xrd.c_str(), "rb");
        std::FILE *out = std::fopen((dir + "/copy.xrd").c_str(), "wb");
        std::vector<char> buffer(1 << 16);
        std::size_t n;
        while (in && out && (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
            std::fwrite(buffer.data(), 1, n, out);
        if (in)
            std::fclose(in);
        if (out)
            std::fclose(out);
        copy_s = std::min(copy_s, seconds_since(start));
    }
    const long xrd_bytes = file_size(xrd);
    const long junit_bytes = file_size(junit);

    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const double mib = 1024.0 * 1024.0;
    std::printf("best of %d rounds\n", rounds);
    std::printf("results file: %d services x %d tests x %d variables, %.1f MiB\n", services, tests,
                variables, rod_bytes / mib);
    std::printf("read:   %.3f s  (%.1f MiB/s of results file)\n", read_s, rod_bytes / mib / read_s);
    std::printf("write:  %.3f s  (%.1f MiB/s of report, %.1f MiB written)\n", write_s,
                xrd_bytes / mib / write_s, xrd_bytes / mib);
    std::printf("junit:  %.3f s  (%.1f MiB written, junit / write = %.2f)\n", junit_s,
                junit_bytes / mib, junit_s / write_s);
    std::printf("copy of the report: %.3f s  (write / copy = %.1f)\n", copy_s, write_s / copy_s);
    std::printf("peak RSS: %.1f MiB  (%.2f x results file)\n", usage.ru_maxrss / 1024.0,
                usage.ru_maxrss * 1024.0 / rod_bytes);

    std::remove(rod.c_str());
    std::remove(xrd.c_str());
    std::remove(junit.c_str());
    std::remove((dir + "/copy.xrd").c_str());
    ::rmdir(dir.c_str());
    return 0;
}
