// Browser pages through the whole tools: tallyrep --html after each
// results file, and tallyrep-view on reports and graphic results files.

#include "sanitizers.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include <string>
#include <vector>

namespace {

// Runs the real tools in temporary directories and checks the pages they write, the names they
// print or log, and their exit status. The HtmlOption tests run tallyrep with and without --html
// and compare what both leave behind; the ViewTool tests give tallyrep-view sound, malformed and
// missing files through run_view. Relative names are used throughout, resolved against the
// directory each run is started in, so the expected output holds no temporary path. is_page judges
// only whether a page is complete, not what it shows.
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
    // A directory that cannot be opened gives an empty list, which a comparison with expected
    // names then reports.
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(d);
    }
    // readdir returns names in no particular order, so they are sorted to compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

bool is_page(const std::string &path)
{
    const std::string text = read_file(path);
    // The first closing tag must also be the last 8 bytes, the length of "</html>\n", so a page
    // cut short or with text after its end is refused. The check of the 16-byte opening comes
    // first, which keeps size() - 8 from wrapping round on a short file.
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
        "HTM B_1.grx.html\n"
        "HTM index.html\n");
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

TEST(HtmlOption, NamesEachGraphicResultsPageBySeriesAndLinksThemFromTheReportPage)
{
    TempDir dir;
    write_file(dir.file("T.rod"), read_file(fixtures + "/grx/two_services.rod"));
    ASSERT_EQ(run_tool({"-g", "T.rod"}, {}, dir.path()).status, 0);
    const std::vector<std::string> grx = {"T_1.grx", "T_2.grx", "T_3.grx"};
    std::vector<std::string> plain;
    for (const std::string &name : grx)
        plain.push_back(read_file(dir.file(name)));
    ASSERT_EQ(run_tool({"-g", "--html", "T.rod"}, {}, dir.path()).status, 0);

    // Each series of the file, in the order its generation is announced.
    const std::string dash = "\xe2\x80\x94";
    const std::vector<std::string> headings = {"first/abc " + dash + " T_1.grx",
                                               "first/s " + dash + " T_2.grx",
                                               "second/run " + dash + " T_3.grx"};
    const std::string report = read_file(dir.file("T.html"));
    std::size_t after = report.find("<nav class=\"graphics\" aria-label=\"Graphic results\">");
    ASSERT_NE(after, std::string::npos);
    EXPECT_LT(after, report.find("<main"));
    for (std::size_t i = 0; i < grx.size(); ++i) {
        EXPECT_EQ(read_file(dir.file(grx[i])), plain[i]) << grx[i];
        const std::string page = read_file(dir.file(grx[i] + ".html"));
        EXPECT_NE(page.find("<title>" + headings[i] + "</title>"), std::string::npos) << grx[i];
        EXPECT_NE(page.find("<h1>" + headings[i] + "</h1>"), std::string::npos) << grx[i];
        const std::string link = "<a href=\"" + grx[i] + ".html\">" + headings[i] + "</a>";
        after = report.find(link, after);
        EXPECT_NE(after, std::string::npos) << link;
    }

    // Alone, a graphic results file tells no series: its page is named by the file.
    ASSERT_EQ(run_view({"T_1.grx"}, dir.path()).status, 0);
    EXPECT_NE(read_file(dir.file("T_1.grx.html")).find("<h1>T_1.grx</h1>"), std::string::npos);

    // A report of no series links to none.
    write_file(dir.file("x.rod"), read_file(fixtures + "/flow/test_example.rod"));
    ASSERT_EQ(run_tool({"-g", "--html", "x.rod"}, {}, dir.path()).status, 0);
    EXPECT_EQ(read_file(dir.file("x.html")).find("class=\"graphics\""), std::string::npos);
}

/// The "Graphic results" list of a report page, which only the run that
/// wrote the graphic results knows (their series are in neither file).
std::string without_graphics_list(const std::string &page)
{
    const std::string open = "<nav class=\"graphics\" aria-label=\"Graphic results\">";
    const std::size_t at = page.find(open);
    const std::size_t end = page.find("</nav>\n", at);
    if (at == std::string::npos || end == std::string::npos)
        return page;
    return page.substr(0, at) + page.substr(end + 7);
}

