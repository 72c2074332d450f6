#ifndef TALLYREP_TPM_LOCK_H
#define TALLYREP_TPM_LOCK_H

/*
 * The database lock: an empty file created exclusively, which only exists
 * while one process records.  Taking it waits, with short pauses, for a
 * holder to remove it; the keyboard interrupt ends that wait.  Every outcome
 * worth telling is displayed through tpm_error_display.
 *
 * The holder keeps an advisory lock (flock) on the file while it records,
 * so a run killed on the way is told from a live one: a waiter that can
 * take the advisory lock of a lock file older than ten seconds removes it
 * and goes on.  A live holder's lock is never broken.  A link or FIFO at
 * the lock file's name is refused, never waited for.
 */

#include <string>

/// Creates the lock file name exclusively, waiting while another process
/// holds it; the open descriptor, or -1 when the lock was not taken.
int tpm_lock_take(const std::string &name);

/// Closes descriptor fd of the lock file name and removes the file; false
/// (after saying so) when either fails.
bool tpm_lock_release(const std::string &name, int fd);

#endif
