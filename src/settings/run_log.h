#ifndef TALLYREP_SETTINGS_RUN_LOG_H
#define TALLYREP_SETTINGS_RUN_LOG_H

/*
 * run_log: the log of the files a run produced (-l).
 *
 * Every writer that produces a file names it in the log, one
 * "<kind> <file name>" line each: "XRD" a report, "DUM" a split report
 * file, "GRX" a graphic results file, "HTM" the browser page of one of
 * them (--html).  The log is opened for appending
 * each time, so that the lines of every report of the run, and of earlier
 * runs, stay.  A log that cannot be opened is the writer's to report, in
 * its own words.  A control character in a name (a line feed in a file
 * name) is written as '?', so that one line never reads as two.
 */

#include <string>
#include <vector>

/// One line of the log.
struct RunLogLine {
    const char *kind; ///< "XRD", "DUM", "GRX" or "HTM"
    std::string name; ///< the produced file
};

/// Appends lines to the run's log file log_file (-l; null: none) in one
/// opening; true when there is no log file or it was written to, false,
/// with nothing written, when it cannot be opened.
bool run_log_append(const char *log_file, const std::vector<RunLogLine> &lines);

/// name as a log line shows it: each control character written as '?'.
/// Any list of file names that a script reads line by line uses it too.
std::string run_log_text(std::string name);

#endif
