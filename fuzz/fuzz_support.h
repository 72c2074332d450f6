#ifndef TALLYREP_FUZZ_FUZZ_SUPPORT_H
#define TALLYREP_FUZZ_FUZZ_SUPPORT_H

/*
 * fuzz_support: what the fuzz targets share.
 *
 * Every target runs the tool's own code on files it writes into a private
 * directory of its process, and checks what comes out against rules that
 * hold for any input: a report file is well-formed XML and its node sums
 * agree with the tree it was written from.  A rule that does not hold is a
 * finding: the target says which rule and which file, then aborts, so that
 * the fuzzer keeps the input.
 */

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct RodNode;

/* --- Private files --- */

/// The process's own directory under the temporary directory, created on
/// first use; every path a target writes lies inside it.
const std::string &fuzz_dir();

/// Removes every file of fuzz_dir(), so that each input starts afresh.
void fuzz_clear_dir();

/// The names (without directory) of the files in fuzz_dir(), sorted.
std::vector<std::string> fuzz_dir_files();

/// Writes size bytes of data to path; aborts when that fails.
void fuzz_write_file(const std::string &path, const std::uint8_t *data, std::size_t size);

/// The whole content of path; false when it cannot be read.
bool fuzz_read_file(const std::string &path, std::string *content);

/* --- Quiet running --- */

/// Points the reader's, markup writer's and report builder's diagnostics
/// hooks at functions that say nothing (findings are crashes and broken
/// rules, not messages), and unsets the tool's environment variables, so
/// that a target runs the same wherever it is started.
void fuzz_isolate();

/// The builder threads a target's reports are written with: one, the
/// serial path, so that everything an input makes happen happens on the
/// fuzzing thread and in order, and a finding's stack is that input's.
constexpr unsigned fuzz_builder_threads = 1;

/* --- Output rules --- */

/// Aborts, naming path, unless bytes (the content of path) are valid UTF-8.
void fuzz_require_utf8(const std::string &path, const std::string &bytes);

/* --- Report rules --- */

/// What one report file holds, as far as the rules look.
struct FuzzReport {
    bool well_formed = false;   ///< parsed to the end without an error
    std::string error;          ///< the parser's message when not
    bool has_root_node = false; ///< an XROD:NODE was found
    long long passed = 0;       ///< sum of "ok" test node sums under the root node
    long long failed = 0;       ///< sum of "ko" test node sums under the root node
    /// Label and value of every two-cell row of the first table (the
    /// report summary), in order.
    std::vector<std::pair<std::string, std::string>> summary;
};

/// Parses the report file at path with namespace processing off (the
/// vocabulary's prefix is never declared), adds up the sums of the test
/// nodes (type "Tests") inside its first node, by state, and keeps the
/// rows of its first table.
FuzzReport fuzz_read_report(const std::string &path);

/// Aborts, naming rule and detail, unless the report at path is well-formed.
FuzzReport fuzz_require_well_formed(const std::string &path);

/// Aborts unless the report at path is well-formed, its root node's passed
/// and failed sums are the counts of root, and its summary table shows
/// them and their total.
void fuzz_require_counts(const std::string &path, const RodNode *root);

/// Writes "finding: <rule>: <detail>" to standard error and aborts.
[[noreturn]] void fuzz_fail(const std::string &rule, const std::string &detail);

#endif
