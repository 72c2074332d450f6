#ifndef TALLYREP_SETTINGS_RUN_SETTINGS_H
#define TALLYREP_SETTINGS_RUN_SETTINGS_H

/*
 * run_settings: what the command line asks of the whole run.
 *
 * The option pass (driver) fills the settings once, before any results
 * file is read; the writers (report, graphics, ...) only read them.  They
 * sit in a module of their own that depends on nothing, so that a writer
 * can read them without including the driver that fills them.
 */

/// What the options ask of the run; texts point into the argument vector.
struct RunSettings {
    const char *output_file = nullptr; ///< -o: every report goes here
    const char *header_file = nullptr; ///< -h: project header file
    const char *log_file = nullptr;    ///< -l: produced files are listed here
    bool graphics = false;             ///< -g: write graphic results
    int split_count = -1;              ///< -s: tests per split file, -1 none
};

/// The process-wide run settings.
extern RunSettings run_settings;

#endif
