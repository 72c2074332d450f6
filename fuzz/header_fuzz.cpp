// Fuzz target: any bytes as a header file.  The same bytes serve once as
// the header file given with -h and once as the studio header file; each
// time the report of a small fixed results file must come out well-formed
// with the tree's counts on its root node, and the -h header file must end
// up as it was, followed by the four test summary lines.

#include "fuzz_support.h"

#include "driver/options.h"
#include "report/document.h"
#include "rod/rod.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

/// One service with a passed and a failed test.
constexpr char results_text[] =
    "KORVA Valdora ROD: 1.1.0\n"
    "MO header\n"
    "PT tests/header_test.ptu\n"
    "NS service\n"
    "NT passes\n"
    "NB element\n"
    "NV x\n"
    "VA 1\n"
    "V1 1\n"
    "RV CORRECT\n"
    "NT fails\n"
    "NB element\n"
    "NV y\n"
    "VA 1\n"
    "V1 2\n"
    "RV INCORRECT\n";

/// The lines the report appends to a -h header file for results_text.
constexpr char summary_lines[] = "-Test summary\nPassed=1\nFailed=1\nTotal=2\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz_isolate();
    fuzz_clear_dir();
    const std::string results = fuzz_dir() + "/header.rod";
    const std::string report = fuzz_dir() + "/header.xrd";
    const std::string header = fuzz_dir() + "/project.hdr";
    fuzz_write_file(results, reinterpret_cast<const std::uint8_t *>(results_text),
                    sizeof results_text - 1);
    RodNode *root = rod_read_file(results.c_str());
    if (!root)
        fuzz_fail("fixed results file unread", results);

    // As the -h header file.
    fuzz_write_file(header, data, size);
    RunOptions options;
    options.header_file = header.c_str();
    options.threads = fuzz_builder_threads;
    xrd_report_write(report.c_str(), root, options);
    fuzz_require_counts(report, root);
    std::string after;
    const std::string expected =
        std::string(reinterpret_cast<const char *>(data), size) + summary_lines;
    if (!fuzz_read_file(header, &after) || after != expected)
        fuzz_fail("header file not kept and summed up", header);

    // As the studio header file.
    fuzz_write_file(header, data, size);
    options.header_file = nullptr;
    setenv("PLOM_STUDIO_HEADER_FILE", header.c_str(), 1);
    xrd_report_write(report.c_str(), root, options);
    unsetenv("PLOM_STUDIO_HEADER_FILE");
    fuzz_require_counts(report, root);

    rod_free(root);
    return 0;
}
