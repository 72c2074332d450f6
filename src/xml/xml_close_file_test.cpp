/*
 * Closes one stream that can take all its bytes and one that cannot, and compares the returned
 * flag and the stderr text with a table of cases. The good file is then reopened to measure its
 * length.
 */
#include "xml/xml_level1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

struct CloseCase {
    const char *path;    ///< where the bytes go
    bool written;        ///< what the close must say
    std::string message; ///< what it must print
};

TEST(CloseFile, TellsWhetherEveryByteWasWritten)
{
    char dir_pattern[] = "/tmp/xml_close_file_test_XXXXXX";
    ASSERT_NE(::mkdtemp(dir_pattern), nullptr);
    const std::string file = std::string(dir_pattern) + "/r.xrd.tmp";
    const CloseCase cases[] = {
        {file.c_str(), true, ""},
        {"/dev/full", false, "xml_level1: Unable to write to file \"/dev/full\".\n"},
    };
    for (const CloseCase &c : cases) {
        // Opening /dev/full succeeds; only writes to it fail, with no space left.
        std::FILE *stream = std::fopen(c.path, "wb");
        ASSERT_NE(stream, nullptr) << c.path;
        // More than one buffer's worth, and a tail left for the flush.
        const std::string bytes(10000, 'x');
        // The count is not checked: a failure here sets the stream's error flag, which
        // xml_close_file must report.
        std::fwrite(bytes.data(), 1, bytes.size(), stream);
        testing::internal::CaptureStderr();
        const bool written = xml_close_file(stream, c.path);
        std::fflush(stderr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.path;
        EXPECT_EQ(written, c.written) << c.path;
    }
    std::FILE *back = std::fopen(file.c_str(), "rb");
    ASSERT_NE(back, nullptr);
    std::fseek(back, 0, SEEK_END);
    EXPECT_EQ(std::ftell(back), 10000L);
    std::fclose(back);
    // The file goes first, since rmdir removes only an empty directory.
    std::remove(file.c_str());
    ::rmdir(dir_pattern);
}

} // namespace