/// Every results file under the source tree's tests and examples.
std::vector<std::string> every_results_file()
{
    namespace fs = std::filesystem;
    const std::string source = TALLYREP_SOURCE_DIR;
    std::vector<std::string> files;
    for (const char *under : {"/tests", "/examples"})
        for (const fs::directory_entry &entry : fs::recursive_directory_iterator(source + under))
            if (entry.is_regular_file() && entry.path().extension() == ".rod")
                files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

/// The name of the page of report.
std::string page_of(const std::string &report)
{
    return report.substr(0, report.size() - 4) + ".html";
}

TEST(HtmlOption, WritesTheSamePageAsTallyrepViewOnTheSameReport)
{
    // Header values with what markup must escape, a tab and a line of its own.
    const std::string header = "#Project\nname=calc=1 & <2>\nx<br>y\ncut\there \"q\"\nplain\n";
    struct Options {
        const char *what;
        std::vector<std::string> args;
    } option_sets[] = {
        {"plain", {}},
        {"one test per split file", {"-s1"}},
        {"split", {"-s2"}},
        {"graphic results", {"-g"}},
        {"header file", {"-hhead.txt"}},
    };
    // Serial, and with the tests built into captures on builder threads
    // and the pages on threads of their own.
    const struct Threads {
        const char *what;
        ToolEnv env;
    } thread_sets[] = {
        {"serial", {{"TALLYREP_THREADS", "1"}}},
        {"threaded", {{"TALLYREP_THREADS", "4"}, {"TALLYREP_THREADED_BYTES", "0"}}},
    };
    const std::vector<std::string> results_files = every_results_file();
    ASSERT_GE(results_files.size(), 30U);
    bool graphics_shown = false;
    for (const Options &options : option_sets)
        for (const Threads &threads : thread_sets) {
            const std::string what = std::string(options.what) + ", " + threads.what;
            // Every results file in one run, each under a name of its own.
            TempDir dir;
            std::vector<std::string> args = options.args;
            args.push_back("--html");
            std::map<std::string, std::string> fixture_of;
            for (std::size_t i = 0; i < results_files.size(); ++i) {
                const std::string name = "r" + std::to_string(100 + i);
                write_file(dir.file(name + ".rod"), read_file(results_files[i]));
                fixture_of[name + ".xrd"] = results_files[i];
                args.push_back(name + ".rod");
            }
            write_file(dir.file("head.txt"), header);
            const ToolResult tool = run_tool(args, threads.env, dir.path());
            ASSERT_EQ(tool.status, 0) << what << tool.err;
            std::vector<std::string> reports;
            for (const std::string &name : entries(dir.path()))
                if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xrd") == 0)
                    reports.push_back(name);
            ASSERT_GE(reports.size(), results_files.size()) << what;
            std::vector<std::string> pages;
            for (const std::string &report : reports) {
                const std::string page = dir.file(page_of(report));
                ASSERT_TRUE(is_page(page)) << what << ": " << page;
                pages.push_back(read_file(page));
                ASSERT_EQ(std::remove(page.c_str()), 0);
            }
            const ToolResult view = run_view(reports, dir.path());
            ASSERT_EQ(view.status, 0) << what << view.err;
            for (std::size_t i = 0; i < reports.size(); ++i) {
                const std::string written = read_file(dir.file(page_of(reports[i])));
                const std::string shown = without_graphics_list(pages[i]);
                const std::string report = reports[i].substr(0, 4) + ".xrd";
                const std::string from = fixture_of[report] + " (" + what + "): " + reports[i];
                // Only the report's own page of a run with -g lists graphic results.
                if (shown != pages[i]) {
                    EXPECT_TRUE(report == reports[i] &&
                                options.args == std::vector<std::string>{"-g"})
                        << from;
                    graphics_shown = true;
                }
                // Not EXPECT_EQ on the texts: a page runs to hundreds of kilobytes.
                EXPECT_TRUE(written == shown) << from << " differs";
            }
        }
    EXPECT_TRUE(graphics_shown);
}

/// Runs script with /bin/sh in dir.
ToolResult shell_in(const std::string &script, const std::string &dir)
{
    return run_program({"/bin/sh", "-c", script}, {}, dir);
}

/// The tool, each run ended after ten seconds at most, for the shell.
const std::string limited_tool = std::string("/usr/bin/timeout -s KILL 10 '") + TALLYREP_BIN + "' ";

TEST(HtmlOption, AReportWrittenIntoADeviceGetsNoPageAndNoMessage)
{
    TempDir dir;
    write_file(dir.file("x.rod"), read_file(fixtures + "/flow/test_example.rod"));
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    struct Case {
        const char *what;
        std::string script;
    } cases[] = {
        {"character device", limited_tool + "--html -o/dev/null x.rod"},
        {"FIFO", "cat fifo > got & " + limited_tool + "--html -ofifo x.rod; s=$?; wait; exit $s"},
    };
    for (const Case &c : cases) {
        const ToolResult r = shell_in(c.script, dir.path());
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
    }
    EXPECT_NE(read_file(dir.file("got")).find("<XROD"), std::string::npos);
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"fifo", "got", "x.rod"}));
}

