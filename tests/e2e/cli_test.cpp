// The command line as a user meets it: banner, usage, option diagnostics,
// exit statuses and the installation check.

#include "tool_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Opens with a newline, so the banner accounts for two newlines: the one ahead of the title and
// the one ending it.
const std::string kBanner = "\nTolvex C and Ada Test Report Generator 8.2.0.1.070.020\n";

TEST(CommandLine, NoArgumentsPrintsBannerAndUsage)
{
    const ToolResult r = run_tool({});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(r.err.rfind(kBanner, 0), 0u) << r.err;
    // The tool names itself by the path it was started with, so the expected line is built from
    // TALLYREP_BIN. It is compared with the tail of stderr, which leaves the wording of the
    // rights-holder line unchecked.
    const std::string usage = std::string("Usage: (") + TALLYREP_BIN +
                              ") [-o<outfile>] [-h<headerfile>] [-l<logfile>] [-g] "
                              "[-s<test/service>] filename.rod\n";
    // Without this stop a shorter stderr would make the unsigned subtraction below wrap, and
    // substr would throw instead of reporting a failure.
    ASSERT_GE(r.err.size(), usage.size());
    EXPECT_EQ(r.err.substr(r.err.size() - usage.size()), usage);
    // Banner, rights-holder line, usage: nothing else.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 4);
}

TEST(CommandLine, TolvexDirUnsetOrEmptyIsFatal)
{
    const std::string fatal = "Fatal Error: please setup TOLVEXDIR environment variable.\n";
    // nullopt stands for a variable that is not set at all, "" for one set to nothing; both must
    // end alike. The option -g is accepted elsewhere with status 0, so status 7 comes from the
    // environment alone.
    for (const ToolEnv &env : {ToolEnv{{"TOLVEXDIR", std::nullopt}}, ToolEnv{{"TOLVEXDIR", ""}}}) {
        const ToolResult r = run_tool({"-g"}, env);
        EXPECT_EQ(r.status, 7);
        EXPECT_EQ(r.err, fatal);
        EXPECT_EQ(r.out, "");
    }
}

TEST(CommandLine, MissingLocaleDirectoryWarnsAndGoesOn)
{
    TempDir dir;
    // The bad -s0 is there to give a second message: its presence after the warning shows that the
    // run went on. Status 255 belongs to the option, since the warning by itself leaves 0.
    const ToolResult r = run_tool({"-s0"}, {{"TOLVEXDIR", dir.path()}});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Warning: directory doesn't exist '" + dir.path() +
                         "/lib/locale'\n0: bad value for the option \"-s\".\n");
}

TEST(CommandLine, LocalePathThatIsAFileWarnsAndGoesOn)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("lib").c_str(), 0755), 0);
    write_file(dir.file("lib/locale"), "");
    // lib/locale exists here, but as a plain file, so it must be reported like a missing
    // directory. The option message stays English despite LANG, as no catalogue can be loaded from
    // there.
    const ToolResult r = run_tool({"-s0"}, {{"TOLVEXDIR", dir.path()}, {"LANG", "fr_FR.UTF-8"}});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Warning: directory doesn't exist '" + dir.path() +
                         "/lib/locale'\n0: bad value for the option \"-s\".\n");
}

