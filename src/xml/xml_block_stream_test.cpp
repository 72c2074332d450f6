#include "xml/xml_block_stream.h"

#include "xml/xml_level1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class BlockStream : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_NE(::mkdtemp(dir), nullptr);
        file = std::string(dir) + "/r.xrd.tmp";
        xml_init_stack();
    }
    void TearDown() override
    {
        xml_end_module();
        std::remove(file.c_str());
        ::rmdir(dir);
    }
    std::string contents() const
    {
        std::string bytes;
        if (std::FILE *back = std::fopen(file.c_str(), "rb")) {
            char buffer[65536];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, back)) > 0)
                bytes.append(buffer, n);
            std::fclose(back);
        }
        return bytes;
    }
    char dir[40] = "/tmp/xml_block_stream_test_XXXXXX";
    std::string file;
};

TEST_F(BlockStream, MarkupAndStdioWritesReachTheFileInOrder)
{
    std::FILE *stream = xml_block_stream(std::fopen(file.c_str(), "wb"));
    ASSERT_NE(stream, nullptr);
    ASSERT_NE(xml_block_of(stream), nullptr);
    std::string expected;
    // Enough for several blocks, so that the writer thread hands on some
    // while the rest are still being made.
    const std::string text(1000, 'a');
    for (int i = 0; i < 3000; ++i) {
        xml_write_text(stream, nullptr, text.c_str());
        expected += "<TEXT>" + text + "</TEXT>\n";
        if (i % 700 == 0) {
            std::fprintf(stream, "[%d]", i);
            expected += "[" + std::to_string(i) + "]";
        }
    }
    EXPECT_EQ(std::fclose(stream), 0);
    EXPECT_EQ(contents(), expected);
}

TEST_F(BlockStream, CheckedCloseSeesAFailedWrite)
{
    std::FILE *stream = xml_block_stream(std::fopen("/dev/full", "wb"));
    ASSERT_NE(stream, nullptr);
    const std::string text(4000, 'b');
    for (int i = 0; i < 600; ++i)
        xml_write_text(stream, nullptr, text.c_str());
    testing::internal::CaptureStderr();
    const bool written = xml_close_file(stream, "/dev/full");
    std::fflush(stderr);
    EXPECT_FALSE(written);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "xml_level1: Unable to write to file \"/dev/full\".\n");
}

TEST_F(BlockStream, OtherStreamsAreNoBlockStreams)
{
    EXPECT_EQ(xml_block_of(stdout), nullptr);
    EXPECT_EQ(xml_block_of(nullptr), nullptr);
    EXPECT_EQ(xml_block_stream(nullptr), nullptr);
}

} // namespace

namespace {

std::vector<std::string> failed_closes;

void note_failed_close(const char *file_name) { failed_closes.push_back(file_name); }

TEST_F(BlockStream, LaterCloseSpeaksBeforeTheNextDiagnostic)
{
    failed_closes.clear();
    std::FILE *stream = xml_block_stream(std::fopen("/dev/full", "wb"));
    ASSERT_NE(stream, nullptr);
    const std::string text(4000, 'c');
    for (int i = 0; i < 100; ++i)
        xml_write_text(stream, nullptr, text.c_str());
    testing::internal::CaptureStderr();
    xml_close_file_later(stream, "/dev/full", note_failed_close);
    xml_error_hook(XML_ERROR_OPEN, "next.xrd", "test");
    std::fflush(stderr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "xml_level1: Unable to write to file \"/dev/full\".\n"
              "xml_level1: Unable to open file \"next.xrd\".\n");
    EXPECT_EQ(failed_closes, std::vector<std::string>{"/dev/full"});
    // Nothing is left waiting.
    testing::internal::CaptureStderr();
    xml_settle_closes();
    std::fflush(stderr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
