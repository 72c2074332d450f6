#ifndef TALLYREP_DRIVER_DIFF_OPTIONS_H
#define TALLYREP_DRIVER_DIFF_OPTIONS_H

/*
 * The command line of tallyrep-diff: two inputs and long options from one
 * table.  An option the table does not know, a value an option cannot
 * take, or a number of inputs other than two is a bad option: it stops
 * the run before anything is read, with one line naming it and, for a
 * name close to a known one, that name.  A typo in --fail-on thus cannot
 * turn the gate off.
 */

#include "diff/diff_gate.h"

#include <cstdio>
#include <string>
#include <vector>

/// Exit statuses of tallyrep-diff.
constexpr int DIFF_EXIT_PASS = 0;         ///< nothing that --fail-on names was found
constexpr int DIFF_EXIT_GATE = 1;         ///< something that --fail-on names was found
constexpr int DIFF_EXIT_UNREADABLE = 2;   ///< an input not read, or an output not written
constexpr int DIFF_EXIT_BAD_OPTION = 255; ///< a bad option or argument, as tallyrep's

/// What the command line asks; texts are the argument bytes.
struct DiffOptions {
    bool help = false;
    bool version = false;
    bool quiet = false;     ///< --quiet: the counts line alone
    std::string json_file;  ///< --json=FILE (empty: none)
    std::string junit_file; ///< --junit=FILE (empty: none)
    std::string html_file;  ///< --html=FILE (empty: none)
    DiffFailOn fail_on = diff_fail_on_default();
    std::vector<std::string> inputs; ///< OLD and NEW
    std::vector<std::string> bad;    ///< one line per bad argument, without the program name
};

/// Reads argv[1..argc-1]: "--" ends the options, "-" and every argument
/// not starting with "-" is an input.
DiffOptions diff_parse_options(int argc, char **argv);

/// Writes the help: usage, every option with one line, the exit statuses.
void diff_print_help(std::FILE *stream);

#endif
