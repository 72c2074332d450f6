// Fuzz target: any bytes, as a results file, must read without a crash or
// a hang, the tree must answer every accessor, and its passed and failed
// counts must add up to its test count.

#include "fuzz_support.h"

#include "rod/rod.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace {

/// Visits every node reachable through the accessors; returns a checksum
/// so that nothing is optimised away.
std::size_t walk(const RodNode *node, int depth)
{
    std::size_t sum = 0;
    for (; node; node = rod_next(node)) {
        // Each number on its own: the file's numbers may be as large as an int.
        for (long long number : std::initializer_list<long long>{
                 rod_kind(node), rod_status(node), rod_decl_line(node),
                 rod_test_failed_variables(node), rod_test_ei(node), rod_test_ic(node)})
            sum += static_cast<std::size_t>(number);
        for (const char *text : {rod_name(node), rod_text(node), rod_decl_file(node)})
            sum += text ? std::string(text).size() : 0;
        if (rod_kind(node) == ROD_VARIABLE || rod_kind(node) == ROD_STUB)
            for (const char *text : {rod_init_value(node), rod_expected_value(node),
                                     rod_obtained_value(node), rod_comparison_value(node)})
                sum += text ? std::string(text).size() : 0;
        if (depth < 8) {
            for (const RodNode *list :
                 {rod_notes(node), rod_comments(node), rod_tests(node), rod_elements(node),
                  rod_variables(node), rod_environments(node), rod_stubs(node), rod_calls(node)})
                sum += walk(list, depth + 1);
        }
    }
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const std::string path = fuzz_dir() + "/read.rod";
    fuzz_write_file(path, data, size);
    fuzz_isolate();
    RodNode *root = rod_read_file(path.c_str());
    if (root) {
        volatile std::size_t sum = walk(rod_services(root), 0) + walk(rod_notes(root), 0) +
                                   walk(rod_comments(root), 0) + walk(rod_includes(root), 0);
        (void)sum;
        if (rod_count_passed(root) + rod_count_failed(root) != rod_count_tests(root))
            fuzz_fail("passed and failed do not add up to the tests",
                      std::to_string(rod_count_tests(root)));
        rod_free(root);
    }
    return 0;
}
