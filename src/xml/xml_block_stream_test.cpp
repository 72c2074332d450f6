#include "blocks/block_stream.h"

#include "messages/fatal.h"
#include "outfile/outfile.h"
#include "xml/xml_capture.h"
#include "xml/xml_level1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <deque>
#include <linux/magic.h>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

namespace {

class BlockStream : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // mkdtemp writes the real name over the X's in dir, so dir has to be a writable array and
        // file can be built only afterwards.
        ASSERT_NE(::mkdtemp(dir), nullptr);
        file = std::string(dir) + "/r.xrd.tmp";
        xml_init_stack();
    }
    void TearDown() override
    {
        xml_end_module();
        // The file goes first, since rmdir takes only an empty directory. Tests that write to
        // /dev/full never make it, and the failed remove is ignored.
        std::remove(file.c_str());
        ::rmdir(dir);
    }
    std::string contents() const
    {
        std::string bytes;
        // A file that cannot be opened gives an empty string, which then shows as a mismatch in
        // the caller's comparison.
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
    std::FILE *stream = block_stream(std::fopen(file.c_str(), "wb"));
    ASSERT_NE(stream, nullptr);
    ASSERT_NE(block_of(stream), nullptr);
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
    std::FILE *stream = block_stream(std::fopen("/dev/full", "wb"));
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

// A part of a test-like section: a titled node (a generated target) with a
// text long enough to be referred to rather than copied.
void write_long_part(std::FILE *stream, int index)
{
    const std::string name = "part " + std::to_string(index);
    xml_open_node(stream, name.c_str(), "Tests", "ok", nullptr, "method.xpm");
    xml_set_target_prefix(name.c_str());
    xml_write_title(stream, 1, true, {{ITEM_LEVEL, xml_level_text()}, {ITEM_TEXT, name}});
    xml_write_text(stream, nullptr, std::string(600 + index % 7, 'a' + index % 26).c_str());
    xml_close_until(stream, XML_XROD_NODE);
}

// A plain int is enough: the tests drop the owner's hold last, on their own thread, after the
// close.
int releases = 0;

void note_release(void *) { ++releases; }

TEST_F(BlockStream, CapturedPartsAreWrittenFromTheCaptureAndHeldUntilWritten)
{
    // Enough parts for blocks of more pieces than one system call takes.
    const int parts = 3000;
    const auto write_before = [](std::FILE *stream) {
        xml_open_xrod(stream);
        xml_set_level(2);
        xml_freeze_level(false);
        xml_open_section(stream, nullptr, true);
    };
    std::FILE *stream = block_stream(std::fopen(file.c_str(), "wb"));
    ASSERT_NE(stream, nullptr);
    write_before(stream);
    for (int i = 0; i < parts; ++i)
        write_long_part(stream, i);
    xml_close_until(stream, XML_XROD);
    ASSERT_EQ(std::fclose(stream), 0);
    const std::string in_place = contents();
    xml_end_module();

    xml_init_stack();
    releases = 0;
    stream = block_stream(std::fopen(file.c_str(), "wb"));
    ASSERT_NE(stream, nullptr);
    write_before(stream);
    const XmlCaptureStart start = xml_capture_start();
    XmlCapture capture;
    capture.hold.release = note_release;
    capture.hold.count = 1; // the owner's
    // Started as the tool starts its threads: what it made is freed.
    std::thread builder = outfile_start_thread([&] {
        xml_capture_begin(capture, start);
        for (int i = 0; i < parts; ++i) {
            write_long_part(stdout, i);
            xml_capture_part_end();
        }
        xml_capture_end();
        xml_end_module();
    });
    builder.join();
    for (int i = 0; i < parts; ++i)
        xml_write_capture_part(stream, capture, static_cast<std::size_t>(i));
    EXPECT_GT(capture.hold.count.load(), 1) << "the blocks refer to the capture";
    xml_close_until(stream, XML_XROD);
    ASSERT_EQ(std::fclose(stream), 0);
    EXPECT_EQ(contents(), in_place);
    // Every block is written: the owner's hold is the one left.
    EXPECT_EQ(capture.hold.count.load(), 1);
    EXPECT_EQ(releases, 0);
    block_hold_drop(capture.hold);
    EXPECT_EQ(releases, 1);
}

TEST_F(BlockStream, AFailedWriteStillLetsGoOfWhatItReferredTo)
{
    releases = 0;
    BlockHold hold;
    hold.release = note_release;
    hold.count = 1;
    const std::string referred(4000, 'r');
    std::FILE *stream = block_stream(std::fopen("/dev/full", "wb"));
    ASSERT_NE(stream, nullptr);
    BlockFile *blocks = block_of(stream);
    ASSERT_NE(blocks, nullptr);
    for (int i = 0; i < 600; ++i) {
        xml_write_text(stream, nullptr, "own");
        block_refer(blocks, referred.data(), referred.size(), hold);
        block_written(blocks);
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(xml_close_file(stream, "/dev/full"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(hold.count.load(), 1);
    block_hold_drop(hold);
    EXPECT_EQ(releases, 1);
}

TEST_F(BlockStream, ALargeFileKeepsNoSpaceBeyondItsEnd)
{
    std::FILE *stream = block_stream(std::fopen(file.c_str(), "wb"));
    ASSERT_NE(stream, nullptr);
    // Past the size from which space is taken ahead, to an odd length.
    const std::string text(10007, 'e');
    std::string expected;
    for (int i = 0; i < 1500; ++i) {
        xml_write_text(stream, nullptr, text.c_str());
        expected += "<TEXT>" + text + "</TEXT>\n";
    }
    ASSERT_EQ(std::fclose(stream), 0);
    EXPECT_EQ(contents(), expected);
    struct stat status;
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(static_cast<std::size_t>(status.st_size), expected.size());
    struct statfs system;
    ASSERT_EQ(::statfs(file.c_str(), &system), 0);
    if (system.f_type != EXT4_SUPER_MAGIC)
        GTEST_SKIP() << "space is taken ahead on ext4 only";
    // What was taken ahead and not written is given back.
    const long long page = 4096;
    EXPECT_LE(static_cast<long long>(status.st_blocks) * 512,
              (status.st_size + page - 1) / page * page);
}

TEST_F(BlockStream, AFileHoldingBytesIsAppendedToAndNeverCut)
{
    {
        std::FILE *old = std::fopen(file.c_str(), "wb");
        ASSERT_NE(old, nullptr);
        std::fputs("older bytes\n", old);
        std::fclose(old);
    }
    std::FILE *stream = block_stream(std::fopen(file.c_str(), "ab"));
    ASSERT_NE(stream, nullptr);
    const std::string text(5000, 'f');
    std::string expected = "older bytes\n";
    for (int i = 0; i < 2000; ++i) {
        xml_write_text(stream, nullptr, text.c_str());
        expected += "<TEXT>" + text + "</TEXT>\n";
    }
    ASSERT_EQ(std::fclose(stream), 0);
    EXPECT_EQ(contents(), expected);
}

TEST_F(BlockStream, OtherStreamsAreNoBlockStreams)
{
    EXPECT_EQ(block_of(stdout), nullptr);
    EXPECT_EQ(block_of(nullptr), nullptr);
    EXPECT_EQ(block_stream(nullptr), nullptr);
}

using BlockStreamDeathTest = BlockStream;

TEST_F(BlockStreamDeathTest, NoOtherThreadUsesTheStreamsWhileOneIsOpen)
{
    const std::string other = file + ".other";
    // Each from a thread other than the one that opened the stream.
    const std::pair<std::string, std::function<void(std::FILE *)>> calls[] = {
        {"block_of", [](std::FILE *stream) { block_of(stream); }},
        {"block_stream",
         [&other](std::FILE *) { block_stream(std::fopen(other.c_str(), "wb")); }},
        {"block_stream close", [](std::FILE *stream) { std::fclose(stream); }},
        {"block_set_idle_work", [](std::FILE *) { block_set_idle_work(nullptr, nullptr); }},
    };
    for (const auto &call : calls)
        EXPECT_EXIT(
            {
                std::FILE *stream = block_stream(std::fopen(file.c_str(), "wb"));
                std::thread([&] { call.second(stream); }).join();
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(INTERNAL_EXIT_STATUS),
            "INTERNAL ERROR: " + call.first + " called off the thread that owns its state\n")
            << call.first;
    std::remove(other.c_str());
}

/// Seconds a test process of lane threads is given before its alarm
/// ends it: a stream whose lane has no thread never closes.
constexpr unsigned lanes_deadline = 20;

TEST_F(BlockStreamDeathTest, LaneThreadsStartOnceAndServeEveryStreamAfterAndAForkedChild)
{
    // Several blocks of bytes that tell where they are.
    std::string text;
    for (int i = 0; text.size() < 3 * BLOCK_FILL_SIZE; ++i)
        text += std::to_string(i) + ' ';
    // In a process of its own, ended by the alarm if it hangs: a file, a
    // second one after it, then one in a child forked while the lanes
    // wait.  Each exit status bit is a fault: 1 bytes unlike those
    // written, 2 a thread started for the second file, 4 none for the
    // first, 8 the child's file.
    EXPECT_EXIT(
        {
            alarm(lanes_deadline);
            int faults = 0;
            const auto write = [&] {
                const int before = outfile_threads_left;
                std::FILE *stream = block_stream(std::fopen(file.c_str(), "wb"));
                for (std::size_t at = 0; at < text.size(); at += 4096)
                    std::fwrite(text.data() + at, 1, std::min<std::size_t>(4096, text.size() - at),
                                stream);
                if (std::fclose(stream) != 0 || contents() != text)
                    faults |= 1;
                return before - outfile_threads_left;
            };
            outfile_threads_left = 100;
            block_set_threads(true);
            if (write() < 1)
                faults |= 4;
            if (write() != 0)
                faults |= 2;
#if defined(__SANITIZE_THREAD__)
            // The thread sanitizer cannot start threads in a child forked
            // from a process that has some.
            std::_Exit(faults);
#endif
            const pid_t child = fork();
            if (child == 0) {
                alarm(lanes_deadline);
                faults = 0;
                std::_Exit(write() >= 1 && faults == 0 ? 0 : 1);
            }
            int status = 0;
            if (waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
                WEXITSTATUS(status) != 0)
                faults |= 8;
            std::remove(file.c_str());
            ::rmdir(dir);
            std::_Exit(faults);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

namespace {

/// A block stream on /dev/full, written in place, in file.
void open_full(OutfileHandle &file)
{
    ASSERT_TRUE(file.open_output("/dev/full"));
    file.wrap(block_stream(file.stream()));
    ASSERT_NE(block_of(file.stream()), nullptr);
}

TEST_F(BlockStream, LaterCloseSpeaksBeforeTheNextDiagnostic)
{
    OutfileHandle file;
    open_full(file);
    const std::string text(4000, 'c');
    for (int i = 0; i < 100; ++i)
        xml_write_text(file.stream(), nullptr, text.c_str());
    testing::internal::CaptureStderr();
    xml_close_file_later(file, "/dev/full");
    EXPECT_TRUE(file.holds_file()) << "the close waits";
    xml_error_hook(XML_ERROR_OPEN, "next.xrd", "test");
    std::fflush(stderr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "xml_level1: Unable to write to file \"/dev/full\".\n"
              "xml_level1: Unable to open file \"next.xrd\".\n");
    EXPECT_FALSE(file.holds_file()) << "the file that failed is discarded";
    // Nothing is left waiting.
    testing::internal::CaptureStderr();
    xml_settle_closes();
    std::fflush(stderr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(BlockStream, FourClosesWaitAndSettleOldestFirst)
{
    const std::vector<std::string> names = {"first", "second", "third", "fourth", "fifth"};
    std::deque<OutfileHandle> files(names.size());
    const auto discarded = [&files] {
        std::vector<bool> gone;
        for (const OutfileHandle &file : files)
            gone.push_back(!file.holds_file());
        return gone;
    };
    testing::internal::CaptureStderr();
    for (std::size_t i = 0; i < names.size(); ++i) {
        open_full(files[i]);
        xml_write_text(files[i].stream(), nullptr, std::string(4000, 'd').c_str());
        xml_close_file_later(files[i], names[i].c_str());
    }
    // A fifth close waiting settles the first.
    EXPECT_EQ(discarded(), (std::vector<bool>{true, false, false, false, false}));
    xml_settle_closes();
    std::fflush(stderr);
    EXPECT_EQ(discarded(), std::vector<bool>(names.size(), true));
    std::string expected;
    for (const std::string &name : names)
        expected += "xml_level1: Unable to write to file \"" + name + "\".\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
}

} // namespace
