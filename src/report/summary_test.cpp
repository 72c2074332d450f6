#include "report/summary.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

/// Runs the test body in a fresh directory and goes back afterwards.
class InDirectory : public ::testing::Test {
  protected:
    void SetUp() override
    {
        char previous[PATH_MAX];
        ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
        previous_ = previous;
        char pattern[] = "/tmp/summary_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        char resolved[PATH_MAX];
        ASSERT_NE(::realpath(pattern, resolved), nullptr);
        dir_ = resolved;
        ASSERT_EQ(::chdir(dir_.c_str()), 0);
    }
    void TearDown() override
    {
        ASSERT_EQ(::chdir(previous_.c_str()), 0);
        ::rmdir(dir_.c_str());
    }
    std::string previous_;
    std::string dir_;
};

struct PathCase {
    const char *name;
    std::string expected; ///< "@" stands for the current directory
};

TEST_F(InDirectory, ReportFilePathTable)
{
    const PathCase cases[] = {
        {"r.xrd", "@/r.xrd"},
        {"./r.xrd", "@/r.xrd"},
        {"sub/r.xrd", "@/sub/r.xrd"},
        {"/abs/out/r.xrd", "/abs/out/r.xrd"},
        {"D:\\out\\r.xrd", "D:\\out\\r.xrd"},
        {"D:r", "D:r"},
        {"D:", "@/D:"},
        // The second byte decides: here it is the tail of a two-byte letter.
        {"\xc3\xa9:r.xrd", "@/\xc3\xa9:r.xrd"},
        {".\\r.xrd", "@/.\\r.xrd"},
        {"../r.xrd", "@/../r.xrd"},
    };
    for (const PathCase &c : cases) {
        std::string expected = c.expected;
        if (expected[0] == '@')
            expected = dir_ + expected.substr(1);
        EXPECT_EQ(xrd_report_file_path(c.name).toStdString(), expected) << c.name;
    }
}

TEST_F(InDirectory, ReportFilePathWithoutCurrentDirectoryIsEmpty)
{
    ASSERT_EQ(::rmdir(dir_.c_str()), 0);
    EXPECT_EQ(xrd_report_file_path("r.xrd").toStdString(), "");
    // Names that need no directory are still shown.
    EXPECT_EQ(xrd_report_file_path("/abs/r.xrd").toStdString(), "/abs/r.xrd");
}

} // namespace
