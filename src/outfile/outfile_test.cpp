// Temporary files: the first name is "<final>.tmp", a live writer's file is
// left alone and the next free name taken, an abandoned one is reused, and
// pending files are renamed into place (most recent first) or removed.

#include "outfile/outfile.h"

#include "tool_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

TEST(OutfileTemporary, LiveFilesAreLeftAloneAndAbandonedOnesReused)
{
    TempDir dir;
    const std::string final_name = dir.file("r.xrd");
    // A live writer holds r.xrd.tmp; a killed one left r.xrd.tmp.1.
    write_file(final_name + ".tmp", "live");
    const int live = open((final_name + ".tmp").c_str(), O_RDONLY);
    ASSERT_EQ(flock(live, LOCK_EX), 0);
    write_file(final_name + ".tmp.1", "abandoned");

    std::string temporary;
    std::FILE *stream = outfile_create_temporary(final_name.c_str(), &temporary);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(temporary, final_name + ".tmp.1");
    EXPECT_EQ(read_file(final_name + ".tmp"), "live");
    std::string second;
    std::FILE *other = outfile_create_temporary(dir.file("s.xrd").c_str(), &second);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(second, dir.file("s.xrd.tmp"));
    std::fputs("report", stream);
    std::fputs("split", other);
    ASSERT_EQ(std::fclose(stream), 0);
    ASSERT_EQ(std::fclose(other), 0);

    static std::vector<std::string> failed;
    EXPECT_TRUE(outfile_commit_pending([](const std::string &name) { failed.push_back(name); }));
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(read_file(final_name), "report");
    EXPECT_EQ(read_file(dir.file("s.xrd")), "split");
    EXPECT_FALSE(file_exists(final_name + ".tmp.1"));
    close(live);
}

TEST(OutfileTemporary, HeldBackFilesGoOnTheirOwn)
{
    TempDir dir;
    const auto make = [&](const char *name, const char *bytes) {
        std::string temporary;
        std::FILE *stream = outfile_create_temporary(dir.file(name).c_str(), &temporary);
        ASSERT_NE(stream, nullptr);
        std::fputs(bytes, stream);
        ASSERT_EQ(std::fclose(stream), 0);
    };
    make("r_1.grx", "one");
    outfile_hold_back(dir.file("r_1.grx").c_str());
    make("r_2.grx", "two");
    outfile_hold_back(dir.file("r_2.grx").c_str());
    make("r.xrd", "report");
    make("r_s_0.xrd", "split");
    // The report and its split file are put in place, the held ones stay.
    EXPECT_TRUE(outfile_commit_pending(nullptr));
    EXPECT_EQ(read_file(dir.file("r.xrd")), "report");
    EXPECT_EQ(read_file(dir.file("r_s_0.xrd")), "split");
    EXPECT_FALSE(file_exists(dir.file("r_1.grx")));
    // Nor does a discarded report take them with it.
    make("q.xrd", "failed");
    outfile_discard_pending();
    EXPECT_FALSE(file_exists(dir.file("q.xrd.tmp")));
    EXPECT_TRUE(file_exists(dir.file("r_1.grx.tmp")));
    // Each goes in its own turn.
    EXPECT_TRUE(outfile_commit(dir.file("r_1.grx").c_str()));
    EXPECT_EQ(read_file(dir.file("r_1.grx")), "one");
    EXPECT_TRUE(file_exists(dir.file("r_2.grx.tmp")));
    outfile_discard(dir.file("r_2.grx").c_str());
    EXPECT_FALSE(file_exists(dir.file("r_2.grx.tmp")));
    EXPECT_FALSE(file_exists(dir.file("r_2.grx")));
    EXPECT_FALSE(outfile_commit(dir.file("r_2.grx").c_str()));
}

TEST(OutfileTemporary, DiscardedFilesGoAndFailuresAreNamed)
{
    TempDir dir;
    write_file(dir.file("old.xrd"), "older");
    std::string temporary;
    std::FILE *stream = outfile_create_temporary(dir.file("old.xrd").c_str(), &temporary);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(std::fclose(stream), 0);
    outfile_discard(dir.file("old.xrd").c_str());
    EXPECT_FALSE(file_exists(temporary));
    EXPECT_EQ(read_file(dir.file("old.xrd")), "older");

    // A rename over a directory fails: the file keeps its temporary name.
    ASSERT_EQ(mkdir(dir.file("taken.xrd").c_str(), 0755), 0);
    write_file(dir.file("taken.xrd/inside"), "");
    stream = outfile_create_temporary(dir.file("taken.xrd").c_str(), &temporary);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(std::fclose(stream), 0);
    static std::vector<std::string> failed;
    EXPECT_FALSE(outfile_commit_pending([](const std::string &name) { failed.push_back(name); }));
    EXPECT_EQ(failed, std::vector<std::string>{dir.file("taken.xrd")});
    EXPECT_TRUE(file_exists(dir.file("taken.xrd.tmp")));

    // A directory that cannot hold the file: the first name is given.
    stream = outfile_create_temporary(dir.file("none/r.xrd").c_str(), &temporary);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(temporary, dir.file("none/r.xrd.tmp"));
}

} // namespace
