// Temporary files: the first name is "<final>.tmp", a live writer's file is
// left alone and the next free name taken, an abandoned one is reused, and
// files committed together are renamed into place (most recent first) or
// removed.

#include "outfile/outfile.h"

#include "tool_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <utility>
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

    OutfileHandle report, split;
    ASSERT_TRUE(report.create(final_name.c_str()));
    EXPECT_EQ(report.written_name(), final_name + ".tmp.1");
    EXPECT_EQ(report.final_name(), final_name);
    EXPECT_EQ(read_file(final_name + ".tmp"), "live");
    ASSERT_TRUE(split.create(dir.file("s.xrd").c_str()));
    EXPECT_EQ(split.written_name(), dir.file("s.xrd.tmp"));
    std::fputs("report", report.stream());
    std::fputs("split", split.stream());
    ASSERT_TRUE(report.close());
    ASSERT_TRUE(split.close());

    static std::vector<std::string> failed;
    OutfileSet together;
    together.add(std::move(report));
    together.add(std::move(split));
    EXPECT_TRUE(together.commit([](const std::string &name) { failed.push_back(name); }));
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(read_file(final_name), "report");
    EXPECT_EQ(read_file(dir.file("s.xrd")), "split");
    EXPECT_FALSE(file_exists(final_name + ".tmp.1"));
    close(live);
}

TEST(OutfileTemporary, FilesKeptByAHandleGoOnTheirOwn)
{
    TempDir dir;
    const auto made = [&](OutfileHandle &file, const char *name, const char *bytes) {
        ASSERT_TRUE(file.create(dir.file(name).c_str()));
        EXPECT_EQ(file.written_name(), dir.file(name) + ".tmp");
        std::fputs(bytes, file.stream());
        ASSERT_TRUE(file.close());
        EXPECT_EQ(file.stream(), nullptr);
    };
    OutfileHandle first, second;
    made(first, "r_1.grx", "one");
    made(second, "r_2.grx", "two");
    {
        OutfileSet together;
        for (const char *name : {"r.xrd", "r_s_0.xrd"}) {
            OutfileHandle file;
            made(file, name, name);
            together.add(std::move(file));
        }
        // The report and its split file are put in place, the others stay.
        EXPECT_TRUE(together.commit(nullptr));
    }
    EXPECT_EQ(read_file(dir.file("r.xrd")), "r.xrd");
    EXPECT_EQ(read_file(dir.file("r_s_0.xrd")), "r_s_0.xrd");
    EXPECT_FALSE(file_exists(dir.file("r_1.grx")));
    // Nor does a discarded report take them with it.
    {
        OutfileSet failed;
        OutfileHandle file;
        made(file, "q.xrd", "failed");
        failed.add(std::move(file));
    }
    EXPECT_FALSE(file_exists(dir.file("q.xrd.tmp")));
    EXPECT_TRUE(file_exists(dir.file("r_1.grx.tmp")));
    // Each goes in its own turn.
    EXPECT_TRUE(first.commit());
    EXPECT_EQ(read_file(dir.file("r_1.grx")), "one");
    EXPECT_TRUE(file_exists(dir.file("r_2.grx.tmp")));
    second.discard();
    EXPECT_FALSE(file_exists(dir.file("r_2.grx.tmp")));
    EXPECT_FALSE(file_exists(dir.file("r_2.grx")));
    EXPECT_FALSE(second.commit());
    EXPECT_FALSE(first.commit());
    // One destroyed before its commit takes its file with it, a moved-from
    // one nothing; one assigned to gives up the file it held.
    {
        OutfileHandle dropped;
        made(dropped, "gone.grx", "gone");
        const OutfileHandle moved(std::move(dropped));
        EXPECT_TRUE(file_exists(dir.file("gone.grx.tmp")));
    }
    EXPECT_FALSE(file_exists(dir.file("gone.grx.tmp")));
    EXPECT_FALSE(file_exists(dir.file("gone.grx")));
    OutfileHandle replaced, kept;
    made(replaced, "old.grx", "old");
    made(kept, "kept.grx", "kept");
    replaced = std::move(kept);
    EXPECT_FALSE(file_exists(dir.file("old.grx.tmp")));
    EXPECT_TRUE(replaced.commit());
    EXPECT_FALSE(kept.commit());
    EXPECT_EQ(read_file(dir.file("kept.grx")), "kept");
}

