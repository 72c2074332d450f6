// What a user meets at the terminal and after installing: --help and
// --version, the manual page, the README's usage, the bash completions, and
// the Debian package installed into a scratch root.

#include "sanitizers.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the built programs, man, bash, lintian and dpkg as child processes and checks their exit
// status and exact text. Small helpers cut that output into lines, option names, manual tags and
// versions, which the tests compare across sources: the options that --help prints are looked up
// in the rendered manual and the README, and the version in the package's control file is held
// against what each installed program and page shows. The package tests each build their own
// package from an already built tree into a scratch directory, and the longer one installs it and
// then works only with the installed copies.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the newline, so "a\n" and "a" both give one line, while empty text gives no
    // lines at all. Callers that take front() or back() therefore need output that is not empty.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Plain substring search. Callers anchor a match by putting "\n" before or after the text, and a
// match with a leading "\n" cannot be on the very first line.
bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

/// The options that --help lists: the first word of each line of its
/// option list ("-o<outfile>", "--junit=FILE", ...).
std::vector<std::string> help_options(const std::string &help)
{
    std::vector<std::string> options;
    // rfind with position 0 matches only at the line's start. For "  -g   text" the next space is
    // at 4, so substr(2, 2) gives "-g"; with no space the length is still huge and substr stops at
    // the line's end.
    for (const std::string &line : lines_of(help))
        if (line.rfind("  -", 0) == 0)
            options.push_back(line.substr(2, line.find(' ', 2) - 2));
    return options;
}

