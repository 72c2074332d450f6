// Browser pages through the whole tools: tallyrep --html after each
// results file, and tallyrep-view on reports and graphic results files.

#include "tool_run.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

const std::string fixtures = TALLYREP_FIXTURES;

ToolResult run_view(const std::vector<std::string> &args, const std::string &cwd)
{
    std::vector<std::string> argv{TALLYREP_VIEW_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, {}, cwd);
}

/// The names in a directory, sorted, without "." and "..".
std::vector<std::string> entries(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool is_page(const std::string &path)
{
    const std::string text = read_file(path);
    return text.rfind("<!DOCTYPE html>\n", 0) == 0 && text.find("</html>\n") == text.size() - 8;
}

/// The files a run with -g -s2 writes for split_push.rod and B.rod (split
/// too, and one graphic results series).
const std::vector<std::string> run_files = {
    "split_push.xrd", "split_push_push_0.xrd", "split_push_push_1.xrd", "split_push_push_2.xrd",
    "B.xrd",          "B_calc_0.xrd",          "B_calc_1.xrd",          "B_calc_2.xrd",
    "B_1.grx",
};

TEST(HtmlOption, LeavesEveryFileAndMessageAsWithoutItAndLogsEachPage)
{
    TempDir dir;
    write_file(dir.file("split_push.rod"), read_file(fixtures + "/flow/split_push.rod"));
    write_file(dir.file("B.rod"), read_file(fixtures + "/grx/series.rod"));
    const ToolResult plain =
        run_tool({"-g", "-s2", "-lplain.log", "split_push.rod", "B.rod"}, {}, dir.path());
    std::vector<std::string> bytes;
    for (const std::string &name : run_files)
        bytes.push_back(read_file(dir.file(name)));
    const ToolResult html = run_tool(
        {"--html", "-g", "-s2", "-lhtml.log", "split_push.rod", "--html", "B.rod"}, {}, dir.path());

    EXPECT_EQ(html.status, plain.status);
    EXPECT_EQ(html.err, plain.err);
    EXPECT_EQ(html.out, plain.out);
    for (std::size_t i = 0; i < run_files.size(); ++i)
        EXPECT_EQ(read_file(dir.file(run_files[i])), bytes[i]) << run_files[i];
    EXPECT_FALSE(file_exists(dir.file("plain.html")));
    EXPECT_EQ(
        read_file(dir.file("html.log")),
        "XRD split_push.xrd\n"
        "DUM ./split_push_push_0.xrd\nDUM ./split_push_push_1.xrd\nDUM ./split_push_push_2.xrd\n"
        "HTM split_push.html\n"
        "HTM ./split_push_push_0.html\nHTM ./split_push_push_1.html\nHTM ./split_push_push_2.html\n"
        "XRD B.xrd\n"
        "DUM ./B_calc_0.xrd\nDUM ./B_calc_1.xrd\nDUM ./B_calc_2.xrd\n"
        "GRX B_1.grx\n"
        "HTM B.html\n"
        "HTM ./B_calc_0.html\nHTM ./B_calc_1.html\nHTM ./B_calc_2.html\n"
        "HTM B_1.grx.html\n");
    for (std::string page : run_files) {
        page = page.substr(0, page.size() - 4) + (page.back() == 'x' ? ".grx.html" : ".html");
        EXPECT_TRUE(is_page(dir.file(page))) << page;
    }
}

TEST(HtmlOption, WithoutItNoPageIsWritten)
{
    TempDir dir;
    write_file(dir.file("B.rod"), read_file(fixtures + "/grx/series.rod"));
    const ToolResult r = run_tool({"-g", "B.rod"}, {}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(file_exists(dir.file("B.xrd")));
    EXPECT_FALSE(file_exists(dir.file("B.html")));
    EXPECT_FALSE(file_exists(dir.file("B_1.grx.html")));
}

/// A report that is not well-formed, and where the reader stops: the line,
/// and the column just after the text that gave it away.
struct Malformed {
    const char *bytes;
    const char *located; ///< "bad.xrd:LINE:COLUMN: "
};

TEST(ViewTool, NamesTheLineAndColumnOfAMalformedReportAndConvertsTheOthers)
{
    const Malformed cases[] = {
        {"<?xml version=\"1.0\"?>\n<XROD><A></B></XROD>\n", "bad.xrd:2:14: "},
        {"<XROD><TEXT>cut short", "bad.xrd:1:22: "},
        {"<XROD>\n<TEXT a=1/></XROD>", "bad.xrd:2:10: "},
        {"", "bad.xrd:1:1: "},
    };
    for (const Malformed &c : cases) {
        TempDir dir;
        write_file(dir.file("bad.xrd"), c.bytes);
        write_file(dir.file("good.xrd"), "<XROD><TEXT>fine</TEXT></XROD>\n");
        const ToolResult r = run_view({"bad.xrd", "missing.xrd", "good.xrd"}, dir.path());
        EXPECT_EQ(r.status, 1) << c.bytes;
        const std::string prefix = std::string("tallyrep-view: ") + c.located;
        EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
        const std::size_t first_line = r.err.find('\n');
        ASSERT_NE(first_line, std::string::npos);
        EXPECT_GT(first_line, prefix.size()) << "a message follows the position";
        EXPECT_EQ(r.err.substr(first_line + 1, 36), "tallyrep-view: missing.xrd: No such ");
        EXPECT_EQ(r.out, "good.html\n");
        EXPECT_TRUE(is_page(dir.file("good.html")));
        // Nothing is left of the page that could not be written.
        EXPECT_EQ(entries(dir.path()),
                  (std::vector<std::string>{"bad.xrd", "good.html", "good.xrd"}));
    }
}

TEST(ViewTool, APageTheDiskHasNoRoomForIsToldWithTheCauseAndLeavesNothing)
{
    TempDir dir;
    const std::string mnt = dir.file("mnt");
    ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
    write_file(dir.file("r.xrd"), "<XROD><TEXT>fine</TEXT></XROD>\n");
    // The page's style sheet and script alone need more than the disk has.
    const std::string script = "mount -t tmpfs -o size=8k tmpfs mnt || exit 99\n"
                               "timeout -s KILL 30 '" TALLYREP_VIEW_BIN "' -o mnt r.xrd\n"
                               "status=$?\nls -A mnt > listing\nexit $status\n";
    const ToolResult r = run_program({"/usr/bin/unshare", "-rm", "/bin/sh", "-c", script}, {},
                                     dir.path());
    if (r.status == 99)
        GTEST_SKIP() << "no private tmpfs here: " << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tallyrep-view: cannot write mnt/r.html: No space left on device\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(dir.file("listing")), "");
}

TEST(ViewTool, ShowsBytesThatXmlRefusesInsteadOfFailing)
{
    TempDir dir;
    // A bell character and U+FFFF, which a report may carry from a results
    // file, though XML allows neither.
    write_file(dir.file("odd.xrd"),
               "<XROD><TEXT>ring\x07 \xEF\xBF\xBF end &amp; &lt;b&gt;</TEXT></XROD>\n");
    const ToolResult r = run_view({"odd.xrd"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string page = read_file(dir.file("odd.html"));
    EXPECT_NE(page.find("ring\xE2\x90\x87 \xEF\xBF\xBD end &amp; &lt;b&gt;"), std::string::npos);
}

TEST(ViewTool, WritesIntoTheOutputDirectoryAndAnswersHelpAndVersion)
{
    TempDir dir;
    mkdir(dir.file("pages").c_str(), 0755);
    write_file(dir.file("r.xrd"), "<XROD><TEXT>x</TEXT></XROD>");
    write_file(dir.file("r_1.grx"), "ini_v\tobt_v\n1\t2\n");
    const ToolResult r = run_view({"-o", "pages", "r.xrd", "r_1.grx"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "pages/r.html\npages/r_1.grx.html\n");
    EXPECT_TRUE(is_page(dir.file("pages/r.html")));
    EXPECT_TRUE(is_page(dir.file("pages/r_1.grx.html")));
    EXPECT_FALSE(file_exists(dir.file("r.html")));

    const ToolResult help = run_view({"--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: tallyrep-view [-o DIR] FILE...\n", 0), 0u);
    const ToolResult version = run_view({"--version"}, dir.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("tallyrep-view ", 0), 0u);
    EXPECT_EQ(version.out.back(), '\n');
    for (const std::vector<std::string> &bad :
         {std::vector<std::string>{"--bogus", "r.xrd"}, std::vector<std::string>{},
          std::vector<std::string>{"-o", "no-such-dir", "r.xrd"}}) {
        const ToolResult u = run_view(bad, dir.path());
        EXPECT_EQ(u.status, 2);
        EXPECT_FALSE(u.err.empty());
    }
}

} // namespace
