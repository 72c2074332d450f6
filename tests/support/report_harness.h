#ifndef TALLYREP_TESTS_REPORT_HARNESS_H
#define TALLYREP_TESTS_REPORT_HARNESS_H

// What the report builder's tests share.  The unit tests run a writer
// against a memory stream, on result trees read from the fixtures, with the
// markup writer started where a report would have it; unit and end-to-end
// tests alike build the markup they expect from the same cell, row and
// section pieces, so one layout rule is spelt once.

#include "tool_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

struct RodNode;

namespace report_test {

// ---------------------------------------------------------------------------
// Fixtures and captured output

/// The path of tests/fixtures/<dir>/<name>.
std::string fixture_path(const std::string &dir, const std::string &name);

/// A results file read for one test; its tree is released at the end.
struct FixtureTree {
    /// Reads tests/fixtures/<dir>/<name>.
    FixtureTree(const std::string &dir, const std::string &name);
    /// Reads records after the version line, written to dir as t.rod.
    FixtureTree(const TempDir &dir, const std::string &records);
    ~FixtureTree();
    FixtureTree(const FixtureTree &) = delete;
    FixtureTree &operator=(const FixtureTree &) = delete;

    /// The first test named name in any service; null when there is none.
    const RodNode *test(const char *name) const;
    /// The index-th service (from 0); null past the last.
    const RodNode *service(int index) const;
    /// The n-th element (from 0) of the first test of the first service.
    const RodNode *element(int n) const;

    RodNode *root; ///< null when the file could not be read
};

/// A memory stream that collects what a writer writes, released at the end.
struct Capture {
    Capture();
    ~Capture();
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;
    /// Everything written to stream so far.
    std::string text();

    char *data = nullptr;
    size_t size = 0;
    std::FILE *stream;
};

/// What write(stream) writes to a fresh memory stream.
template <typename Write> std::string capture(Write write)
{
    Capture out;
    write(out.stream);
    return out.text();
}

// ---------------------------------------------------------------------------
// The markup writer

/// Starts the markup writer at title level level (unfrozen, as in a
/// report) with the target counter at counter.
void start_writer(int level, long long counter);

/// A test of writers run on a fresh markup writer at level 0 and counter 1,
/// levels moving with nodes; the writer is ended after the test.
class MarkupTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
};

/// A MarkupTest that may set the results' language: it is set back to Ada
/// after the test.
class LanguageMarkupTest : public MarkupTest {
  protected:
    void TearDown() override;
};

// ---------------------------------------------------------------------------
// Expected markup

/// A CELL_TEXT cell of one column, in style unless style is null.
std::string cell(const char *style, const std::string &text);

/// An unstyled CELL_TEXT cell spanning colspan columns ("0": one).
std::string cell_text(const std::string &text, const char *colspan = "0");

/// A CELL holding a TEXT: a value cell of a variable that has a position.
std::string text_cell(const std::string &text);

/// A ROW in style of unstyled CELL_TEXT cells.
std::string row(const std::string &style, const std::vector<std::string> &cells);

/// A four-cell information row: the first style is the row's, the first
/// cell has none of its own.
std::string info_row(const char *a, const std::string &label1, const std::string &value1,
                     const char *b, const std::string &label2, const std::string &value2);

/// A five-column variables table holding one passed variable without
/// position.
std::string one_variable_table(const char *name, const char *init, const char *expected,
                               const char *obtained);

/// The section of a passed test without position, family, time or parts,
/// its node at title level level, its information title numbered counter.
std::string passed_test(const std::string &name, int level, int counter);

/// A link cell of a split file's navigation table.
std::string nav_cell(const std::string &file, const char *label);

/// One row of the list of split tests for the range titled range, with its
/// empty range nodes.
std::string list_row(const std::string &range, int passed, int failed, const std::string &link);

} // namespace report_test

#endif
