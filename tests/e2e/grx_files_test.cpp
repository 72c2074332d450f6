// Graphic results files as the tool writes them with -g: one file per
// test series of every results file, the messages and the log lines.

#include "tool_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace {

// Each test runs the tool in a fresh Workspace and compares the graphic files, byte for byte, with
// the constants below. The run's working directory is the Workspace, so messages and log lines
// carry relative names. The cases are a run with -g, a run without it, and a series file whose
// name is blocked.
const std::string fixtures = TALLYREP_FIXTURES "/grx/";

const std::string two_services_1 = "obt_v\n1\n2\n";
const std::string two_services_2 = "ini_w\n3\n";
const std::string two_services_3 = "min_u\tmax_u\n4\t4\n";
// Rows may be shorter than the header: the first row fills all 14 columns, the second stops after
// 5 and the last is empty. The bytes C3 A9 are UTF-8 for an accented e and must pass through
// unchanged.
const std::string series_1 =
    "ini_x\tmin_x\tmax_x\tobt_x\tini_flag\tmin_flag\tmax_flag\tobt_flag\t"
    "obt_c\tuchar_obt_c\tini_t\tuchar_ini_t\tini_\xC3\xA9t\xC3\xA9\tini_level\n"
    "1\t0\t10\t5\t5\t31\t31\t1\t-1\t255\t126\t126\t-7\t12.5\n"
    "2\t7\t7\t8\t3\n"
    "\n";

std::string generated(const std::string &file, const std::string &section)
{
    return "(tallyrep) Generation of graphic results \"" + file + "\" for " + section + ".\n";
}

/// A temporary directory holding sub/a.rod (two services, three series)
/// and B.ROD (one series).
struct Workspace {
    TempDir dir;
    Workspace()
    {
        mkdir(dir.file("sub").c_str(), 0755);
        write_file(dir.file("sub/a.rod"), read_file(fixtures + "two_services.rod"));
        write_file(dir.file("B.ROD"), read_file(fixtures + "series.rod"));
    }
};

TEST(GrxFiles, EachResultsFileGetsItsSeriesNumberedFromOne)
{
    Workspace w;
    const ToolResult r = run_tool({"-g", "sub/a.rod", "-lrun.log", "B.ROD"}, {}, w.dir.path());
    EXPECT_EQ(r.status, 0);
    // Numbers run on across the services of one results file, so second/run gets 3, and start
    // again at 1 for B.ROD.
    EXPECT_EQ(r.err, generated("sub/a_1.grx", "first/abc") + generated("sub/a_2.grx", "first/s") +
                         generated("sub/a_3.grx", "second/run") +
                         generated("B_1.grx", "calc/init"));
    EXPECT_EQ(read_file(w.dir.file("sub/a_1.grx")), two_services_1);
    EXPECT_EQ(read_file(w.dir.file("sub/a_2.grx")), two_services_2);
    EXPECT_EQ(read_file(w.dir.file("sub/a_3.grx")), two_services_3);
    EXPECT_EQ(read_file(w.dir.file("B_1.grx")), series_1);
    EXPECT_FALSE(file_exists(w.dir.file("B_2.grx")));
    EXPECT_EQ(read_file(w.dir.file("run.log")),
              "XRD sub/a.xrd\nGRX sub/a_1.grx\nGRX sub/a_2.grx\nGRX sub/a_3.grx\n"
              "XRD B.xrd\nGRX B_1.grx\n");
}

TEST(GrxFiles, NoneWithoutTheOption)
{
    Workspace w;
    const ToolResult r = run_tool({"sub/a.rod", "B.ROD"}, {}, w.dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(file_exists(w.dir.file("B.xrd")));
    EXPECT_FALSE(file_exists(w.dir.file("sub/a_1.grx")));
    EXPECT_FALSE(file_exists(w.dir.file("B_1.grx")));
}

TEST(GrxFiles, FileThatCannotBeCreatedStopsThatResultsFileOnly)
{
    Workspace w;
    // A directory already holds the second series' name, so no regular file can be put there,
    // whatever user runs the test.
    mkdir(w.dir.file("sub/a_2.grx").c_str(), 0755);
    const ToolResult r =
        run_tool({"-g", "sub/a.rod", "B.ROD"}, {{"LANG", "fr_FR.UTF-8"}}, w.dir.path());
    // A graphic file that fails does not change the exit status.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "(tallyrep) G\xC3\xA9n\xC3\xA9ration des r\xC3\xA9sultats graphiques "
              "\"sub/a_1.grx\" pour first/abc.\n"
              "(qlmgrx) Erreur : impossible d'ouvrir le fichier sub/a_2.grx.\n"
              "(tallyrep) G\xC3\xA9n\xC3\xA9ration des r\xC3\xA9sultats graphiques "
              "\"B_1.grx\" pour calc/init.\n");
    EXPECT_EQ(read_file(w.dir.file("sub/a_1.grx")), two_services_1);
    // The third series is not tried after the second fails, while B.ROD is still handled.
    EXPECT_FALSE(file_exists(w.dir.file("sub/a_3.grx")));
    EXPECT_EQ(read_file(w.dir.file("B_1.grx")), series_1);
}

} // namespace
