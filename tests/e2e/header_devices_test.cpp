// Header files that never end: a -h header file or a studio header file
// that is a character device is refused as a file that cannot be opened,
// instead of filling the disk or reading for ever, while a pipe is still
// read to its end.

#include "report_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using report_test::fixture;

/// Longest a run may take here; a run still going then is killed (status
/// 137) and counts as hung.
const std::string run_limit = "timeout -s KILL 20 ";

std::string tool() { return std::string("'") + TALLYREP_BIN + "' "; }

TEST(HeaderDevices, DeviceIsRefusedAndPipeIsRead)
{
    TempDir dir;
    write_file(dir.file("x.rod"), fixture("small.rod"));
    const std::string rod = "'" + dir.file("x.rod") + "'";
    struct Case {
        const char *what;
        std::string command;
        int status;
        std::string err;
        std::string shown; ///< in the report, when one is written
    } cases[] = {
        {"-h device", run_limit + tool() + "-h/dev/zero " + rod, 255,
         "qlmxrd: Unable to open file \"/dev/zero\".\n", ""},
        {"studio header device", "PLOM_STUDIO_HEADER_FILE=/dev/zero " + run_limit + tool() + rod, 0,
         "", "<TEXT>Report information</TEXT>"},
        {"-h pipe", "printf 'colour=blue\\n' | " + run_limit + tool() + "-h/dev/stdin " + rod, 0,
         "", "ROWSPAN=\"0\">colour</CELL_TEXT>"},
        {"studio header pipe",
         "printf \"\\$PROJECT_NAME='Calc';\\n\" | PLOM_STUDIO_HEADER_FILE=/dev/stdin " + run_limit +
             tool() + rod,
         0, "", "STYLE=\"Array\">Calc</CELL_TEXT>"},
    };
    for (const Case &c : cases) {
        std::remove(dir.file("x.xrd").c_str());
        const ToolResult r = run_program({"/bin/sh", "-c", c.command});
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(file_exists(dir.file("x.xrd")), !c.shown.empty()) << c.what;
        if (!c.shown.empty()) {
            EXPECT_NE(read_file(dir.file("x.xrd")).find(c.shown), std::string::npos) << c.what;
        }
    }
}

} // namespace
