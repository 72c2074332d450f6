// Temporary files: the first name is "<final>.tmp", a live writer's file is
// left alone and the next free name taken, an abandoned one is reused, and
// files committed together are renamed into place (most recent first) or
// removed; a run killed between two renames of a set leaves the whole set
// to go in place with the next commit into its directory.

#include "outfile/outfile.h"

#include "tool_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include <algorithm>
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

/// The files of one report in commit order, the page last: two split
/// files, the report that links to them and its page.
const char *const report_set[] = {"r_2.xrd", "r_1.xrd", "r.xrd", "r.xrd.html"};

/// Writes the set of report_set into dir, each file holding its name after
/// tag, and commits it.
bool commit_report_set(const TempDir &dir, const std::string &tag)
{
    OutfileSet together;
    OutfileHandle page;
    for (const char *name : {"r.xrd", "r_1.xrd", "r_2.xrd", "r.xrd.html"}) {
        OutfileHandle file;
        if (!file.create(dir.file(name).c_str()))
            return false;
        std::fputs((tag + name).c_str(), file.stream());
        if (!file.close())
            return false;
        if (std::string(name) == "r.xrd.html")
            together.add_after(std::move(file), dir.file("r.xrd"));
        else
            together.add(std::move(file));
    }
    return together.commit(nullptr);
}

/// Names in dir other than report_set's and other.grx.
std::vector<std::string> others_in(const TempDir &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (std::find(std::begin(report_set), std::end(report_set), name) == std::end(report_set) &&
            name != "other.grx")
            names.push_back(name);
    }
    return names;
}

/// Renames the killed run makes before it is killed.
int renames_before_kill = 0;

TEST(OutfileCommit, ARunKilledBetweenRenamesLeavesItsSetToGoInPlaceWhole)
{
    for (int renames = 1; renames < 4; ++renames)
        for (const bool next_is_set : {false, true}) {
            SCOPED_TRACE("killed after " + std::to_string(renames) + " renames, next commit " +
                         (next_is_set ? "a set" : "one file"));
            TempDir dir;
            ASSERT_TRUE(commit_report_set(dir, "old "));
            const pid_t child = fork();
            if (child == 0) {
                renames_before_kill = renames;
                outfile_rename_hook = [](const char *) {
                    if (--renames_before_kill == 0)
                        raise(SIGKILL);
                };
                commit_report_set(dir, "new ");
                std::_Exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

            // A run starting now does not take the killed run's files
            // for abandoned ones.
            OutfileHandle started;
            ASSERT_TRUE(started.create(dir.file("r_1.xrd").c_str()));
            ASSERT_TRUE(started.close());
            if (next_is_set) {
                ASSERT_TRUE(commit_report_set(dir, "next "));
            } else {
                OutfileHandle other;
                ASSERT_TRUE(other.create(dir.file("other.grx").c_str()));
                ASSERT_TRUE(other.close());
                ASSERT_TRUE(other.commit());
            }
            started.discard();
            const std::string tag = next_is_set ? "next " : "new ";
            for (const char *name : report_set)
                EXPECT_EQ(read_file(dir.file(name)), tag + name);
            EXPECT_EQ(others_in(dir), std::vector<std::string>{});
        }
}

TEST(OutfileCommit, AJournalThatIsNotWholeOrNotTheRunsMovesNothing)
{
    const std::string header = "tallyrep commit journal 1\n";
    const std::string journal = ".tallyrep-commit." + std::to_string(geteuid());
    // What the journal holds, for renames of r_1.xrd.tmp (which a killed
    // run left) and of keep.xrd.tmp into keep.xrd.
    const struct {
        const char *what;
        std::string text;
    } cases[] = {
        {"no rename written yet", header},
        {"cut short", header + "Fr_1.xrd.tmp" + std::string(1, '\0') + "r_1.xrd"},
        {"a rename no commit makes", header + "Fkeep.xrd.tmp" + std::string(1, '\0') + "other.grx" +
                                         std::string(1, '\0') + "@INODE" + std::string(1, '\0') +
                                         "E"},
        {"another file at the temporary name", header + "Fr_1.xrd.tmp" + std::string(1, '\0') +
                                                   "r_1.xrd" + std::string(1, '\0') + "1" +
                                                   std::string(1, '\0') + "E"},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.what);
        TempDir dir;
        ASSERT_TRUE(commit_report_set(dir, "old "));
        write_file(dir.file("r_1.xrd.tmp"), "killed");
        write_file(dir.file("keep.xrd.tmp"), "kept");
        struct stat st;
        ASSERT_EQ(stat(dir.file("keep.xrd.tmp").c_str(), &st), 0);
        std::string text = test.text;
        if (const std::size_t at = text.find("@INODE"); at != std::string::npos)
            text.replace(at, 6, std::to_string(st.st_ino));
        write_file(dir.file(journal), text);
        OutfileHandle other;
        ASSERT_TRUE(other.create(dir.file("other.grx").c_str()));
        ASSERT_TRUE(other.close());
        ASSERT_TRUE(other.commit());
        EXPECT_EQ(read_file(dir.file("r_1.xrd")), "old r_1.xrd");
        EXPECT_EQ(read_file(dir.file("r_1.xrd.tmp")), "killed");
        EXPECT_EQ(read_file(dir.file("keep.xrd.tmp")), "kept");
        EXPECT_FALSE(file_exists(dir.file(journal)));
    }

    // A link at the journal's name is never followed: the set goes in
    // place without a journal, the file it leads to untouched.
    TempDir dir, elsewhere;
    write_file(elsewhere.file("target"), "target");
    ASSERT_EQ(symlink(elsewhere.file("target").c_str(), dir.file(journal).c_str()), 0);
    ASSERT_TRUE(commit_report_set(dir, "new "));
    for (const char *name : report_set)
        EXPECT_EQ(read_file(dir.file(name)), std::string("new ") + name);
    EXPECT_EQ(read_file(elsewhere.file("target")), "target");
    struct stat st;
    EXPECT_EQ(lstat(dir.file(journal).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

} // namespace
