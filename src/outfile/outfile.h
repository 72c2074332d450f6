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
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

/* --- Files renamed into place --- */

/// Flushes and closes stream; true when every write and the close
/// succeeded, else *error receives the errno of the first failure (EIO
/// when it said nothing).  The stream is closed either way.
bool outfile_close(std::FILE *stream, int *error);

/// A pending file (opaque).
struct OutfilePending;

/// One output file from its opening to its rename into place: opened
/// exclusively under a temporary name (or, by open_output, a descriptor
/// or device written in place), written through stream(), closed with the
/// error kept, then committed or discarded; discarded when destroyed
/// before.
class OutfileHandle {
  public:
    OutfileHandle() = default;
    ~OutfileHandle();
    OutfileHandle(OutfileHandle &&other) noexcept;
    OutfileHandle &operator=(OutfileHandle &&other) noexcept;
    OutfileHandle(const OutfileHandle &) = delete;
    OutfileHandle &operator=(const OutfileHandle &) = delete;

    /// Creates a held temporary file for final_name: "<final>.tmp" when
    /// it is free or abandoned, else the first free "<final>.tmp.<n>", and
    /// lists it as pending.  False with errno set when it cannot, and
    /// written_name() is then the first name tried.  A final name under
    /// /dev or /proc, or a link that leads there, is refused (EPERM):
    /// nothing there is ever replaced.
    bool create(const char *final_name);

    /// Opens the report name final_name for writing: directly when it is a
    /// device (outfile_is_device; through a copy of the descriptor it
    /// names, at that descriptor's offset; written_name() is final_name),
    /// else as create does; but anything other than a regular file at
    /// "<final>.tmp" makes it fail (EEXIST, written_name() that name).
    bool open_output(const char *final_name);

    /// The stream to write into, null once closed.
    std::FILE *stream() const { return stream_; }

    /// Puts stream, which closes the file's own when it is closed (a block
    /// stream around it), in its place.
    void wrap(std::FILE *stream) { stream_ = stream; }

    /// The temporary name written, or the device's own name.
    const std::string &written_name() const { return written_; }

    /// The name the file goes in place at, as it was opened with.
    const std::string &final_name() const { return final_; }

    /// True while it holds a file to commit: neither committed nor
    /// discarded, nor failed to open.
    bool holds_file() const { return entry_ || in_place_; }

    /// Closes the stream (outfile_close); true when nothing failed, else
    /// error() tells why.  Closing again gives the same answer.
    bool close();

    /// The errno of the close that failed, 0 when none did.
    int error() const { return error_; }

    /// Renames the file over its final name, once a journal that a killed
    /// commit left in its directory is carried out; false when the rename failed
    /// (the file then stays under its temporary name, unlisted) or there
    /// is no file.  True, doing nothing, for a device written in place.
    bool commit();

    /// Closes the stream, if open, and removes the temporary file: an
    /// older file of the final name stays.
    void discard();

    /// A new descriptor on the file at its start, for reading back what
    /// was written once the stream is flushed or closed: the file is never
    /// opened again by a name another user may have replaced meanwhile.
    /// It shares its offset with the file's own descriptors.  -1 for a
    /// device written in place, or no file.
    int read_back() const;

  private:
    friend class OutfileSet;

    /// Marks the opening done; false when it failed.
    bool opened(const char *final_name);

    std::FILE *stream_ = nullptr;
    OutfilePending *entry_ = nullptr;
    std::string written_;
    std::string final_;
    int error_ = 0;
    bool in_place_ = false; ///< a device written in place, nothing to rename
};

/// Files that go in place together (a report, its split files and their
/// pages): committed the most recently added first (split files before the
/// report that links to them), each follower right after the file it
/// follows and only with it, under an advisory lock on the first file's
/// directory when there are several, so that runs finishing the same
/// report at once do not interleave.  The renames of files that all lie in
/// that directory are written down first in a journal there
/// (".tallyrep-commit.<user id>", removed once they are done), which the
/// next commit into the directory carries out when the run was killed
/// between two of them: the set goes in place whole.  Its files are
/// discarded when it is destroyed before.
class OutfileSet {
  public:
    /// Adds file, to be committed before the files added earlier.
    void add(OutfileHandle file);

    /// Adds file to go in place right after the file of final name leader
    /// and only with it: it is removed when leader's cannot be renamed (a
    /// page never stands beside an older report), and never put in place
    /// when no file of the set goes there.
    void add_after(OutfileHandle file, const std::string &leader);

    /// Moves every file of other after the ones here, and its followers
    /// after the followers here.
    void take(OutfileSet &&other);

    /// The files added (not followers), in the order added.
    std::size_t size() const { return files_.size(); }
    OutfileHandle &operator[](std::size_t i) { return files_[i]; }
    const OutfileHandle &operator[](std::size_t i) const { return files_[i]; }

    /// Commits every file that holds one, in the set's order; a file whose
    /// rename fails stays under its temporary name, and failed (may be
    /// null) receives its final name.  False when any rename failed.
    bool commit(void (*failed)(const std::string &final_name));

  private:
    /// A file that goes in place right after another.
    struct Follower {
        OutfileHandle file;
        std::string leader;
    };

    std::deque<OutfileHandle> files_; ///< a deque: a handle stays where it is as others are added
    std::vector<Follower> followers_;
};

/// What OutfileSet::commit calls after each file it renames into place, with the
/// file's final name; null in the tool, set only by tests.
extern void (*outfile_rename_hook)(const char *final_name);

/* --- Threads of a run --- */

/// A positive number in the environment variable name, at most most; 0
/// when it is unset or holds anything else.
long outfile_positive_variable(const char *name, long most);

/// True when the process's address space is capped (ulimit -v).
bool outfile_address_space_capped();

/// The threads a run's work may take (building a report, converting one
/// into its page): TALLYREP_THREADS when it is a positive number, else 1
/// when the address space is capped, else the cores the process may run on.
unsigned outfile_thread_count();

/// Starts a thread that runs work with the cleanup signals blocked, so that
/// they are only ever taken by the thread that keeps the pending list: a
/// handler run on another thread could end the process between a file's
/// creation and its listing, and leave that file behind.  Every thread of
/// the tool is started through here.  Memory running out on it (an
/// uncaught std::bad_alloc) calls outfile_out_of_memory.  The state the
/// thread made for itself (thread_state.h) is released when work returns.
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

/* --- Effects that others see in order --- */

/// Waits, when several results files are built at once, until every
/// earlier results file of the command line is done: called before each
/// effect that another file's could come before or after (a file renamed
/// into place, a device written, a shared file appended to), so that they
/// all happen in the order of the command line.  Calls outfile_turn_hook;
/// with none set (one results file at a time) it returns at once.
void outfile_take_turn();

/// What outfile_take_turn calls; null as the process starts, set by the
/// driver in each process that builds results files alongside others.
extern void (*outfile_turn_hook)();

#endif
