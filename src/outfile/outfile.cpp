#include "outfile/outfile.h"

#include "outfile/thread_state.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

/// One pending temporary file.  Plain C strings: the signal handler walks
/// the list and may call nothing but async-signal-safe functions.
struct OutfilePending {
    char *temporary;
    char *final_name;
    int hold; ///< descriptor that keeps the advisory lock
    OutfilePending *next;
};

namespace {

using Pending = OutfilePending;

/// Mode of every file the tool creates; the umask takes its part off.
constexpr mode_t create_mode = 0666;

/// What a final name is followed by to make its temporary name.
const char temporary_ending[] = ".tmp";

/// How many "<name>.tmp.<n>" alternatives are tried before giving up: far
/// more runs than ever write one report at once.
constexpr int max_temporary_names = 1000;

/// The signals that end a run and must not leave temporary files behind.
const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};

/// Process-wide: the pending temporary files, most recent first, changed
/// only while the cleanup signals are blocked and the list's lock is held;
/// and whether the handlers are in place.
Pending *pending = nullptr;
bool handlers_installed = false;

/// Held while the list changes, and for good by the thread that ends the
/// process removing the files: no file is listed or renamed after that.
/// Never destroyed, for it stays held while the process exits.
std::recursive_mutex &pending_lock = *new std::recursive_mutex;

/// Blocks the cleanup signals and holds the list's lock for its lifetime,
/// so that the list is never seen half changed and no file exists
/// unlisted.
class SignalBlock {
  public:
    SignalBlock()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : cleanup_signals)
            sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &saved_);
        pending_lock.lock();
    }
    ~SignalBlock()
    {
        pending_lock.unlock();
        sigprocmask(SIG_SETMASK, &saved_, nullptr);
    }
    SignalBlock(const SignalBlock &) = delete;
    SignalBlock &operator=(const SignalBlock &) = delete;

  private:
    sigset_t saved_;
};

void on_cleanup_signal(int sig)
{
    for (const Pending *p = pending; p; p = p->next)
        unlink(p->temporary);
    // Blocked while its handler runs: delivered again, with the default
    // action, as soon as the handler returns.
    signal(sig, SIG_DFL);
    raise(sig);
}

/// Puts the cleanup handler in place of every default disposition; a
/// signal the run was started with ignored stays ignored.
void install_handlers()
{
    if (handlers_installed)
        return;
    handlers_installed = true;
    for (int sig : cleanup_signals) {
        struct sigaction previous {};
        sigaction(sig, nullptr, &previous);
        if (previous.sa_handler != SIG_DFL)
            continue;
        struct sigaction handler {};
        handler.sa_handler = on_cleanup_signal;
        sigemptyset(&handler.sa_mask);
        for (int other : cleanup_signals)
            sigaddset(&handler.sa_mask, other);
        sigaction(sig, &handler, nullptr);
    }
}

