// Page benchmark: generates a large results file, has tallyrep's report
// builder write its report, then converts the report into its page, each
// in a process of its own so that each peak resident memory is its own.
// Prints the report's size, the time to write it, the time and peak
// memory of the conversion, and the time of the XML reader alone over the
// report (the floor of any conversion built on it), on one thread and in
// parts on several (as the conversion reads a report of this size).
//
// Usage: view_convert_bench [services [tests_per_service [variables_per_test]]]
// (the defaults give a report of about 200 MB)

#include "bench_results.h"
#include "driver/options.h"
#include "report/document.h"
#include "rod/rod.h"
#include "view/view.h"
#include "view/view_input.h"
#include "outfile/outfile.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

/// What one child process took.
struct Run {
    double seconds = 0;
    double peak_mib = 0;
    bool ok = false;
};

/// Runs job in a child process; its wall time, peak RSS and success.
template <typename Job> Run in_child(Job job)
{
    std::fflush(stdout);
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(job() ? 0 : 1);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    Run run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.peak_mib = usage.ru_maxrss / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

double mib_of(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_size / (1024.0 * 1024.0) : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const BenchShape shape = bench_shape(argc, argv, {33, 700, 10});
    const int services = shape.services;
    const int tests = shape.tests;
    const int variables = shape.variables;
    const std::string dir = bench_directory("view_convert_bench");
    const std::string rod = dir + "/bench.rod";
    const std::string xrd = dir + "/bench.xrd";
    const std::string html = dir + "/bench.html";
    generate(rod, services, tests, variables);

    const Run write = in_child([&] {
        const auto start = Clock::now();
        RodNode *tree = rod_read_file(rod.c_str());
        if (!tree)
            return false;
        std::printf("read of the results file: %.2f s\n",
                    std::chrono::duration<double>(Clock::now() - start).count());
        RunOptions options;
        options.threads = outfile_thread_count();
        xrd_report_write(xrd.c_str(), tree, options);
        rod_free(tree);
        std::fflush(stdout);
        return true;
    });
    const Run convert = in_child([&] {
        const ViewResult result = view_convert_file({xrd}, std::string());
        if (!result.ok)
            std::fprintf(stderr, "%s\n", result.error.toLocal8Bit().constData());
        return result.ok;
    });
    // The floor: the XML reader alone, through every token, writing nothing.
    const Run read_only = in_child([&] {
        ViewReadError error;
        long long tokens = 0;
        QFile file;
        QString why;
        return view_open_input({xrd}, &file, &why) &&
               view_read_xml(
                   file, [&](const ViewToken &) { ++tokens; }, &error);
    });
    // The same in parts, each token handed on to the calling thread.
    const Run read_parts = in_child([&] {
        ViewReadError error;
        long long tokens = 0;
        QFile file;
        QString why;
        return view_open_input({xrd}, &file, &why) &&
               view_read_xml_ahead(
                   file, [&](const ViewToken &) { ++tokens; }, &error);
    });
    if (!write.ok || !convert.ok || !read_only.ok || !read_parts.ok) {
        std::fprintf(stderr, "a stage failed\n");
        return 1;
    }
    std::printf("results file: %d services x %d tests x %d variables, %.1f MiB\n", services, tests,
                variables, mib_of(rod));
    std::printf(
        "tallyrep (read and write the report): %.2f s, peak RSS %.1f MiB, report %.1f MiB\n",
        write.seconds, write.peak_mib, mib_of(xrd));
    std::printf("tallyrep-view (report to page):       %.2f s, peak RSS %.1f MiB, page %.1f MiB\n",
                convert.seconds, convert.peak_mib, mib_of(html));
    std::printf("XML reader alone over the report:     %.2f s, peak RSS %.1f MiB\n",
                read_only.seconds, read_only.peak_mib);
    std::printf("XML reader in parts over the report:  %.2f s, peak RSS %.1f MiB\n",
                read_parts.seconds, read_parts.peak_mib);
    std::printf("conversion / writing time: %.1f; conversion / reading alone: %.1f\n",
                convert.seconds / write.seconds, convert.seconds / read_only.seconds);

    std::remove(rod.c_str());
    std::remove(xrd.c_str());
    std::remove(html.c_str());
    ::rmdir(dir.c_str());
    return 0;
}