TEST(CommandLine, TrailingSeparatorIsKept)
{
    TempDir dir;
    // The expected path has a double slash: "/lib/locale" is added to the value as given, without
    // normalising it.
    const ToolResult r = run_tool({"-g"}, {{"TOLVEXDIR", dir.path() + "/"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Warning: directory doesn't exist '" + dir.path() + "//lib/locale'\n");
}

// One run of the tool: err is the whole of stderr, not a part of it, and stdout must be empty in
// every case.
struct OptionCase {
    std::vector<std::string> args;
    int status;
    std::string err;
};

TEST(CommandLine, OptionTable)
{
    TempDir dir;
    write_file(dir.file("empty.h"), "");
    // Neither "missing" nor "nodir" is created, so opening a file below them fails for reading and
    // for writing alike.
    const std::string missing = dir.file("missing/head.txt");
    const std::string unwritable = dir.file("nodir/run.log");
    // A refused -s value is echoed as typed: a bare -s leaves nothing before the colon, and "%1"
    // or "%2x" must come through unchanged even though they look like message placeholders. Zero
    // is refused, while -3 and a number after a blank are accepted. No row names a results file,
    // so status 0 speaks for the options alone.
    const std::vector<OptionCase> cases = {
        {{"-s0"}, 255, "0: bad value for the option \"-s\".\n"},
        {{"-s"}, 255, ": bad value for the option \"-s\".\n"},
        {{"-sx"}, 255, "x: bad value for the option \"-s\".\n"},
        {{"-s%1"}, 255, "%1: bad value for the option \"-s\".\n"},
        {{"-s%2x"}, 255, "%2x: bad value for the option \"-s\".\n"},
        {{"-s-3"}, 0, ""},
        {{"-s 12"}, 0, ""},
        {{"-gfoo"}, 0, ""},
        {{"-x"}, 0, ""},
        {{"-"}, 0, ""},
        {{"-o"}, 0, ""},
        {{"-h" + dir.file("empty.h")}, 0, ""},
        {{"-h" + missing}, 255, "qlmxrd: Unable to open file \"" + missing + "\".\n"},
        {{"-l" + unwritable}, 255, "qlmxrd: Unable to open file \"" + unwritable + "\".\n"},
        // The first bad option stops the pass.
        {{"-sx", "-s0"}, 255, "x: bad value for the option \"-s\".\n"},
        {{"-g", "-s0", "-h" + missing}, 255, "0: bad value for the option \"-s\".\n"},
    };
    // Failures are labelled with args[0], so each row needs at least one argument.
    for (const OptionCase &c : cases) {
        const ToolResult r = run_tool(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
        EXPECT_EQ(r.out, "") << c.args[0];
    }
}

TEST(CommandLine, LogOptionCreatesTheLog)
{
    TempDir dir;
    const ToolResult r = run_tool({"-l" + dir.file("run.log")});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(file_exists(dir.file("run.log")));
}

TEST(CommandLine, BadOptionAfterResultsFileStopsBeforeReading)
{
    TempDir dir;
    // The results file comes first and does not exist, yet only the option is complained about:
    // all options are checked before any results file is opened.
    const ToolResult r = run_tool({dir.file("missing.rod"), "-s0"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "0: bad value for the option \"-s\".\n");
    EXPECT_FALSE(file_exists(dir.file("missing.xrd")));
}

TEST(Translation, FrenchCatalogueTranslatesMessages)
{
    // The language changes the text only; the status is the same 255 as in English.
    const ToolResult r = run_tool({"-s0"}, {{"LANG", "fr_FR.UTF-8"}});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "0 : mauvaise valeur pour l'option « -s ».\n");

    TempDir dir;
    const std::string missing = dir.file("missing/head.txt");
    const ToolResult h = run_tool({"-h" + missing}, {{"LANG", "fr_FR.UTF-8"}});
    EXPECT_EQ(h.status, 255);
    EXPECT_EQ(h.err, "qlmxrd : impossible d'ouvrir le fichier « " + missing + " ».\n");
}

TEST(Translation, FrenchBannerAndUsage)
{
    const ToolResult r = run_tool({}, {{"LANG", "fr_FR.UTF-8"}});
    EXPECT_EQ(r.status, 255);
    const std::string banner = "\nTolvex Générateur de rapports de test C et Ada 8.2.0.1.070.020\n";
    EXPECT_EQ(r.err.rfind(banner, 0), 0u) << r.err;
    // Option letters stay as they are in the translation; only the words around them and the names
    // in angle brackets change.
    const std::string usage = std::string("Utilisation : (") + TALLYREP_BIN +
                              ") [-o<fichier_sortie>] [-h<fichier_entete>] [-l<fichier_journal>] "
                              "[-g] [-s<tests/service>] fichier.rod\n";
    ASSERT_GE(r.err.size(), usage.size());
    EXPECT_EQ(r.err.substr(r.err.size() - usage.size()), usage);
}

struct CatalogueCase {
    std::string file; ///< name given to the French catalogue in lib/locale
    std::string lang;
    bool french;
};

TEST(Translation, CatalogueNamesFoundByPrefixAndLocale)
{
    // One real catalogue is copied under every name in the table, so the rows differ only in file
    // name and LANG, never in content.
    const std::string catalogue =
        read_file(std::string(TALLYREP_STAGE_DIR) + "/lib/locale/tallyrep_fr.qm");
    // With an empty catalogue the rows that expect English would pass without proving anything.
    ASSERT_FALSE(catalogue.empty());
    // A catalogue named for the language alone serves every country: tallyrep_fr.qm works for
    // fr_FR and fr_CA. One named for a country serves just that one, so tallyrep_fr_FR.qm is not
    // used for fr_CA. Of the prefixes tried, "other" is the one not looked for.
    const std::vector<CatalogueCase> cases = {
        {"tallyrep_fr.qm", "fr_FR.UTF-8", true},
        {"tallyrep_fr.qm", "fr_CA.UTF-8", true},
        {"tallyrep_fr_FR.qm", "fr_FR.UTF-8", true},
        {"gauger_fr.qm", "fr_FR.UTF-8", true},
        {"common_fr.qm", "fr_FR.UTF-8", true},
        {"tallyrep_fr_FR.qm", "fr_CA.UTF-8", false},
        {"tallyrep_de.qm", "fr_FR.UTF-8", false},
        {"other_fr.qm", "fr_FR.UTF-8", false},
        {"tallyrep_fr.qm", "C", false},
    };
    for (const CatalogueCase &c : cases) {
        // Each row needs a directory of its own: a tallyrep_fr.qm left from the first row would
        // turn the later fr_CA row, which expects English, French.
        TempDir dir;
        ASSERT_EQ(mkdir(dir.file("lib").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(dir.file("lib/locale").c_str(), 0755), 0);
        write_file(dir.file("lib/locale/" + c.file), catalogue);
        const ToolResult r = run_tool({"-s0"}, {{"TOLVEXDIR", dir.path()}, {"LANG", c.lang}});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, c.french ? "0 : mauvaise valeur pour l'option « -s ».\n"
                                  : "0: bad value for the option \"-s\".\n")
            << c.file << " " << c.lang;
    }
}

TEST(Translation, UnreadableCatalogueIsSkippedSilently)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("lib").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("lib/locale").c_str(), 0755), 0);
    // The name is one that fr_FR would pick, so the content is the only reason for falling back to
    // English. As the directory exists, no warning comes either.
    write_file(dir.file("lib/locale/tallyrep_fr.qm"), "not a catalogue");
    const ToolResult r = run_tool({"-s0"}, {{"TOLVEXDIR", dir.path()}, {"LANG", "fr_FR.UTF-8"}});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "0: bad value for the option \"-s\".\n");
}

TEST(Translation, MissingCatalogueIsSkippedSilently)
{
    // No TOLVEXDIR is given here, so the harness's own setting applies; its locale directory gives
    // no warning, and the lack of German messages passes unmentioned.
    const ToolResult r = run_tool({"-s0"}, {{"LANG", "de_DE.UTF-8"}});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "0: bad value for the option \"-s\".\n");
}

} // namespace
