#ifndef TALLYREP_OUTFILE_OUTFILE_H
#define TALLYREP_OUTFILE_OUTFILE_H

/*
 * outfile: how the files the tool writes are opened, named, created,
 * renamed into place and cleaned up.
 *
 * Reports are written into shared, sometimes world-writable directories,
 * by runs that may be killed at any moment and by several runs at once.
 * So nothing here follows a link planted at a name the tool creates, a
 * file is created exclusively (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0666 less
 * the umask), and each new file is written under a temporary name and
 * renamed over the final one only once it is complete.
 *
 * A temporary file is "held": its writer keeps an advisory lock (flock) on
 * it until it is renamed or removed.  A file at a temporary name whose lock
 * can be taken was left by a run that is gone, and is removed; one whose
 * lock is held belongs to a live run, and the next free name
 * ("<name>.tmp.1", ".2", ...) is taken instead, so runs that write the
 * same report at once never share a temporary file.
 *
 * A name that stands for one of the run's descriptors (/dev/stdout,
 * /proc/self/fd/N, or a link to one) is written through that descriptor,
 * whatever it is; and nothing under /dev or /proc is ever renamed over or
 * removed, since a system name replaced by a file is broken for every
 * process.
 *
 * Pending temporary files are listed process-wide; SIGINT, SIGTERM and
 * SIGHUP remove them all before the process ends as the signal would.
 */

#include <cstdio>
#include <functional>
#include <string>
#include <thread>

/* --- Opening without following links --- */

/// Opens name with the open(2) flags (O_CREAT allowed, with mode 0666 less
/// the umask) without following a final link, and only when it is a
/// regular file; never blocks on a FIFO.  The descriptor, or -1 with errno
/// set (ELOOP for a link, EINVAL for a file that is not regular).
int outfile_open_regular(const char *name, int flags);

/// True when name is written into as it stands, never replaced: it
/// names a descriptor of the process (/dev/stdout, /dev/stderr, /dev/fd/N,
/// /proc/self/fd/N), or is a character device, a FIFO or a socket, or
/// leads to one through links of the run's user or of root.  A link of
/// another user's is not followed.
bool outfile_is_device(const char *name);

/// True when an output written at name goes to the process's standard
/// output: it names descriptor 1, or a descriptor or device that is the
/// very file standard output is.
bool outfile_is_standard_output(const char *name);

/// False when a file renamed to final_name could not take it: a directory
/// stands there, or another user's file in a sticky directory.
bool outfile_can_take(const char *final_name);

/// Removes the file at name when it is a regular file whose advisory lock
/// can be taken (its holder is gone) and that was last changed at least
/// min_age_seconds ago; true when it was removed.
bool outfile_remove_abandoned(const char *name, int min_age_seconds);

/// Takes the advisory lock on fd, a file just created exclusively at
/// name; false (fd closed) when the file was removed as abandoned before
/// the lock was taken, so that the caller creates it again.
bool outfile_hold_created(int fd);

/* --- Temporary files renamed into place --- */

/// Creates a held temporary file for the final name: "<final>.tmp" when
/// it is free or abandoned, else the first free "<final>.tmp.<n>", and
/// lists it as pending.  *temporary receives the name created, or the
/// first name tried when creation fails (the stream is then null and
/// errno tells why).  A final name under /dev or /proc, or a link that
/// leads there, is refused (EPERM): nothing there is ever replaced.
std::FILE *outfile_create_temporary(const char *final_name, std::string *temporary);

/// Opens the report name final_name for writing: directly when it is a
/// device (outfile_is_device; through a copy of the descriptor it names,
/// at that descriptor's offset; *written = final_name, nothing pending),
/// else as outfile_create_temporary does; but anything other than a
/// regular file at "<final>.tmp" makes it fail (EEXIST, *written that
/// name).
std::FILE *outfile_open_output(const char *final_name, std::string *written);

/// Renames every pending temporary file over its final name, the most
/// recently created first (split files before the report that links to
/// them), under an advisory lock on their directory when there are
/// several, so that runs finishing the same report at once do not
/// interleave.  A file whose rename fails stays under its temporary name;
/// failed receives its final name (failed may be null).  False when any
/// rename failed.  Files held back are passed over.
bool outfile_commit_pending(void (*failed)(const std::string &final_name));

/// A new descriptor on the pending file of final_name, at its start, for
/// reading back what was written into it once its stream is flushed or
/// closed: the file is never opened again by a name another user may have
/// replaced meanwhile.  It shares its offset with the file's own
/// descriptors.  -1 when none is pending (a device written into
/// directly).
int outfile_read_pending(const char *final_name);

/// Removes every pending temporary file but those held back.
void outfile_discard_pending();

/// Holds the pending file of final_name back: made ahead of its turn, it
/// is renamed (outfile_commit) or removed (outfile_discard) on its own,
/// never with the files committed or discarded meanwhile.
void outfile_hold_back(const char *final_name);

/// Ties the pending file of final_name to that of leader: the next
/// outfile_commit_pending renames it after leader, and removes it when
/// leader cannot be renamed (a page never stands beside an older report).
void outfile_commit_after(const char *final_name, const char *leader);

/// Renames the pending file of final_name over its final name; false
/// when there is none or the rename fails (the file then stays under its
/// temporary name, unlisted, as outfile_commit_pending leaves it).
bool outfile_commit(const char *final_name);

/// Removes the pending temporary file of final_name alone (a file that
/// could not be written), keeping the older file of that name.
void outfile_discard(const char *final_name);

/* --- Threads of a run --- */

/// Starts a thread that runs work with the cleanup signals blocked, so that
/// they are only ever taken by the thread that keeps the pending list: a
/// handler run on another thread could end the process between a file's
/// creation and its listing, and leave that file behind.  Every thread of
/// the tool is started through here.  Memory running out on it (an
/// uncaught std::bad_alloc) calls outfile_out_of_memory.
std::thread outfile_start_thread(std::function<void()> work);

/// Ends the process when memory runs out on a thread started here.  The
/// fatal error path points it at itself; until then the process aborts.
extern void (*outfile_out_of_memory)();

/// Threads outfile_start_thread starts before it fails as it does when the
/// system has none to give (std::system_error); negative, as it starts: no
/// limit.  Set only by tests.
extern int outfile_threads_left;

/// Removes every pending temporary file as the process ends, from
/// whichever thread ends it: no file is listed or renamed afterwards.
void outfile_remove_pending_at_exit();

#endif