char *copy_text(const std::string &text)
{
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

/// Lists a temporary file; false (nothing listed) when memory runs out.
bool add_pending(const std::string &temporary, const char *final_name, int hold)
{
    Pending *entry = static_cast<Pending *>(std::malloc(sizeof(Pending)));
    char *temp = copy_text(temporary);
    char *final_copy = copy_text(final_name);
    if (!entry || !temp || !final_copy) {
        std::free(entry);
        std::free(temp);
        std::free(final_copy);
        return false;
    }
    *entry = Pending{temp, final_copy, hold, pending};
    pending = entry;
    return true;
}

/// Unlists entry (signals blocked by the caller) and frees it; its lock
/// ends with it.
void drop_pending(Pending *entry)
{
    for (Pending **at = &pending; *at; at = &(*at)->next)
        if (*at == entry) {
            *at = entry->next;
            break;
        }
    close(entry->hold);
    std::free(entry->temporary);
    std::free(entry->final_name);
    std::free(entry);
}

/// The directory part of name ("." when it has none).
std::string directory_of(const std::string &name)
{
    const std::string::size_type slash = name.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

/* --- The commit journal --- */

// A set of files goes in place by one rename each, and a run killed
// between two of them would leave new split files beside an older report.
// So before the first rename, under the directory's lock, the renames are
// written down in a journal of the directory; it is removed once they are
// done.  A journal found there, which only a killed run leaves, is carried
// out to its end under the lock before anything else is renamed into the
// directory: the killed run's files, complete and closed before it wrote
// the journal, all go in place, and the set is whole again.  Meanwhile
// nobody removes them as abandoned temporary files.

/// What a journal's name starts with; the user's number follows, so that
/// users sharing a directory never meet in one journal.
const char journal_start[] = ".tallyrep-commit.";

/// The first line of a journal.
const char journal_header[] = "tallyrep commit journal 1\n";

/// Marks a rename in a journal: of a file, or of one that goes only with
/// the last file before it (a page with its source).
constexpr char journal_file = 'F';
constexpr char journal_follower = 'P';

/// The last byte of a journal written whole.
constexpr char journal_end = 'E';

/// Mode of a journal: it names the run's files, for the run's user alone.
constexpr mode_t journal_mode = 0600;

/// The most bytes a journal is read with: far more than the renames of
/// any set take.
constexpr off_t journal_most = off_t(64) << 20;

/// One rename of a journal, both names within its directory.
struct JournalRename {
    std::string temporary;
    std::string final_name;
    ino_t inode;   ///< the file to rename, so that no other is taken for it
    bool follower; ///< goes only when the file before it is in place
};

std::string journal_name() { return journal_start + std::to_string(geteuid()); }

/// True when st is a journal this run may carry out: a regular file of
/// the run's user.
bool is_own_journal(const struct stat &st) { return S_ISREG(st.st_mode) && st.st_uid == geteuid(); }

/// True when a journal of a killed commit waits in directory.
bool journal_present(const std::string &directory)
{
    struct stat st;
    return lstat((directory + '/' + journal_name()).c_str(), &st) == 0 && is_own_journal(st);
}

/// The part of name after its directory.
std::string base_of(const std::string &name)
{
    const std::string::size_type slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

/// True when temporary is one of the names a file of final_name is written
/// under ("<final>.tmp", "<final>.tmp.<n>"), both of one directory.
bool is_temporary_of(const std::string &temporary, const std::string &final_name)
{
    const std::string first = final_name + temporary_ending;
    if (final_name.empty() || final_name.find('/') != std::string::npos ||
        temporary.compare(0, first.size(), first) != 0)
        return false;
    const std::string rest = temporary.substr(first.size());
    return rest.empty() || (rest.size() > 1 && rest[0] == '.' &&
                            rest.find_first_not_of("0123456789", 1) == std::string::npos);
}

/// The journal's text for renames.
std::string journal_text(const std::vector<JournalRename> &renames)
{
    std::string text = journal_header;
    for (const JournalRename &rename : renames) {
        text += rename.follower ? journal_follower : journal_file;
        text += rename.temporary;
        text += '\0';
        text += rename.final_name;
        text += '\0';
        text += std::to_string(rename.inode);
        text += '\0';
    }
    text += journal_end;
    return text;
}

/// The renames of a journal's text; false when it was not written whole
/// (its run was killed before its first rename) or holds a rename that
/// no commit writes.
bool journal_renames(const std::string &text, std::vector<JournalRename> *renames)
{
    const std::size_t header = std::strlen(journal_header);
    if (text.compare(0, header, journal_header) != 0)
        return false;
    std::size_t at = header;
    const auto field = [&text, &at](std::string *value) {
        const std::size_t end = text.find('\0', at);
        if (end == std::string::npos)
            return false;
        *value = text.substr(at, end - at);
        at = end + 1;
        return true;
    };
    while (at < text.size()) {
        const char kind = text[at++];
        if (kind == journal_end)
            return at == text.size();
        JournalRename rename;
        std::string inode;
        if ((kind != journal_file && kind != journal_follower) || !field(&rename.temporary) ||
            !field(&rename.final_name) || !field(&inode) ||
            !is_temporary_of(rename.temporary, rename.final_name) || inode.empty() ||
            inode.find_first_not_of("0123456789") != std::string::npos)
            return false;
        rename.inode = static_cast<ino_t>(std::strtoull(inode.c_str(), nullptr, 10));
        rename.follower = kind == journal_follower;
        renames->push_back(std::move(rename));
    }
    return false;
}

/// The text of the journal in directory, when it is the run's own.
bool read_journal(int directory, std::string *text)
{
    const int fd =
        openat(directory, journal_name().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && is_own_journal(st) && st.st_size <= journal_most;
    if (ok) {
        text->resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (ok && done < text->size()) {
            const ssize_t got = read(fd, &(*text)[done], text->size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            ok = got > 0;
            done += ok ? static_cast<std::size_t>(got) : 0;
        }
    }
    close(fd);
    return ok;
}

/// Carries out the journal a killed commit left in directory, when there
/// is one of the run's, and removes it; the directory's lock is held.  A
/// file is renamed only while it is still the one the journal names, so
/// that renames already made are not made again.
void carry_out_journal(int directory)
{
    std::string text;
    if (!read_journal(directory, &text))
        return;
    std::vector<JournalRename> renames;
    struct stat held;
    if (journal_renames(text, &renames) && fstat(directory, &held) == 0) {
        bool leader_in_place = false;
        for (const JournalRename &rename : renames) {
            if (rename.follower && !leader_in_place)
                continue;
            const auto holds_file = [&](const std::string &name) {
                struct stat st;
                return fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISREG(st.st_mode) && st.st_dev == held.st_dev && st.st_ino == rename.inode;
            };
            // A file a live run holds at that name is that run's, whatever
            // its number.
            const auto unheld = [directory](const std::string &name) {
                const int fd =
                    openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                const bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
                if (fd >= 0)
                    close(fd);
                return free;
            };
            const bool in_place = holds_file(rename.temporary) && unheld(rename.temporary)
                                      ? renameat(directory, rename.temporary.c_str(), directory,
                                                 rename.final_name.c_str()) == 0
                                      : holds_file(rename.final_name);
            if (!rename.follower)
                leader_in_place = in_place;
        }
    }
    unlinkat(directory, journal_name().c_str(), 0);
}

/// Writes the journal of renames into directory, created exclusively;
/// false (nothing left) when it cannot, and the renames go unrecorded.
bool write_journal(int directory, const std::vector<JournalRename> &renames)
{
    const int fd = openat(directory, journal_name().c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, journal_mode);
    if (fd < 0)
        return false;
    const std::string text = journal_text(renames);
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < text.size()) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        ok = put > 0;
        done += ok ? static_cast<std::size_t>(put) : 0;
    }
    ok = close(fd) == 0 && ok;
    if (!ok)
        unlinkat(directory, journal_name().c_str(), 0);
    return ok;
}

/// True when a journal in temporary's directory, written whole, names
/// the file at temporary to be renamed.
bool journal_lists(const std::string &temporary)
{
    const std::string where = directory_of(temporary);
    if (!journal_present(where))
        return false;
    const int directory = open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string text;
    std::vector<JournalRename> renames;
    const bool read = directory >= 0 && read_journal(directory, &text);
    if (directory >= 0)
        close(directory);
    if (!read || !journal_renames(text, &renames))
        return false;
    const std::string base = base_of(temporary);
    for (const JournalRename &rename : renames)
        if (rename.temporary == base)
            return true;
    return false;
}

/// The directory where, open and locked, with any journal a killed
/// commit left there carried out; -1 when it cannot be opened.
int lock_directory(const std::string &where)
{
    const int directory = open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return -1;
    while (flock(directory, LOCK_EX) != 0 && errno == EINTR) {
    }
    carry_out_journal(directory);
    return directory;
}

/// Opens a socket's name for writing by connecting to it.
int connect_socket(const char *name)
{
    struct sockaddr_un address {};
    if (std::strlen(name) >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, name);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<const struct sockaddr *>(&address), sizeof address) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

/// How many links are followed from an output name before it is taken
/// as it stands: the kernel's own limit.
constexpr int max_link_steps = 40;

/// The directories of the system's devices and processes: no name under
/// them, nor a link that leads there, is ever renamed over or removed.
const char *const system_directories[] = {"/dev", "/proc"};

/// Names that stand for a descriptor of the process, before its number.
const char *const descriptor_directories[] = {"/dev/fd/", "/proc/self/fd/",
                                              "/proc/thread-self/fd/"};

/// The standard streams' names and their descriptors.
const struct {
    const char *name;
    int descriptor;
} standard_names[] = {{"/dev/stdout", STDOUT_FILENO}, {"/dev/stderr", STDERR_FILENO}};

bool starts_with(const std::string &text, const std::string &start)
{
    return text.compare(0, start.size(), start) == 0;
}

/// The most digits a descriptor number is read with: any more could not
/// be held in an int.
constexpr std::size_t max_descriptor_digits = 9;

/// The number text holds when it is decimal digits alone, else -1.
int descriptor_number(const std::string &text)
{
    if (text.empty() || text.size() > max_descriptor_digits ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::atoi(text.c_str());
}

/// The real path of the process's own /proc directory ("/proc/<pid>"), or
/// empty when /proc is not there.
std::string own_proc_directory()
{
    char *real = realpath("/proc/self", nullptr);
    const std::string directory = real ? real : "";
    std::free(real);
    return directory;
}

/// The descriptor of the process that path stands for (/dev/stdout,
/// /dev/fd/N, /proc/self/fd/N and what /proc/self resolves to), or -1.
int descriptor_named(const std::string &path)
{
    for (const auto &standard : standard_names)
        if (path == standard.name)
            return standard.descriptor;
    for (const char *directory : descriptor_directories)
        if (starts_with(path, directory))
            return descriptor_number(path.substr(std::strlen(directory)));
    if (!starts_with(path, "/proc/"))
        return -1;
    const std::string own = own_proc_directory();
    if (own.empty() || !starts_with(path, own + '/'))
        return -1;
    std::string rest = path.substr(own.size() + 1);
    if (starts_with(rest, "task/")) {
        // A thread's directory shares the process's descriptors.
        const std::string::size_type slash = rest.find('/', 5);
        if (slash == std::string::npos || descriptor_number(rest.substr(5, slash - 5)) < 0)
            return -1;
        rest = rest.substr(slash + 1);
    }
    return starts_with(rest, "fd/") ? descriptor_number(rest.substr(3)) : -1;
}

/// True when path is one of the system directories or lies under one.
bool is_system_path(const std::string &path)
{
    for (const char *directory : system_directories)
        if (path == directory || starts_with(path, std::string(directory) + '/'))
            return true;
    return false;
}

/// path with its directory part resolved to its real path, so that a
/// link among the directories (/dev/fd) no longer hides where it leads;
/// path as it is when the directory cannot be resolved.
std::string resolved_directory(const std::string &path)
{
    const std::string::size_type slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    char *real = realpath(directory_of(path).c_str(), nullptr);
    if (!real)
        return path;
    std::string resolved = real;
    std::free(real);
    return (resolved == "/" ? "" : resolved) + '/' + base;
}

/// Where an output name leads once its links are followed.
struct OutputTarget {
    int descriptor = -1; ///< the process's descriptor it stands for, or -1
    bool device = false; ///< a device, FIFO or socket, written into as it stands
    bool system = false; ///< it or a link on its way lies under /dev or /proc
};

/// Follows name's links one by one.  A link of another user's (not the
/// run's, not root's) is not followed into a descriptor or a device.
OutputTarget output_target(const char *name)
{
    OutputTarget target;
    bool trusted = true;
    std::string path = name;
    for (int step = 0; step <= max_link_steps; ++step) {
        const std::string real = resolved_directory(path);
        target.system = target.system || is_system_path(path) || is_system_path(real);
        int descriptor = descriptor_named(path);
        if (descriptor < 0)
            descriptor = descriptor_named(real);
        if (descriptor >= 0) {
            target.system = true;
            if (trusted)
                target.descriptor = descriptor;
            return target;
        }
        struct stat st;
        if (lstat(real.c_str(), &st) != 0)
            return target;
        if (!S_ISLNK(st.st_mode)) {
            target.device =
                trusted && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
            return target;
        }
        if (st.st_uid != geteuid() && st.st_uid != 0)
            trusted = false;
        char link[PATH_MAX];
        const ssize_t length = readlink(real.c_str(), link, sizeof link - 1);
        if (length <= 0)
            return target;
        link[length] = '\0';
        path = link[0] == '/' ? std::string(link) : directory_of(real) + '/' + link;
    }
    return target;
}

/// Writes through a copy of the process's descriptor fd, at its own
/// offset and with its own flags (appending or not).
std::FILE *open_descriptor(int fd)
{
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return nullptr;
    std::FILE *stream = fdopen(copy, "wb");
    if (!stream) {
        const int error = errno;
        close(copy);
        errno = error;
    }
    return stream;
}

/// Writes into a device, FIFO or socket as it stands.
std::FILE *open_device(const char *name)
{
    int fd = open(name, O_WRONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENXIO) {
        struct stat st;
        if (stat(name, &st) == 0 && S_ISSOCK(st.st_mode))
            fd = connect_socket(name);
    }
    if (fd < 0)
        return nullptr;
    std::FILE *stream = fdopen(fd, "wb");
    if (!stream)
        close(fd);
    return stream;
}

} // namespace

int outfile_open_regular(const char *name, int flags)
{
    const int fd = open(name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, create_mode);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool outfile_is_device(const char *name)
{
    const OutputTarget target = output_target(name);
    return target.descriptor >= 0 || target.device;
}

bool outfile_is_standard_output(const char *name)
{
    const OutputTarget target = output_target(name);
    struct stat written, standard;
    if (target.descriptor == STDOUT_FILENO)
        return true;
    if (target.descriptor >= 0 ? fstat(target.descriptor, &written) != 0
                               : !target.device || stat(name, &written) != 0)
        return false;
    return fstat(STDOUT_FILENO, &standard) == 0 && written.st_dev == standard.st_dev &&
           written.st_ino == standard.st_ino;
}

bool outfile_remove_abandoned(const char *name, int min_age_seconds)
{
    const int fd = outfile_open_regular(name, O_RDONLY);
    if (fd < 0)
        return false;
    bool removed = false;
    struct stat held, named;
    // Whoever holds the lock on this very file is alive; only the one who
    // took it may remove the file, so two removers never meet.  With no
    // age asked for, the clocks are not compared at all: a file's time may
    // stand a little ahead of the system's seconds.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 &&
        (min_age_seconds <= 0 || std::time(nullptr) - held.st_mtime >= min_age_seconds) &&
        lstat(name, &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
        removed = unlink(name) == 0;
    close(fd);
    return removed;
}

bool outfile_hold_created(int fd)
{
    struct stat st;
    while (flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) {
            close(fd);
            return false;
        }
    if (fstat(fd, &st) != 0 || st.st_nlink == 0) {
        close(fd);
        return false;
    }
    return true;
}

namespace {

/// OutfileHandle::create, the entry listed for the file in *entry.
std::FILE *create_temporary(const char *final_name, std::string *temporary, Pending **entry)
{
    const std::string first = std::string(final_name) + temporary_ending;
    *temporary = first;
    if (output_target(final_name).system) {
        errno = EPERM;
        return nullptr;
    }
    for (int n = 0; n < max_temporary_names;) {
        const std::string name = n == 0 ? first : first + '.' + std::to_string(n);
        const SignalBlock blocked;
        // Readable too: what was written is read back through this very
        // file (OutfileHandle::read_back), never by its name.
        const int fd =
            open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode);
        if (fd < 0) {
            if (errno != EEXIST)
                return nullptr;
            // A killed commit's file is its journal's to put in place, not
            // an abandoned one to remove.
            if (journal_lists(name) || !outfile_remove_abandoned(name.c_str(), 0))
                ++n;
            continue;
        }
        if (!outfile_hold_created(fd))
            continue;
        const int stream_fd = dup(fd);
        std::FILE *stream = stream_fd >= 0 ? fdopen(stream_fd, "wb") : nullptr;
        if (!stream || !add_pending(name, final_name, fd)) {
            const int error = stream || stream_fd < 0 ? errno : ENOMEM;
            if (stream)
                std::fclose(stream);
            else if (stream_fd >= 0)
                close(stream_fd);
            unlink(name.c_str());
            close(fd);
            errno = error;
            return nullptr;
        }
        install_handlers();
        *temporary = name;
        *entry = pending;
        return stream;
    }
    errno = EEXIST;
    return nullptr;
}

/// OutfileHandle::open_output, the entry listed for the file, or null for
/// a device, in *entry.
std::FILE *open_output(const char *final_name, std::string *written, Pending **entry)
{
    *entry = nullptr;
    const OutputTarget target = output_target(final_name);
    if (target.descriptor >= 0 || target.device) {
        // Written in place from here on: no other file's bytes between.
        outfile_take_turn();
        *written = final_name;
        return target.descriptor >= 0 ? open_descriptor(target.descriptor)
                                      : open_device(final_name);
    }
    // A directory, a link or anything else but a regular file at the
    // temporary name was left by no killed run: the report is not written.
    const std::string first = std::string(final_name) + temporary_ending;
    struct stat st;
    if (lstat(first.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *written = first;
        errno = EEXIST;
        return nullptr;
    }
    return create_temporary(final_name, written, entry);
}

} // namespace

bool outfile_can_take(const char *final_name)
{
    struct stat st, directory;
    if (lstat(final_name, &st) != 0)
        return true;
    if (S_ISDIR(st.st_mode))
        return false;
    // In a sticky directory only the file's owner, the directory's or
    // root may rename over it.
    const uid_t user = geteuid();
    return user == 0 || st.st_uid == user ||
           stat(directory_of(final_name).c_str(), &directory) != 0 ||
           !(directory.st_mode & S_ISVTX) || directory.st_uid == user;
}

namespace {

/// Renames entry's file over its final name and unlists it, at once: the
/// signal handler never removes a name that is no longer this run's.  True
/// when the rename succeeded.
bool commit_entry(Pending *entry)
{
    const SignalBlock blocked;
    const bool renamed = std::rename(entry->temporary, entry->final_name) == 0;
    drop_pending(entry);
    return renamed;
}

/// A new descriptor on entry's file at its start (OutfileHandle::read_back),
/// or -1.
int read_back(const Pending *entry)
{
    if (!entry)
        return -1;
    const int fd = fcntl(entry->hold, F_DUPFD_CLOEXEC, 0);
    if (fd >= 0 && lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

/// Removes entry's file and unlists it.
void discard_entry(Pending *entry)
{
    const SignalBlock blocked;
    unlink(entry->temporary);
    drop_pending(entry);
}

} // namespace

bool outfile_close(std::FILE *stream, int *error)
{
    // A write that failed on the way (full disk, I/O error) leaves the
    // stream's error flag set; the last buffered bytes fail at the flush or
    // the close.  The first failure's errno is kept, EIO when it says
    // nothing.
    *error = 0;
    const auto keep = [error] {
        if (!*error)
            *error = errno ? errno : EIO;
    };
    errno = 0;
    if (std::fflush(stream) != 0 || std::ferror(stream))
        keep();
    errno = 0;
    if (std::fclose(stream) != 0)
        keep();
    return *error == 0;
}

/* --- OutfileHandle --- */

OutfileHandle::~OutfileHandle() { discard(); }

OutfileHandle::OutfileHandle(OutfileHandle &&other) noexcept { *this = std::move(other); }

OutfileHandle &OutfileHandle::operator=(OutfileHandle &&other) noexcept
{
    if (this != &other) {
        discard();
        stream_ = std::exchange(other.stream_, nullptr);
        entry_ = std::exchange(other.entry_, nullptr);
        written_ = std::move(other.written_);
        final_ = std::move(other.final_);
        error_ = std::exchange(other.error_, 0);
        in_place_ = std::exchange(other.in_place_, false);
    }
    return *this;
}

bool OutfileHandle::create(const char *final_name)
{
    discard();
    stream_ = create_temporary(final_name, &written_, &entry_);
    return opened(final_name);
}

bool OutfileHandle::open_output(const char *final_name)
{
    discard();
    stream_ = ::open_output(final_name, &written_, &entry_);
    return opened(final_name);
}

bool OutfileHandle::opened(const char *final_name)
{
    final_ = final_name;
    if (!stream_)
        entry_ = nullptr;
    in_place_ = stream_ && !entry_;
    return stream_ != nullptr;
}

bool OutfileHandle::close()
{
    if (!stream_)
        return error_ == 0;
    const bool closed = outfile_close(stream_, &error_);
    stream_ = nullptr;
    return closed;
}

bool OutfileHandle::commit()
{
    outfile_take_turn();
    Pending *const entry = std::exchange(entry_, nullptr);
    if (!entry)
        return std::exchange(in_place_, false);
    // A killed commit's files go in place before this one joins them.
    const std::string where = directory_of(final_);
    const int directory = journal_present(where) ? lock_directory(where) : -1;
    const bool renamed = commit_entry(entry);
    if (directory >= 0)
        ::close(directory);
    return renamed;
}

void OutfileHandle::discard()
{
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    in_place_ = false;
    if (Pending *const entry = std::exchange(entry_, nullptr))
        discard_entry(entry);
}

int OutfileHandle::read_back() const { return ::read_back(entry_); }

/* --- OutfileSet --- */

void OutfileSet::add(OutfileHandle file) { files_.push_back(std::move(file)); }

void OutfileSet::add_after(OutfileHandle file, const std::string &leader)
{
    followers_.push_back(Follower{std::move(file), leader});
}

void OutfileSet::take(OutfileSet &&other)
{
    for (OutfileHandle &file : other.files_)
        files_.push_back(std::move(file));
    other.files_.clear();
    for (Follower &follower : other.followers_)
        followers_.push_back(std::move(follower));
    other.followers_.clear();
}

bool OutfileSet::commit(void (*failed)(const std::string &final_name))
{
    outfile_take_turn();
    // The files renamed, in order: the set's from the most recent, each
    // followed by the files that go right after it.
    struct Step {
        OutfileHandle *file;
        bool follower;
    };
    std::vector<Step> steps;
    for (auto file = files_.rbegin(); file != files_.rend(); ++file) {
        if (!file->holds_file())
            continue;
        steps.push_back({&*file, false});
        for (Follower &follower : followers_)
            if (follower.leader == file->final_ && follower.file.holds_file())
                steps.push_back({&follower.file, true});
    }
    // A single file is renamed at once, with no lock needed but for a
    // killed commit's journal to carry out first.  Several are renamed
    // under the lock of the directory of the first one added (the report,
    // which has the others beside it), and, when they all lie there,
    // recorded in a journal first; the cleanup signals wait until they
    // are all in place.
    const OutfileHandle *first = nullptr;
    std::size_t count = 0;
    for (const Step &step : steps)
        if (step.file->entry_) {
            if (!step.follower)
                first = step.file;
            ++count;
        }
    for (const Step &step : steps)
        if (!first && step.file->entry_)
            first = step.file;
    const std::string where = first ? directory_of(first->final_) : std::string();
    const int directory =
        count > 1 || (count == 1 && journal_present(where)) ? lock_directory(where) : -1;
    std::vector<JournalRename> renames;
    for (const Step &step : steps) {
        struct stat st;
        if (directory < 0 || count < 2 || !step.file->entry_ ||
            directory_of(step.file->final_) != where || fstat(step.file->entry_->hold, &st) != 0)
            break;
        renames.push_back({base_of(step.file->entry_->temporary), base_of(step.file->final_),
                           st.st_ino, step.follower});
    }
    const bool journaled =
        count > 1 && renames.size() == steps.size() && write_journal(directory, renames);
    std::vector<std::string> not_renamed;
    {
        std::optional<SignalBlock> blocked;
        if (journaled)
            blocked.emplace();
        bool leader_in_place = false;
        for (const Step &step : steps) {
            OutfileHandle &file = *step.file;
            if (step.follower && !leader_in_place) {
                file.discard();
                continue;
            }
            Pending *const entry = std::exchange(file.entry_, nullptr);
            const bool in_place =
                entry ? commit_entry(entry) : std::exchange(file.in_place_, false);
            if (entry && outfile_rename_hook)
                outfile_rename_hook(file.final_.c_str());
            if (!in_place)
                not_renamed.push_back(file.final_);
            if (!step.follower)
                leader_in_place = in_place;
        }
    }
    if (journaled)
        unlinkat(directory, journal_name().c_str(), 0);
    if (directory >= 0)
        close(directory);
    // The followers of a file that was not there to commit never go.
    for (Follower &follower : followers_)
        follower.file.discard();
    if (failed)
        for (const std::string &name : not_renamed)
            failed(name);
    return not_renamed.empty();
}

void (*outfile_rename_hook)(const char *final_name) = nullptr;

void outfile_remove_pending_at_exit()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : cleanup_signals)
        sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    // Never released: the process ends.
    pending_lock.lock();
    for (const Pending *p = pending; p; p = p->next)
        unlink(p->temporary);
}

void (*outfile_out_of_memory)() = std::abort;

void (*outfile_turn_hook)() = nullptr;

void outfile_take_turn()
{
    if (outfile_turn_hook)
        outfile_turn_hook();
}

int outfile_threads_left = -1;

namespace {

/// Most threads of a run's work.
constexpr long threads_most = 256;

} // namespace

long outfile_positive_variable(const char *name, long most)
{
    const char *value = std::getenv(name);
    if (!value)
        return 0;
    char *end = nullptr;
    const long count = std::strtol(value, &end, 10);
    if (end == value || *end != '\0' || count <= 0)
        return 0;
    return count < most ? count : most;
}

bool outfile_address_space_capped()
{
    struct rlimit limit;
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

unsigned outfile_thread_count()
{
    if (const long count = outfile_positive_variable("TALLYREP_THREADS", threads_most))
        return static_cast<unsigned>(count);
    // Each thread takes tens of megabytes of address space (its stack, its
    // heap arena): a capped address space is left to the tree and the
    // report, and the work is serial.
    if (outfile_address_space_capped())
        return 1;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores ? cores : 1;
}

std::thread outfile_start_thread(std::function<void()> work)
{
    // A new thread starts with its creator's signal mask.
    const SignalBlock blocked;
    if (outfile_threads_left == 0)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    if (outfile_threads_left > 0)
        --outfile_threads_left;
    return std::thread([work = std::move(work)] {
        try {
            work();
            outfile_thread_state_release();
        } catch (const std::bad_alloc &) {
            outfile_out_of_memory();
        }
    });
}
