// Fuzz target: any bytes, as a results file, go the whole way a run takes
// them: the report with split report files and graphic results, listed in
// a log, all inside the process's private directory.  Afterwards every
// report file there must be well-formed XML, no temporary file may be left
// behind, and the main report's root node must hold as many passed and
// failed tests as the tree counts.  The split count comes from the input's
// length, so that whole reports and split ones are both met.

#include "fuzz_support.h"

#include "driver/options.h"
#include "graphics/grx.h"
#include "report/document.h"
#include "rod/rod.h"

#include <cstdint>
#include <sstream>
#include <string>

namespace {

/// Split counts the input's length picks from: no splitting, then small
/// ranges, where range edges are most often met.
constexpr int split_counts[] = {-1, 1, 2, 3};

bool ends_with(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

/// True when every split report file the log names exists: a split file
/// that cannot be created ends its service section early (its remaining
/// tests are then missing from the report by design).
bool every_split_file_written(const std::string &log)
{
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        std::string content;
        if (line.compare(0, 4, "DUM ") == 0 && !fuzz_read_file(line.substr(4), &content))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz_isolate();
    fuzz_clear_dir();
    const std::string base = fuzz_dir() + "/run";
    const std::string results = base + ".rod";
    const std::string report = base + ".xrd";
    const std::string log = fuzz_dir() + "/run.log";
    fuzz_write_file(results, data, size);

    RodNode *root = rod_read_file(results.c_str());
    if (!root)
        return 0;
    RunOptions options;
    options.log_file = log.c_str();
    options.graphics = true;
    options.split_count = split_counts[size % (sizeof split_counts / sizeof split_counts[0])];
    options.threads = fuzz_builder_threads;
    xrd_report_write(report.c_str(), root, options);
    grx_write_results(root, base.c_str(), options);

    for (const std::string &name : fuzz_dir_files()) {
        if (ends_with(name, ".tmp"))
            fuzz_fail("temporary file left behind", name);
        if (ends_with(name, ".xrd"))
            fuzz_require_well_formed(fuzz_dir() + '/' + name);
    }
    std::string log_text;
    if (!fuzz_read_file(log, &log_text) ||
        log_text.compare(0, 4 + report.size(), "XRD " + report) != 0)
        fuzz_fail("log does not name the report first", log_text);
    if (every_split_file_written(log_text))
        fuzz_require_counts(report, root);
    rod_free(root);
    return 0;
}
