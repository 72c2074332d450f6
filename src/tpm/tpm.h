#ifndef TALLYREP_TPM_TPM_H
#define TALLYREP_TPM_TPM_H

/*
 * tpm: the test process monitor recorder.
 *
 * Every report leaves its passed and failed test counts in a small file
 * database in the directory named by KORVA_TPM_ROOT: a data file of
 * appended records, each carrying running totals over all reports, an index
 * from report key to that report's latest record, and a lock file that
 * serialises every process (possibly on several machines) sharing the
 * directory.  Recording is optional output: failures are displayed on
 * standard error and never change how the run ends.
 *
 * A run may be killed at any moment, and the directory may be shared with
 * others.  So, under the lock and before every recording, a torn record at
 * the end of the data file (said) and a torn index entry are cut off, and
 * an index that does not name the data file's last record for its key is
 * brought up to date; the files are only ever opened as regular files,
 * never through a link, and a '/' in the user name becomes '_'.
 */

#include <QString>
#include <cstdint>

struct RodNode;

/* ---------- Recording ---------- */

/// Records the passed and failed test counts of root under the key of
/// report_file into the "UnitTesting" database; does nothing at all when
/// KORVA_TPM_ROOT is unset.
void tpm_record_report(const char *report_file, const RodNode *root);

/// Appends one record of count values for key (time 0: now) to the database
/// of measure under the lock; 0 when stored and the lock released, else 1.
int tpm_record(const char *measure, std::uint32_t key, std::uint32_t time, int count,
               const std::int32_t *values);

/// The 32-bit key of a report file name (any length); a null name is an
/// internal error that ends the process with status 9.
std::uint32_t file_key(const char *name);

/* ---------- Error display ---------- */

/// Writes "<product> - Test Process Monitor: <message>\n" (translated) to
/// standard error in the local 8-bit encoding.
void tpm_error_display(const QString &message);

#endif
