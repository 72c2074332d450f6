// libFuzzer entry for the results file reader: any bytes, as a file, must
// read without a crash or a hang, and the tree must answer every accessor.
//
// Not part of the normal build.  For instance, from the build directory:
//   clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -I../src \
//       ../fuzz/rod_read_fuzz.cpp libtallyrep_core.a $(pkg-config --cflags --libs Qt6Core) -o rod_read_fuzz
//   ./rod_read_fuzz -max_len=4096 corpus/

#include "rod/rod.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

void quiet(int, const char *, int, const char *) {}

/// Visits every node reachable through the accessors; returns a checksum
/// so that nothing is optimised away.
std::size_t walk(const RodNode *node, int depth)
{
    std::size_t sum = 0;
    for (; node; node = rod_next(node)) {
        sum += static_cast<std::size_t>(rod_kind(node) + rod_status(node) + rod_decl_line(node));
        for (const char *text : {rod_name(node), rod_text(node), rod_decl_file(node)})
            sum += text ? std::string(text).size() : 0;
        if (rod_kind(node) == ROD_VARIABLE || rod_kind(node) == ROD_STUB)
            for (const char *text : {rod_init_value(node), rod_expected_value(node), rod_obtained_value(node),
                                     rod_comparison_value(node)})
                sum += text ? std::string(text).size() : 0;
        sum +=
            static_cast<std::size_t>(rod_test_failed_variables(node) + rod_test_ei(node) + rod_test_ic(node));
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
    static const std::string path = "/tmp/rod_read_fuzz_" + std::to_string(getpid()) + ".rod";
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    rod_error_hook = quiet;
    RodNode *root = rod_read_file(path.c_str());
    if (root) {
        volatile std::size_t sum = walk(rod_services(root), 0) + walk(rod_notes(root), 0) +
                                   walk(rod_comments(root), 0) + walk(rod_includes(root), 0);
        (void)sum;
        if (rod_count_passed(root) + rod_count_failed(root) != rod_count_tests(root))
            __builtin_trap();
        rod_free(root);
    }
    return 0;
}
