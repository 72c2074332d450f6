#ifndef TALLYREP_DRIVER_OPTIONS_H
#define TALLYREP_DRIVER_OPTIONS_H

/*
 * Run settings and the option pass.
 *
 * The option pass reads the whole command line before any results file is
 * touched, so a bad option anywhere stops the run before a report is
 * written.  The settings are written once here and only read afterwards.
 */

/// What the options ask of the run; texts point into the argument vector.
struct RunSettings {
    const char *output_file = nullptr; ///< -o: every report goes here
    const char *header_file = nullptr; ///< -h: project header file
    const char *log_file = nullptr;    ///< -l: produced files are listed here
    bool graphics = false;             ///< -g: write graphic results
    int split_count = -1;              ///< -s: tests per split file, -1 none
    bool html = false;                 ///< --html: a page for every file written
};

/// The process-wide run settings.
extern RunSettings run_settings;

/// Fills run_settings from argv[1..argc-1]; returns 0, or -1 after a
/// diagnostic when an option is bad.
int run_parse_options(int argc, char **argv);

/// Prints the banner and the usage line to standard error.
void run_print_usage(const char *program);

#endif
