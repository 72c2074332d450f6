#include "outfile/outfile.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

/// Mode of every file the tool creates; the umask takes its part off.
constexpr mode_t create_mode = 0666;

/// How many "<name>.tmp.<n>" alternatives are tried before giving up: far
/// more runs than ever write one report at once.
constexpr int max_temporary_names = 1000;

/// The signals that end a run and must not leave temporary files behind.
const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};

/// One pending temporary file.  Plain C strings: the signal handler walks
/// the list and may call nothing but async-signal-safe functions.
struct Pending {
    char *temporary;
    char *final_name;
    int hold; ///< descriptor that keeps the advisory lock
    Pending *next;
    bool held_back; ///< renamed or removed on its own, never with the rest
};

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
    *entry = Pending{temp, final_copy, hold, pending, false};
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
    // A link is followed to a device only when it is the run's own or the
    // system's (/dev/stdout): one planted by another user is replaced.
    struct stat st;
    if (lstat(name, &st) != 0 ||
        (S_ISLNK(st.st_mode) && st.st_uid != geteuid() && st.st_uid != 0) || stat(name, &st) != 0)
        return false;
    return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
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

std::FILE *outfile_create_temporary(const char *final_name, std::string *temporary)
{
    const std::string first = std::string(final_name) + ".tmp";
    *temporary = first;
    for (int n = 0; n < max_temporary_names;) {
        const std::string name = n == 0 ? first : first + '.' + std::to_string(n);
        const SignalBlock blocked;
        const int fd =
            open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode);
        if (fd < 0) {
            if (errno != EEXIST)
                return nullptr;
            if (!outfile_remove_abandoned(name.c_str(), 0))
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
        return stream;
    }
    errno = EEXIST;
    return nullptr;
}

std::FILE *outfile_open_output(const char *final_name, std::string *written)
{
    if (outfile_is_device(final_name)) {
        *written = final_name;
        return open_device(final_name);
    }
    return outfile_create_temporary(final_name, written);
}

namespace {

/// The pending entry of final_name, or null.
Pending *pending_of(const char *final_name)
{
    for (Pending *p = pending; p; p = p->next)
        if (std::strcmp(final_name, p->final_name) == 0)
            return p;
    return nullptr;
}

/// The most recent pending entry that is not held back, or null.
Pending *next_to_commit()
{
    for (Pending *p = pending; p; p = p->next)
        if (!p->held_back)
            return p;
    return nullptr;
}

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

} // namespace

bool outfile_commit_pending(void (*failed)(const std::string &final_name))
{
    if (!next_to_commit())
        return true;
    bool all = true;
    // The oldest pending file is the report; its directory holds the split
    // files too.  A single file is renamed at once, with no lock needed.
    const Pending *oldest = nullptr;
    int count = 0;
    for (const Pending *p = pending; p; p = p->next)
        if (!p->held_back) {
            oldest = p;
            ++count;
        }
    const int directory = count > 1 ? open(directory_of(oldest->final_name).c_str(),
                                           O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                    : -1;
    if (directory >= 0)
        while (flock(directory, LOCK_EX) != 0 && errno == EINTR) {
        }
    while (Pending *entry = next_to_commit()) {
        const std::string final_name = entry->final_name;
        if (!commit_entry(entry)) {
            all = false;
            if (failed)
                failed(final_name);
        }
    }
    if (directory >= 0)
        close(directory);
    return all;
}

void outfile_hold_back(const char *final_name)
{
    const SignalBlock blocked;
    if (Pending *entry = pending_of(final_name))
        entry->held_back = true;
}

bool outfile_commit(const char *final_name)
{
    Pending *entry = pending_of(final_name);
    return entry && commit_entry(entry);
}

void outfile_discard_pending()
{
    const SignalBlock blocked;
    while (Pending *entry = next_to_commit()) {
        unlink(entry->temporary);
        drop_pending(entry);
    }
}

void outfile_discard(const char *final_name)
{
    const SignalBlock blocked;
    if (Pending *entry = pending_of(final_name)) {
        unlink(entry->temporary);
        drop_pending(entry);
    }
}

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

int outfile_threads_left = -1;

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
        } catch (const std::bad_alloc &) {
            outfile_out_of_memory();
        }
    });
}