TEST(OutfileHandle, CloseKeepsTheErrorAndPagesGoAfterTheirSource)
{
    // A device is written in place: nothing to rename, and a full one
    // fails at the close with its errno kept.
    OutfileHandle full;
    ASSERT_TRUE(full.open_output("/dev/full"));
    EXPECT_EQ(full.written_name(), "/dev/full");
    std::fputs("bytes", full.stream());
    EXPECT_FALSE(full.close());
    EXPECT_EQ(full.error(), ENOSPC);
    EXPECT_FALSE(full.close());
    EXPECT_TRUE(full.commit());

    // A page added after its source goes after it, and with it when the
    // source cannot be put in place.
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("taken.xrd").c_str(), 0755), 0);
    write_file(dir.file("taken.xrd/inside"), "");
    OutfileSet together;
    for (const char *source : {"r.xrd", "taken.xrd"}) {
        OutfileHandle file;
        ASSERT_TRUE(file.create(dir.file(source).c_str()));
        ASSERT_TRUE(file.close());
        together.add(std::move(file));
        OutfileHandle page;
        ASSERT_TRUE(page.create((dir.file(source) + ".html").c_str()));
        const int back = page.read_back();
        EXPECT_GE(back, 0);
        close(back);
        ASSERT_TRUE(page.close());
        together.add_after(std::move(page), dir.file(source));
        EXPECT_FALSE(page.commit()) << "the handle let go of it";
    }
    EXPECT_FALSE(together.commit(nullptr));
    EXPECT_TRUE(file_exists(dir.file("r.xrd.html")));
    EXPECT_FALSE(file_exists(dir.file("taken.xrd.html")));
    EXPECT_FALSE(file_exists(dir.file("taken.xrd.html.tmp")));
}

TEST(OutfileTemporary, DiscardedFilesGoAndFailuresAreNamed)
{
    TempDir dir;
    write_file(dir.file("old.xrd"), "older");
    OutfileHandle old;
    ASSERT_TRUE(old.create(dir.file("old.xrd").c_str()));
    ASSERT_TRUE(old.close());
    old.discard();
    EXPECT_FALSE(file_exists(old.written_name()));
    EXPECT_EQ(read_file(dir.file("old.xrd")), "older");

    // A rename over a directory fails: the file keeps its temporary name.
    // A file discarded meanwhile is passed over, with nothing said.
    ASSERT_EQ(mkdir(dir.file("taken.xrd").c_str(), 0755), 0);
    write_file(dir.file("taken.xrd/inside"), "");
    OutfileSet together;
    for (const char *name : {"taken.xrd", "gone.xrd"}) {
        OutfileHandle file;
        ASSERT_TRUE(file.create(dir.file(name).c_str()));
        ASSERT_TRUE(file.close());
        together.add(std::move(file));
    }
    together[1].discard();
    static std::vector<std::string> failed;
    EXPECT_FALSE(together.commit([](const std::string &name) { failed.push_back(name); }));
    EXPECT_EQ(failed, std::vector<std::string>{dir.file("taken.xrd")});
    EXPECT_TRUE(file_exists(dir.file("taken.xrd.tmp")));
    EXPECT_FALSE(file_exists(dir.file("gone.xrd")));

    // A directory that cannot hold the file: the first name is given.
    OutfileHandle none;
    EXPECT_FALSE(none.create(dir.file("none/r.xrd").c_str()));
    EXPECT_EQ(none.stream(), nullptr);
    EXPECT_EQ(none.written_name(), dir.file("none/r.xrd.tmp"));
}

} // namespace
