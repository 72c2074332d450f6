// Page benchmark for start tags of many attributes: for each count of
// attributes, converts a report whose one TEXT element carries them all,
// and a report of the same attributes five to an element.  Prints the
// size, the time and the outcome of each conversion.
//
// Usage: view_attributes_bench [attributes...]
// (default 1000 10000 30000 100000 230000; the last gives about 2.3 MB)

#include "bench_results.h"
#include "view/view.h"
#include "xml/xml_level1.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

/// The attribute counts measured when none are given.
const std::vector<int> default_counts = {1000, 10000, 30000, 100000, 230000};

/// Writes a report of attributes attributes, per_element to a TEXT element.
void generate_report(const std::string &path, int attributes, int per_element)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fputs("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<XROD><APIDOC>", f);
    for (int a = 0; a < attributes; ++a) {
        if (a % per_element == 0)
            std::fputs("<TEXT", f);
        std::fprintf(f, " a%d=\"\"", a);
        if (a % per_element == per_element - 1 || a == attributes - 1)
            std::fputs(">x</TEXT>\n", f);
    }
    std::fputs("</APIDOC></XROD>\n", f);
    std::fclose(f);
}

/// Converts a report of attributes, per_element to an element, at path and
/// prints how long it took and how it ended.
void convert(const std::string &path, int attributes, int per_element)
{
    generate_report(path, attributes, per_element);
    std::FILE *f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    const auto start = Clock::now();
    const ViewResult result = view_convert_file({path}, std::string());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%7d attributes, %-7d to an element, %8.1f KiB: %8.3f s, %s\n", attributes,
                per_element, size / 1024.0, seconds,
                result.ok ? "converted"
                          : result.error.mid(path.size() + 1).toLocal8Bit().constData());
    std::fflush(stdout);
    if (result.ok)
        std::remove(result.page.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const std::vector<int> counts = bench_counts(argc, argv, default_counts);
    const std::string dir = bench_directory("view_attributes_bench");
    const std::string xrd = dir + "/attributes.xrd";
    for (const int attributes : counts) {
        convert(xrd, attributes, attributes);
        convert(xrd, attributes, xml_most_attributes);
    }
    std::remove(xrd.c_str());
    ::rmdir(dir.c_str());
    return 0;
}
