// The report hook: counts of the result tree under the key of the report
// file name, and silence when recording is off.

#include "rod/rod.h"
#include "tpm_test_support.h"
#include "tpm/tpm.h"

#include <gtest/gtest.h>

namespace {

using tpm_test::capture_stderr;
using tpm_test::EnvGuard;

/// A tree of one service with two passed tests and one failed one.
struct Tree {
    TempDir dir;
    RodNode *root = nullptr;
    Tree()
    {
        write_file(dir.file("calc.rod"),
                   "KORVA Valdora ROD: 1.1.0\nMO calc\nNS compute\n"
                   "NT t1\nRT CORRECT\nNT t2\nRT INCORRECT\nNT t3\n");
        root = rod_read_file(dir.file("calc.rod").c_str());
    }
    ~Tree() { rod_free(root); }
};

TEST(RecordReport, RecordsPassedAndFailedUnderTheReportKey)
{
    Tree tree;
    ASSERT_NE(tree.root, nullptr);
    TempDir db;
    EnvGuard env({{"KORVA_TPM_ROOT", db.path()}, {"KORVA_TPM_USER", std::string("tester")}});
    const std::string err = capture_stderr([&] { tpm_record_report("abcd", tree.root); });
    EXPECT_EQ(err, "");
    const std::vector<std::uint32_t> data =
        tpm_test::read_words(read_file(db.file("UnitTesting.tester.2.tpm")));
    ASSERT_EQ(data.size(), 6u);
    EXPECT_EQ(std::vector<std::uint32_t>(data.begin() + 1, data.end()),
              (std::vector<std::uint32_t>{0x2b28292eu, 2, 2, 1, 1}));
    EXPECT_EQ(read_file(db.file("UnitTesting.tester.2.idx")), tpm_test::words({0x2b28292eu, 0}));
}

TEST(RecordReport, UnsetRootTouchesNothingAndSaysNothing)
{
    Tree tree;
    ASSERT_NE(tree.root, nullptr);
    EnvGuard env({{"KORVA_TPM_ROOT", std::nullopt}});
    const std::string err = capture_stderr([&] { tpm_record_report("abcd", tree.root); });
    // Recording itself would complain about the unset root.
    EXPECT_EQ(err, "");
}

} // namespace
