#ifndef TALLYREP_DRIVER_PAGES_H
#define TALLYREP_DRIVER_PAGES_H

/*
 * Browser pages of a run (--html): after each results file, every report,
 * split report and graphic results file that it gave is converted into
 * its page beside it, and each page is named in the log as "HTM <page>"
 * after the lines of the files it shows.
 */

#include <QStringList>

/// Writes the page of each file in files (UTF-8 names) and logs it; a file
/// that cannot be converted gets one message on standard error.
void run_write_pages(const QStringList &files);

#endif