/// The manual page as man shows it.
std::string rendered_manual(const std::string &page)
{
    // A fixed MANWIDTH keeps line breaks and indentation the same on any terminal; the tests match
    // text together with its leading spaces and newlines.
    const ToolResult r = run_program({"/usr/bin/man", "-l", page}, {{"MANWIDTH", "100"}});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

/// An option as the manual's tag line writes it: the placeholder's angle
/// brackets go ("-o<outfile>" is tagged "-ooutfile").
std::string manual_tag(std::string option)
{
    // std::remove only moves the kept characters forward and returns the new end, so erase has to
    // cut off the rest. "-o<outfile>" becomes "-ooutfile>" here and "-ooutfile" after the next
    // line; "--junit=FILE" passes unchanged.
    option.erase(std::remove(option.begin(), option.end(), '<'), option.end());
    option.erase(std::remove(option.begin(), option.end(), '>'), option.end());
    return option;
}

const std::string manual_page = std::string(TALLYREP_SOURCE_DIR) + "/man/tallyrep.1";

TEST(Help, UsageOptionsEnvironmentStatusesAndManual)
{
    // Help needs no installation: it is there before TOLVEXDIR is checked.
    const ToolResult r = run_tool({"--help", "stack.rod"}, {{"TOLVEXDIR", std::nullopt}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = lines_of(r.out);
    // Stops the test here, since front() and back() below are undefined on an empty vector.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind("Usage: tallyrep [-o<outfile>]", 0), 0u) << lines.front();
    EXPECT_EQ(lines.back(), "Manual: man tallyrep (tallyrep(1))");
    // The vectors must agree in order as well as content, so a new option has to be added here at
    // the place where --help lists it.
    EXPECT_EQ(help_options(r.out),
              (std::vector<std::string>{"-o<outfile>", "-h<headerfile>", "-l<logfile>", "-g",
                                        "-s<n>", "--junit", "--junit=FILE", "--summary",
                                        "--fail-if-failed", "--html", "--history", "--history=FILE",
                                        "--jobs=N", "--help", "--version"}));
    // The two spaces before and the one after make each name a whole entry at the start of a line.
    // In the status loop below, this keeps "2" from being satisfied by "255".
    for (const char *item :
         {"TOLVEXDIR", "KORVA_TPM_ROOT", "KORVA_TPM_USER", "PLOM_STUDIO_HEADER_FILE", "LANG",
          "TALLYREP_THREADS", "TALLYREP_HISTORY", "TALLYREP_JOBS"})
        EXPECT_TRUE(contains(r.out, std::string("\n  ") + item + " ")) << item;
    for (const char *status : {"0", "1", "2", "7", "9", "255"})
        EXPECT_TRUE(contains(r.out, std::string("\n  ") + status + " ")) << status;
    // --help wins over the results file named beside it: no report is written to the current
    // directory.
    EXPECT_FALSE(file_exists("stack.xrd"));

    // Under a French locale the help is French; the options stay as typed.
    const ToolResult french = run_tool({"--help"}, {{"LANG", "fr_FR.UTF-8"}});
    // French sets a space before the colon, so this prefix cannot match the English help.
    EXPECT_EQ(french.out.rfind("Usage : tallyrep [-o<outfile>]", 0), 0u) << french.out;
    EXPECT_TRUE(contains(french.out, "\nCodes de retour :\n")) << french.out;
    EXPECT_EQ(help_options(french.out), help_options(r.out));
}

TEST(Help, EveryOptionIsInTheManualAndTheReadme)
{
    const std::string help = run_tool({"--help"}).out;
    const std::string manual = rendered_manual(manual_page);
    const std::string readme = read_file(std::string(TALLYREP_SOURCE_DIR) + "/README.md");
    const std::vector<std::string> options = help_options(help);
    // Without a lower bound, an empty option list would let the loop below pass without checking
    // anything.
    ASSERT_GE(options.size(), 12u);
    for (const std::string &option : options) {
        // man puts a short tag on the same line as its description and a longer one on a line of
        // its own, hence the two endings. Either ending also closes the name, so "--junit=FILE"
        // does not count as an entry for "--junit".
        EXPECT_TRUE(contains(manual, "\n       " + manual_tag(option) + "\n") ||
                    contains(manual, "\n       " + manual_tag(option) + " "))
            << option << " has no entry in the manual";
        // The README keeps the angle brackets, so the option is looked up as --help prints it, and
        // the backticks mark where it ends.
        EXPECT_TRUE(contains(readme, "`" + option + "`")) << option << " is not in the README";
    }
}

TEST(Manual, SectionsAsManShowsThem)
{
    const std::string manual = rendered_manual(manual_page);
    EXPECT_TRUE(contains(manual, "tallyrep - C and Ada test report generator"));
    for (const char *section :
         {"SYNOPSIS", "OPTIONS", "ENVIRONMENT", "FILES", "EXIT STATUS", "EXAMPLES"})
        EXPECT_TRUE(contains(manual, std::string("\n") + section + "\n")) << section;
    // The last two items depend on the rendered layout: the first spans two lines and includes
    // man's own indentation, and the second must not be wrapped at the width that rendered_manual
    // sets.
    for (const char *item :
         {"KORVA_TPM_USER", "PLOM_STUDIO_HEADER_FILE", "TALLYREP_THREADS", "name_n.grx", "name.xrd",
          "reports:\n             junit: results/*.junit.xml",
          "run: tallyrep --junit=results/junit.xml --summary --fail-if-failed"})
        EXPECT_TRUE(contains(manual, item)) << item;
}

TEST(Version, NameVersionAndCatalogueLanguages)
{
    const ToolResult r = run_tool({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "tallyrep 8.2.0.1.070.020 (Tolvex C and Ada Test Report Generator)\n"
              "catalogues: fr (" TALLYREP_STAGE_DIR "/lib/locale)\n");
    // An existing directory without catalogues and an unset variable must give different last
    // lines; std::nullopt stands for the unset case.
    TempDir empty;
    EXPECT_EQ(lines_of(run_tool({"--version"}, {{"TOLVEXDIR", empty.path()}}).out).back(),
              "catalogues: none (" + empty.path() + "/lib/locale)");
    EXPECT_EQ(lines_of(run_tool({"--version"}, {{"TOLVEXDIR", std::nullopt}}).out).back(),
              "catalogues: none (TOLVEXDIR is not set)");
    // The page generator is of the same release.
    EXPECT_EQ(run_program({TALLYREP_VIEW_BIN, "--version"}).out, "tallyrep-view 8.2.0.1.070.020\n");
}

TEST(Completion, OptionsResultsFilesAndOptionFiles)
{
    TempDir dir;
    // The upper-case extensions check that matching ignores case: b.ROD must be offered as a
    // results file and r.GRX as a report.
    for (const char *name : {"a.rod", "b.ROD", "c.txt", "out.xrd", "a.xml", "r.GRX"})
        write_file(dir.file(name), "");
    run_program({"/bin/mkdir", dir.file("sub")});
    // complete FUNCTION WORD...: the words as bash hands them over (it
    // breaks "--junit=o" into "--junit", "=", "o"), the last one completed;
    // prints the words and the sorted replies.
    const std::string script =
        "source '" TALLYREP_SOURCE_DIR "/completion/tallyrep'\n"
        "source '" TALLYREP_SOURCE_DIR "/completion/tallyrep-view'\n"
        "source '" TALLYREP_SOURCE_DIR "/completion/tallyrep-diff'\n"
        "complete_words() {\n"
        "  local f=$1; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); $f\n"
        "  printf '[%s]' \"${*:2}\"; printf ' %s' $(printf '%s\\n' \"${COMPREPLY[@]}\" | sort); "
        "echo\n"
        "}\n"
        "complete_words _tallyrep tallyrep ''\n"
        "complete_words _tallyrep tallyrep --j\n"
        "complete_words _tallyrep tallyrep --f\n"
        "complete_words _tallyrep tallyrep -oo\n"
        "complete_words _tallyrep tallyrep -oa\n"
        "complete_words _tallyrep tallyrep -la\n"
        "complete_words _tallyrep tallyrep -ha\n"
        "complete_words _tallyrep tallyrep --junit =\n"
        "complete_words _tallyrep tallyrep a.rod --junit = a\n"
        "complete_words _tallyrep tallyrep --junit = o\n"
        "complete_words _tallyrep tallyrep --junit=a\n"
        "complete_words _tallyrep tallyrep --summary = ''\n"
        "complete_words _tallyrep_view tallyrep-view ''\n"
        "complete_words _tallyrep_view tallyrep-view -o ''\n"
        "complete_words _tallyrep_view tallyrep-view -os\n"
        "complete_words _tallyrep_view tallyrep-view --v\n"
        "complete_words _tallyrep_diff tallyrep-diff ''\n"
        "complete_words _tallyrep_diff tallyrep-diff a.rod --f\n"
        "complete_words _tallyrep_diff tallyrep-diff --fail-on = ''\n"
        "complete_words _tallyrep_diff tallyrep-diff --fail-on = new-failures,r\n"
        "complete_words _tallyrep_diff tallyrep-diff --fail-on=c\n"
        "complete_words _tallyrep_diff tallyrep-diff --json = o\n"
        "complete_words _tallyrep_diff tallyrep-diff --j\n"
        "complete_words _tallyrep_diff tallyrep-diff --junit=a\n"
        "complete_words _tallyrep_diff tallyrep-diff --h\n"
        "complete_words _tallyrep_diff tallyrep-diff --html = o\n";
    // Run inside dir, so the replies are bare names relative to it. An error while sourcing a
    // completion file would show up in stderr, which must be empty.
    const ToolResult r = run_program({"/bin/bash", "-c", script}, {}, dir.path());
    EXPECT_EQ(r.err, "");
    // Bash replaces only the last word, so "--junit = o" is answered with "out.xrd", but the
    // unbroken "--junit=a" needs the whole "--junit=a.xml". For tallyrep, -o, -l and --junit leave
    // out .rod files, while -h offers them. For tallyrep-view, -o offers directories only. In a
    // comma list the last item is completed and the earlier ones are repeated: "new-failures,r"
    // gives "new-failures,removed".
    EXPECT_EQ(r.out,
              "[] a.rod b.ROD sub\n"
              "[--j] --jobs= --junit --junit=\n"
              "[--f] --fail-if-failed\n"
              "[-oo] -oout.xrd\n"
              "[-oa] -oa.xml\n"
              "[-la] -la.xml\n"
              "[-ha] -ha.rod -ha.xml\n"
              "[--junit =] a.xml c.txt out.xrd r.GRX sub\n"
              "[a.rod --junit = a] a.xml\n"
              "[--junit = o] out.xrd\n"
              "[--junit=a] --junit=a.xml\n"
              "[--summary = ] a.rod b.ROD sub\n"
              "[] out.xrd r.GRX sub\n"
              "[-o ] sub\n"
              "[-os] -osub\n"
              "[--v] --version\n"
              "[] a.rod b.ROD sub\n"
              "[a.rod --f] --fail-on=\n"
              "[--fail-on = ] any-failure changes new-failures removed\n"
              "[--fail-on = new-failures,r] new-failures,removed\n"
              "[--fail-on=c] --fail-on=changes\n"
              "[--json = o] out.xrd\n"
              "[--j] --json= --junit=\n"
              "[--junit=a] --junit=a.rod --junit=a.xml\n"
              "[--h] --help --html=\n"
              "[--html = o] out.xrd\n");
}

/// The names in a directory, sorted (empty when it cannot be listed).
std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> names = lines_of(run_program({"/bin/ls", "-A", dir}).out);
    // ls may sort by locale; sorting again by byte value lets the result be compared with other
    // lists sorted by std::sort.
    std::sort(names.begin(), names.end());
    return names;
}

/// Builds the Debian package from the build tree into dir; its path, or
/// empty after a test failure.
std::string build_package(const TempDir &dir)
{
    const ToolResult pack =
        run_program({TALLYREP_CPACK, "--config", TALLYREP_BUILD_DIR "/CPackConfig.cmake", "-G",
                     "DEB", "-B", dir.file("out")},
                    {}, TALLYREP_BUILD_DIR);
    // The ASSERT macros return without a value and cannot be used in a function that returns a
    // string, so failures are recorded with EXPECT and the callers stop on an empty path.
    EXPECT_EQ(pack.status, 0) << pack.out << pack.err;
    std::vector<std::string> debs;
    // The size test keeps size() - 4 from wrapping around on short names.
    for (const std::string &name : names_in(dir.file("out")))
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".deb") == 0)
            debs.push_back(dir.file("out") + "/" + name);
    EXPECT_EQ(debs.size(), 1u);
    return debs.size() == 1 ? debs[0] : std::string();
}

/// One field of a package's control file, without its trailing newline.
std::string package_field(const std::string &deb, const std::string &field)
{
    std::string value = run_program({"/usr/bin/dpkg-deb", "-f", deb, field}).out;
    if (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

/// The version a program's --version names: the word after its name on
/// the first line.
std::string version_shown(const std::string &program, const std::string &version_output)
{
    // Output without any line becomes an empty string, as indexing an empty vector is undefined.
    const std::string first = lines_of(version_output).empty() ? "" : lines_of(version_output)[0];
    // The parenthesised line cannot equal a version, so the caller's comparison fails and shows
    // what was printed. The space after the name keeps "tallyrep-view ..." from passing as
    // "tallyrep".
    if (first.rfind(program + " ", 0) != 0)
        return "(" + first + ")";
    // For "tallyrep 8.2.0.1.070.020 (Tolvex ..." the text from index 9 on is cut at its first
    // space, giving "8.2.0.1.070.020". tallyrep-view prints nothing after its version, so find
    // gives npos and the rest is taken whole.
    const std::string rest = first.substr(program.size() + 1);
    return rest.substr(0, rest.find(' '));
}

TEST(DebianPackage, LintianFindsNoErrorNorWarning)
{
#if defined(TALLYREP_SANITIZER_BUILD)
    // GTEST_SKIP returns from the test, so in a sanitizer build no package is built here.
    GTEST_SKIP() << TALLYREP_SANITIZER_SKIP_REASON;
#endif
    TempDir scratch;
    const std::string deb = build_package(scratch);
    ASSERT_FALSE(deb.empty());
    const ToolResult lint = run_program({"/usr/bin/lintian", deb});
    std::vector<std::string> findings;
    for (const std::string &line : lines_of(lint.out))
        if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0)
            findings.push_back(line);
    // Comparing with an empty vector prints the offending lines on failure. The status is checked
    // as well, so that a lintian that could not run does not pass for one with no findings.
    EXPECT_EQ(findings, std::vector<std::string>()) << lint.out;
    EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
}

TEST(DebianPackage, InstallsEveryProgramWithItsManualPage)
{
    TempDir scratch;
    const std::string deb = build_package(scratch);
    ASSERT_FALSE(deb.empty());
    EXPECT_EQ(package_field(deb, "Package"), "tallyrep");
    const std::string depends = package_field(deb, "Depends");
    EXPECT_TRUE(contains(depends, "libqt6core6")) << depends;
    // The report reader of the pages.
    EXPECT_TRUE(contains(depends, "libexpat1")) << depends;
    const std::string version = package_field(deb, "Version");

    // Installed by dpkg into a root of its own, whose database knows no
    // other package: the libraries it depends on are the host's.
    const std::string root = scratch.file("root");
    const std::string admin = root + "/var/lib/dpkg";
    // dpkg expects its database under the root to exist already: the info and updates directories
    // and a status file, which may be empty.
    ASSERT_EQ(run_program({"/bin/mkdir", "-p", admin + "/info", admin + "/updates"}).status, 0);
    write_file(admin + "/status", "");
    // --force-not-root lets an ordinary user install, and --force-depends turns the dependencies
    // missing from the empty database into warnings. PATH names the sbin directories because dpkg
    // looks there for helper programs such as ldconfig.
    const ToolResult install = run_program({"/usr/bin/dpkg", "--force-not-root", "--force-depends",
                                            "--root=" + root, "--log=/dev/null", "--install", deb},
                                           {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}});
    ASSERT_EQ(install.status, 0) << install.out << install.err;

    // The package holds every program that the build installs, each with
    // its manual page, and every one tells the package's version.
    const std::string plain = scratch.file("plain");
    const ToolResult plain_install =
        run_program({TALLYREP_CMAKE, "--install", TALLYREP_BUILD_DIR, "--prefix", plain});
    ASSERT_EQ(plain_install.status, 0) << plain_install.err;
    const std::vector<std::string> programs = names_in(root + "/usr/bin");
    // A program that the build installs but the package lacks, or the reverse, fails here.
    EXPECT_EQ(programs, names_in(plain + "/bin"));
    std::vector<std::string> pages;
    for (const std::string &program : programs) {
        pages.push_back(program + ".1.gz");
        const ToolResult shown = run_program({root + "/usr/bin/" + program, "--version"});
        EXPECT_EQ(shown.status, 0) << program << shown.err;
        EXPECT_EQ(version_shown(program, shown.out), version) << program;
    }
    // The suffix changes the order: "tallyrep" sorts before "tallyrep-diff", but
    // "tallyrep-diff.1.gz" sorts before "tallyrep.1.gz", because '-' comes before '.'.
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(names_in(root + "/usr/share/man/man1"), pages);
    for (const std::string &page : pages) {
        const std::string manual = rendered_manual(root + "/usr/share/man/man1/" + page);
        // Drops the five characters of ".1.gz".
        const std::string program = page.substr(0, page.size() - 5);
        EXPECT_TRUE(contains(manual, "\n       " + program + " - ")) << manual;
        // Each page's footer begins with "tallyrep" and the package's version, whichever program
        // the page describes.
        EXPECT_TRUE(contains(manual, "\ntallyrep " + version + " ")) << manual;
    }
    for (const std::string &program : programs)
        EXPECT_TRUE(file_exists(root + "/usr/share/bash-completion/completions/" + program))
            << program;

    // tallyrep finds its catalogues without TOLVEXDIR and runs on an
    // example, in French when asked; tallyrep-view makes the report's page.
    const ToolEnv no_tolvexdir = {{"TOLVEXDIR", std::nullopt}};
    // The expected path lies under the scratch root, so the catalogues must be found from where
    // the program was installed.
    EXPECT_EQ(
        lines_of(run_program({root + "/usr/bin/tallyrep", "--version"}, no_tolvexdir).out).back(),
        "catalogues: fr (" + root + "/usr/lib/tallyrep/lib/locale)");
    TempDir work;
    write_file(work.file("stack.rod"),
               read_file(std::string(TALLYREP_SOURCE_DIR) + "/examples/stack.rod"));
    const ToolResult run = run_program({root + "/usr/bin/tallyrep", "--summary", "stack.rod"},
                                       no_tolvexdir, work.path());
    // The status is 0 despite two failed tests, since --fail-if-failed is not given.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(lines_of(run.out).back(), "stack.rod: 2 passed, 2 failed (stack.xrd)");
    EXPECT_EQ(read_file(work.file("stack.xrd")).rfind("<?xml", 0), 0u);
    // Reads the stack.xrd that the run above left in work, so the two runs must stay in this
    // order.
    const ToolResult view =
        run_program({root + "/usr/bin/tallyrep-view", "stack.xrd"}, no_tolvexdir, work.path());
    EXPECT_EQ(view.status, 0) << view.err;
    EXPECT_EQ(view.out, "stack.html\n");
    const std::string page = read_file(work.file("stack.html"));
    EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
    EXPECT_TRUE(contains(page, "stack_test.ptu")) << "the page shows the report's test script";
    ToolEnv french = no_tolvexdir;
    french["LANG"] = "fr_FR.UTF-8";
    const ToolResult bad = run_program({root + "/usr/bin/tallyrep", "-s0"}, french);
    EXPECT_EQ(bad.status, 255);
    // The escapes are the UTF-8 bytes of the French quotation marks around -s.
    EXPECT_EQ(bad.err, "0 : mauvaise valeur pour l'option \xC2\xAB -s \xC2\xBB.\n");
    // A TOLVEXDIR that is set keeps its meaning.
    EXPECT_EQ(run_program({root + "/usr/bin/tallyrep", "-g"}, {{"TOLVEXDIR", ""}}).status, 7);
}

} // namespace
