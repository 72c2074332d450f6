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
/// rename failed.  Files kept by a handle are passed over.
bool outfile_commit_pending(void (*failed)(const std::string &final_name));

/// A new descriptor on the pending file of final_name, at its start, for
/// reading back what was written into it once its stream is flushed or
/// closed: the file is never opened again by a name another user may have
/// replaced meanwhile.  It shares its offset with the file's own
/// descriptors.  -1 when none is pending (a device written into
/// directly).
int outfile_read_pending(const char *final_name);

/// Removes every pending temporary file but those kept by a handle.
void outfile_discard_pending();

/// Removes the pending temporary file of final_name alone (a file that
/// could not be written), keeping the older file of that name.
void outfile_discard(const char *final_name);

/// Flushes and closes stream; true when every write and the close
/// succeeded, else *error receives the errno of the first failure (EIO
/// when it said nothing).  The stream is closed either way.
bool outfile_close(std::FILE *stream, int *error);

/* --- One file on its way --- */

/// A pending file (opaque).
struct OutfilePending;

/// One output file from its opening to its rename into place: opened
/// exclusively under a temporary name (or, by open_output, a descriptor
/// or device written in place), written through stream(), closed with the
/// error kept, then committed or discarded; discarded when destroyed
/// before.  Its file is its own: the files committed or discarded
/// together (outfile_commit_pending, outfile_discard_pending) pass it
/// over.
class OutfileHandle {
  public:
    OutfileHandle() = default;
    ~OutfileHandle();
    OutfileHandle(OutfileHandle &&other) noexcept;
    OutfileHandle &operator=(OutfileHandle &&other) noexcept;
    OutfileHandle(const OutfileHandle &) = delete;
    OutfileHandle &operator=(const OutfileHandle &) = delete;

    /// Opens final_name as outfile_create_temporary does; false with
    /// errno set (written_name() then the first name tried).
    bool create(const char *final_name);

    /// Opens final_name as outfile_open_output does; false with errno
    /// set (written_name() then the name that failed).
    bool open_output(const char *final_name);

    /// The stream to write into, null once closed.
    std::FILE *stream() const { return stream_; }

    /// Puts stream, which closes the file's own when it is closed (a block
    /// stream around it), in its place.
    void wrap(std::FILE *stream) { stream_ = stream; }

    /// The temporary name written, or the device's own name.
    const std::string &written_name() const { return written_; }

    /// Closes the stream (outfile_close); true when nothing failed, else
    /// error() tells why.  Closing again gives the same answer.
    bool close();

    /// The errno of the close that failed, 0 when none did.
    int error() const { return error_; }

    /// Renames the file over its final name; false when the rename failed
    /// (the file then stays under its temporary name, unlisted) or there
    /// is no file.  True, doing nothing, for a device written in place.
    bool commit();

    /// Leaves the file to the files committed together: the next
    /// outfile_commit_pending renames it after leader's, and removes it
    /// when leader's cannot be renamed (a page never stands beside an older
    /// report).  The handle holds no file afterwards.
    void commit_after(const char *leader);

    /// Closes the stream, if open, and removes the temporary file: an
    /// older file of the final name stays.
    void discard();

    /// A new descriptor on the file at its start, as outfile_read_pending
    /// gives; -1 for a device.
    int read_back() const;

  private:
    /// Marks the entry just listed as this handle's own; false when the
    /// opening failed.
    bool take_entry();

    std::FILE *stream_ = nullptr;
    OutfilePending *entry_ = nullptr;
    std::string written_;
    int error_ = 0;
    bool in_place_ = false; ///< a device written in place, nothing to rename
};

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