TEST(HtmlOption, AReportThatCannotBePutInPlaceGetsNoPage)
{
    TempDir dir;
    write_file(dir.file("x.rod"), read_file(fixtures + "/flow/test_example.rod"));
    mkdir(dir.file("x.xrd").c_str(), 0755);
    const ToolResult r = run_tool({"--html", "x.rod"}, {}, dir.path());
    EXPECT_NE(r.err.find("x.xrd"), std::string::npos) << r.err;
    // The finished report stays under its temporary name; no page shows it.
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"x.rod", "x.xrd", "x.xrd.tmp"}));
}

TEST(HtmlOption, AResultsFileNameThatIsNotUtf8GetsItsPage)
{
    TempDir dir;
    const std::string base = "r\xE9sultat"; // Latin-1
    write_file(dir.file(base + ".rod"), read_file(fixtures + "/flow/test_example.rod"));
    const ToolResult r = run_tool({"--html", "-lrun.log", base + ".rod"}, {}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(is_page(dir.file(base + ".html")));
    EXPECT_EQ(read_file(dir.file("run.log")), "XRD " + base + ".xrd\nHTM " + base + ".html\n");
}

/// A results file of one service whose first test is named mark_<k>,
/// followed by enough tests that writing a page takes a while.
std::string marked_results(int k)
{
    std::string rod = "KORVA Valdora ROD: 1.1.0\nFX  1 stack.tst\nNS stack\n";
    rod += "NT mark_" + std::to_string(k) + "\nRT CORRECT\n";
    for (int i = 0; i < 300; ++i)
        rod += "NT t_" + std::to_string(i) + "\nRT CORRECT\n";
    return rod;
}

/// The k in mark_<k> of text, or -1 when no mark or several are there.
int mark_of(const std::string &text, int runs)
{
    int found = -1;
    for (int k = 0; k < runs; ++k)
        if (text.find("mark_" + std::to_string(k) + "<") != std::string::npos) {
            if (found >= 0)
                return -1;
            found = k;
        }
    return found;
}

TEST(HtmlOption, RunsWritingOneReportAtOnceEachLeaveAPageOfTheirOwnReport)
{
    TempDir dir;
    constexpr int runs = 4;
    constexpr int rounds = 20;
    std::string script;
    for (int k = 0; k < runs; ++k) {
        write_file(dir.file("r" + std::to_string(k) + ".rod"), marked_results(k));
        script += limited_tool + "--html -osame.xrd r" + std::to_string(k) + ".rod & ";
    }
    script += "wait";
    for (int round = 0; round < rounds; ++round) {
        const ToolResult r = shell_in(script, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        const int report = mark_of(read_file(dir.file("same.xrd")), runs);
        ASSERT_GE(report, 0) << "round " << round;
        ASSERT_EQ(mark_of(read_file(dir.file("same.html")), runs), report) << "round " << round;
    }
}

/// A report that is not well-formed, and where the reader stops: the line,
/// and the column of the first character that gives it away (the name of
/// an end tag that does not match, a value without quotes).
struct Malformed {
    const char *bytes;
    const char *located; ///< "bad.xrd:LINE:COLUMN: "
};

TEST(ViewTool, NamesTheLineAndColumnOfAMalformedReportAndConvertsTheOthers)
{
    const Malformed cases[] = {
        {"<?xml version=\"1.0\"?>\n<XROD><A></B></XROD>\n", "bad.xrd:2:12: "},
        {"<XROD><TEXT>cut short", "bad.xrd:1:22: "},
        {"<XROD>\n<TEXT a=1/></XROD>", "bad.xrd:2:9: "},
        {"", "bad.xrd:1:1: "},
        // More attributes than any element of a report has.
        {"<XROD><TEXT a=\"1\" b=\"2\" c=\"3\" d=\"4\" e=\"5\" f=\"6\">x</TEXT></XROD>",
         "bad.xrd:1:43: "},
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
    const std::string script =
        "mount -t tmpfs -o size=8k tmpfs mnt || exit 99\n"
        "timeout -s KILL 30 '" TALLYREP_VIEW_BIN
        "' -o mnt r.xrd\n"
        "status=$?\nls -A mnt > listing\nexit $status\n";
    const ToolResult r =
        run_program({"/usr/bin/unshare", "-rm", "/bin/sh", "-c", script}, {}, dir.path());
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
    // The bell becomes U+2407, the visible symbol for it, and U+FFFF becomes the replacement
    // character U+FFFD. The escaped &amp; and &lt; must still be escaped in the page, or the
    // report's text would turn into markup.
    EXPECT_NE(page.find("ring\xE2\x90\x87 \xEF\xBF\xBD end &amp; &lt;b&gt;"), std::string::npos);
}

TEST(ViewTool, ListsEachPageOnALineOfItsOwnWhateverItsName)
{
    TempDir dir;
    // A line feed and an escape in a report's name: the list shows them as
    // the log does, one line per page, and the page keeps the real name.
    write_file(dir.file("a\nb\x1b.xrd"), "<XROD><TEXT>x</TEXT></XROD>");
    write_file(dir.file("c.xrd"), "<XROD><TEXT>y</TEXT></XROD>");
    const ToolResult r = run_view({"a\nb\x1b.xrd", "c.xrd"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "a?b?.html\nc.html\nindex.html\n");
    EXPECT_TRUE(is_page(dir.file("a\nb\x1b.html")));
}

TEST(ViewTool, ConvertsAReportWhoseNameIsNotUtf8)
{
    TempDir dir;
    const std::string base = "r\xE9sultat"; // Latin-1
    write_file(dir.file(base + ".xrd"), "<XROD><TEXT>x</TEXT></XROD>");
    const ToolResult r = run_view({base + ".xrd"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, base + ".html\n"); // bytes kept, as the log keeps them
    EXPECT_TRUE(is_page(dir.file(base + ".html")));
}

/// A series of one graphic results file and the axis its chart must show:
/// the value written above the axis when the ticks are offsets from it,
/// and the tick labels from the bottom up.
struct ChartCase {
    const char *what;
    std::vector<const char *> values;
    const char *base; ///< "" when the ticks are the values themselves
    std::vector<std::string> ticks;
};

/// What follows each open in page up to the next end, in order: the texts
/// of the elements whose start tag ends so, or the values of an attribute.
std::vector<std::string> texts_of(const std::string &page, const std::string &open, char end = '<')
{
    std::vector<std::string> texts;
    for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
        at += open.size();
        texts.push_back(page.substr(at, page.find(end, at) - at));
    }
    return texts;
}

/// The values of every attribute name of page.
std::vector<std::string> attributes_of(const std::string &page, const std::string &name)
{
    return texts_of(page, " " + name + "=\"", '"');
}

TEST(ViewTool, ChartsEveryFiniteSeriesOnAReadableAxis)
{
    const ChartCase cases[] = {
        {"ordinary values", {"1", "2", "3"}, "", {"1", "1.5", "2", "2.5", "3"}},
        {"nanosecond clock readings",
         {"1767225600000000100", "1767225600000000200", "1767225600000000300"},
         "+1767225600000000100",
         {"0", "50", "100", "150", "200"}},
        {"negative clock readings",
         {"-1767225600000000300", "-1767225600000000100"},
         "-1767225600000000300",
         {"0", "50", "100", "150", "200"}},
        {"64-bit values near their maximum",
         {"9223372036854775707", "9223372036854775807"},
         "+9223372036854775700",
         {"0", "20", "40", "60", "80", "100", "120"}},
        {"a constant far from zero",
         {"1e17", "1e17"},
         "",
         {"0", "5e+16", "1e+17", "1.5e+17", "2e+17"}},
        {"a constant zero", {"0"}, "", {"-1", "-0.5", "0", "0.5", "1"}},
        {"the whole range of doubles",
         {"-1.7e308", "1.7e308"},
         "",
         {"-2e+308", "-1e+308", "0", "1e+308", "2e+308"}},
    };
    for (const ChartCase &c : cases) {
        TempDir dir;
        std::string grx = "obt_v\n";
        for (const char *value : c.values)
            grx += std::string(value) + "\n";
        write_file(dir.file("r_1.grx"), grx);
        // An axis that never ends fills memory: capped, it fails instead.
        const ToolResult r = run_program(
            {
                "/bin/sh", "-c",
#if defined(TALLYREP_SANITIZER_BUILD)
                    "ulimit -t 20 && exec \"$0\" \"$@\"",
#else
                    "ulimit -t 20 && ulimit -v 1000000 && exec \"$0\" \"$@\"",
#endif
                    TALLYREP_VIEW_BIN, "r_1.grx"
            },
            {}, dir.path());
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        if (r.status != 0)
            continue;
        const std::string page = read_file(dir.file("r_1.grx.html"));
        const std::string base = c.base;
        EXPECT_EQ(texts_of(page, "<text class=\"axis-base\" x=\"60.0\" y=\"10.0\">"),
                  base.empty() ? std::vector<std::string>{} : std::vector<std::string>{base})
            << c.what;
        EXPECT_EQ(texts_of(page, "text-anchor=\"end\">"), c.ticks) << c.what;
        // Every point lies in the plot, and its line is drawn through it.
        const std::vector<std::string> ys = attributes_of(page, "cy");
        EXPECT_EQ(ys.size(), c.values.size()) << c.what;
        for (const std::string &y : ys) {
            const double value = std::stod(y);
            EXPECT_TRUE(value >= 12 && value <= 224) << c.what << ": " << y;
        }
        for (const std::string &d : attributes_of(page, "d"))
            EXPECT_EQ(d.find_first_not_of("MLHV0123456789. "), std::string::npos)
                << c.what << ": " << d;
    }
}

TEST(ViewTool, DrawsTheExpectedRangeAsABandAndMarksEveryObtainedValueOutsideIt)
{
    // v: inside, just above a narrow range, on the edge of a wide one, with
    // no upper bound, below a range of one value.  c: a character whose
    // signed and unsigned readings each lie in their own range.
    TempDir dir;
    write_file(dir.file("r_1.grx"),
               "min_v\tmax_v\tobt_v\tmin_c\tmax_c\tobt_c\tuchar_min_c\tuchar_max_c\t"
               "uchar_obt_c\n"
               "10\t20\t15\t-1\t-1\t-1\t255\t255\t255\n"
               "10\t20\t21\t-1\t-1\t-1\t255\t255\t255\n"
               "0\t100\t100\t-1\t-1\t-1\t255\t255\t255\n"
               "40\tx\t50\t-1\t-1\t-1\t255\t255\t255\n"
               "30\t30\t29\t-1\t-1\t-1\t255\t255\t255\n");
    const ToolResult r = run_view({"r_1.grx"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = read_file(dir.file("r_1.grx.html"));
    const std::size_t c_chart = page.find("<h2>c</h2>");
    ASSERT_NE(c_chart, std::string::npos);
    const std::string v = page.substr(0, c_chart), c = page.substr(c_chart);
    // v's axis runs from 0 to 100: y = 12 + 2.12 * (100 - value), and the
    // five iterations lie at x = 60, 201, 342, 483 and 624.  The band goes
    // along the upper bounds and back along the lower ones, stops where a
    // bound is no number and is a bar 8 wide at an iteration alone.
    EXPECT_EQ(texts_of(v, "data-band=\"expected range\"", '>').size(), 1u);
    EXPECT_EQ(texts_of(v, "stroke-width=\"1\" d=\"", '"'),
              std::vector<std::string>{"M60.00 181.60L201.00 181.60L342.00 12.00L342.00 224.00"
                                       "L201.00 202.80L60.00 202.80L60.00 181.60"
                                       "M620.00 160.40L628.00 160.40L628.00 160.40L620.00 160.40"
                                       "L620.00 160.40"});
    // Marks exactly on the obtained values outside: 21 and 29, not the 100
    // on the edge nor the 50 with no upper bound.
    EXPECT_EQ(attributes_of(v, "data-x"), (std::vector<std::string>{"201.00", "624.00"}));
    EXPECT_EQ(attributes_of(v, "data-y"), (std::vector<std::string>{"179.48", "162.52"}));
    const std::vector<std::string> outside = {
        "obtained, iteration 2: 21, outside the expected range 10 to 20",
        "obtained, iteration 5: 29, outside the expected range 30 to 30"};
    EXPECT_EQ(texts_of(v, "<title>obtained, iteration 2: 21,"),
              std::vector<std::string>{" outside the expected range 10 to 20"});
    EXPECT_EQ(texts_of(v, "<ul class=\"outside\" aria-labelledby=\"outside-1\"><li>", '<'),
              std::vector<std::string>{outside[0]});
    EXPECT_NE(v.find("<li>" + outside[1] + "</li></ul>"), std::string::npos);
    EXPECT_NE(v.find("<p id=\"outside-1\">Outside the expected range:</p>"), std::string::npos);
    EXPECT_NE(v.find("aria-label=\"v over 5 iterations, 2 obtained values outside the expected "
                     "range\""),
              std::string::npos);
    // c: each reading is checked against its own range.
    EXPECT_EQ(texts_of(c, "data-band=\"", '"'),
              (std::vector<std::string>{"expected range", "expected range (unsigned)"}));
    EXPECT_EQ(c.find("class=\"outside\""), std::string::npos);
    EXPECT_NE(c.find("<p class=\"inside\">Every obtained value is inside the expected range.</p>"),
              std::string::npos);
}

TEST(ViewTool, WritesIntoTheOutputDirectoryAndAnswersHelpAndVersion)
{
    TempDir dir;
    // The directory is made beforehand because -o does not create it: the last of the bad calls
    // below names a missing one and fails.
    mkdir(dir.file("pages").c_str(), 0755);
    write_file(dir.file("r.xrd"), "<XROD><TEXT>x</TEXT></XROD>");
    write_file(dir.file("r_1.grx"), "ini_v\tobt_v\n1\t2\n");
    const ToolResult r = run_view({"-o", "pages", "r.xrd", "r_1.grx"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // The printed names include the output directory and come in the order of the arguments.
    EXPECT_EQ(r.out, "pages/r.html\npages/r_1.grx.html\n");
    EXPECT_TRUE(is_page(dir.file("pages/r.html")));
    EXPECT_TRUE(is_page(dir.file("pages/r_1.grx.html")));
    EXPECT_FALSE(file_exists(dir.file("r.html")));

    const ToolResult help = run_view({"--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: tallyrep-view [-o DIR] FILE...\n", 0), 0u);
    const ToolResult version = run_view({"--version"}, dir.path());
    EXPECT_EQ(version.status, 0);
    // Only the start of the line and its final newline are fixed, so a new version number does not
    // break the test.
    EXPECT_EQ(version.out.rfind("tallyrep-view ", 0), 0u);
    EXPECT_EQ(version.out.back(), '\n');
    // An unknown option, no files at all and a missing output directory end with status 2, apart
    // from the 1 that stands for a report that could not be converted.
    for (const std::vector<std::string> &bad :
         {std::vector<std::string>{"--bogus", "r.xrd"}, std::vector<std::string>{},
          std::vector<std::string>{"-o", "no-such-dir", "r.xrd"}}) {
        const ToolResult u = run_view(bad, dir.path());
        EXPECT_EQ(u.status, 2);
        EXPECT_FALSE(u.err.empty());
    }
}

/// The report links of an index page, in the order it lists them.
std::vector<std::string> index_links(const std::string &index)
{
    std::vector<std::string> links;
    const std::string row = "<tr class=\"st-";
    for (std::size_t at = index.find(row); at != std::string::npos; at = index.find(row, at + 1)) {
        const std::size_t href = index.find("href=\"", at) + 6;
        links.push_back(index.substr(href, index.find('"', href) - href));
    }
    return links;
}

TEST(HtmlIndex, ARunOfSeveralResultsFilesListsFailedReportsFirstAndLogsTheIndexLast)
{
    TempDir dir;
    write_file(dir.file("B.rod"), read_file(fixtures + "/grx/series.rod"));
    write_file(dir.file("x.rod"), read_file(fixtures + "/flow/test_example.rod"));
    write_file(dir.file("push.rod"), read_file(fixtures + "/flow/split_push.rod"));
    const ToolResult r =
        run_tool({"--html", "-g", "-lrun.log", "B.rod", "x.rod", "push.rod"}, {}, dir.path());
    EXPECT_EQ(r.err.find("index"), std::string::npos) << r.err;
    const std::string log = read_file(dir.file("run.log"));
    EXPECT_EQ(log.substr(log.size() - 16), "\nHTM index.html\n");
    const std::string index = read_file(dir.file("index.html"));
    EXPECT_TRUE(is_page(dir.file("index.html")));
    // The failed report first, the others in the order of the run.
    EXPECT_EQ(index_links(index), (std::vector<std::string>{"push.html", "B.html", "x.html"}));
    EXPECT_NE(index.find("<a class=\"grx\" href=\"B_1.grx.html\">"), std::string::npos);

    // One results file: no index.
    TempDir one;
    write_file(one.file("x.rod"), read_file(fixtures + "/flow/test_example.rod"));
    EXPECT_EQ(run_tool({"--html", "x.rod"}, {}, one.path()).status, 0);
    EXPECT_FALSE(file_exists(one.file("index.html")));
}

TEST(HtmlIndex, AnIndexTheToolDidNotWriteStays)
{
    TempDir dir;
    write_file(dir.file("B.rod"), read_file(fixtures + "/grx/series.rod"));
    write_file(dir.file("x.rod"), read_file(fixtures + "/flow/test_example.rod"));
    write_file(dir.file("index.html"), "<p>my own index</p>\n");
    const ToolResult r = run_tool({"--html", "-lrun.log", "B.rod", "x.rod"}, {}, dir.path());
    EXPECT_EQ(read_file(dir.file("index.html")), "<p>my own index</p>\n");
    EXPECT_NE(r.err.find("index.html: not written over"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir.file("run.log")).find("HTM index.html"), std::string::npos);
    // An index of ours is written again.
    remove(dir.file("index.html").c_str());
    EXPECT_EQ(run_tool({"--html", "B.rod", "x.rod"}, {}, dir.path()).err, "");
    EXPECT_EQ(run_tool({"--html", "B.rod", "x.rod"}, {}, dir.path()).err, "");
    EXPECT_EQ(index_links(read_file(dir.file("index.html"))),
              (std::vector<std::string>{"B.html", "x.html"}));
}

TEST(ViewIndex, GoesIntoTheOutputDirectoryOrAboveReportsOfSeveralDirectories)
{
    TempDir dir;
    write_file(dir.file("B.rod"), read_file(fixtures + "/grx/series.rod"));
    write_file(dir.file("push.rod"), read_file(fixtures + "/flow/split_push.rod"));
    ASSERT_EQ(run_tool({"-g", "B.rod", "push.rod"}, {}, dir.path()).status, 0);
    mkdir(dir.file("a").c_str(), 0755);
    mkdir(dir.file("a/deep").c_str(), 0755);
    mkdir(dir.file("out").c_str(), 0755);
    ASSERT_EQ(rename(dir.file("push.xrd").c_str(), dir.file("a/deep/push.xrd").c_str()), 0);

    const ToolResult out =
        run_view({"-o", "out", "B.xrd", "B_1.grx", "a/deep/push.xrd"}, dir.path());
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.out, "out/B.html\nout/B_1.grx.html\nout/push.html\nout/index.html\n");
    const std::string in_out = read_file(dir.file("out/index.html"));
    EXPECT_EQ(index_links(in_out), (std::vector<std::string>{"push.html", "B.html"}));
    EXPECT_NE(in_out.find("href=\"B_1.grx.html\""), std::string::npos);

    const ToolResult beside = run_view({"B.xrd", "a/deep/push.xrd"}, dir.path());
    EXPECT_EQ(beside.out, "B.html\na/deep/push.html\nindex.html\n");
    EXPECT_EQ(index_links(read_file(dir.file("index.html"))),
              (std::vector<std::string>{"a/deep/push.html", "B.html"}));

    const ToolResult one = run_view({"-o", "a", "B.xrd"}, dir.path());
    EXPECT_EQ(one.out, "a/B.html\n");
    EXPECT_FALSE(file_exists(dir.file("a/index.html")));
}

} // namespace
