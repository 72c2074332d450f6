#ifndef TALLYREP_DRIVER_OPTIONS_H
#define TALLYREP_DRIVER_OPTIONS_H

/*
 * The option pass.
 *
 * The option pass reads the whole command line before any results file is
 * touched, so a bad option anywhere stops the run before a report is
 * written.  It fills run_settings (settings/run_settings.h) once; the
 * writers only read them afterwards.
 */

#include "settings/run_settings.h"

/// Fills run_settings from argv[1..argc-1]; returns 0, or -1 after a
/// diagnostic when an option is bad.
int run_parse_options(int argc, char **argv);

/// The version shown in the banner and by --version (not translated).
extern const char run_version_text[];

/// Prints the banner and the usage line to standard error.
void run_print_usage(const char *program);

#endif
