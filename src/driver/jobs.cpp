#include "driver/jobs.h"

#include "outfile/outfile.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/futex.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/// The turn's value once the run has ended: no file's.
constexpr int turn_ended = -1;

/// What the workers of a run share, in memory mapped into each of them.
struct JobShared {
    std::atomic<int> next{0};        ///< the next results file to take
    std::atomic<int> turn{0};        ///< the file whose effects may be seen now
    std::atomic<int> ended{0};       ///< set once a file ended the run
    std::atomic<int> loop_status{0}; ///< what the file that stopped the run returned
    RunTally tally;                  ///< the run's tally, handed on in turn
};

/// A worker's own state: which file it is on and where its words go.
struct Worker {
    JobShared *shared = nullptr;
    int file = -1;        ///< the results file in hand, -1 between files
    bool in_turn = false; ///< the file in hand has its turn
    RunOutputs *outputs = nullptr;
    int real_out = -1;    ///< the run's standard output (-1: closed)
    int real_err = -1;    ///< the run's standard error (-1: closed)
    int capture_out = -1; ///< what goes to standard output until the file's turn
    int capture_err = -1; ///< and to standard error; -1 when it goes with the output
    bool err_with_out = false; ///< both are one file: one capture keeps their order
};

/// The worker of this process; one per worker process, used by the
/// process's threads under the turn it holds.
Worker worker;

void futex_wait(std::atomic<int> *word, int value)
{
    syscall(SYS_futex, reinterpret_cast<int *>(word), FUTEX_WAIT, value, nullptr, nullptr, 0);
}

void futex_wake_all(std::atomic<int> *word)
{
    syscall(SYS_futex, reinterpret_cast<int *>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

/// Marks the run ended and wakes every worker waiting for a turn.
void end_run(JobShared *shared)
{
    shared->ended.store(1);
    shared->turn.store(turn_ended);
    futex_wake_all(&shared->turn);
}

/// Waits until it is file's turn; false once the run has ended instead.
bool wait_turn(JobShared *shared, int file)
{
    for (;;) {
        const int turn = shared->turn.load();
        if (shared->ended.load())
            return false;
        if (turn == file)
            return true;
        futex_wait(&shared->turn, turn);
    }
}

/// Ends a worker whose file will never have its turn: nothing of it is seen.
[[noreturn]] void leave_unseen()
{
    outfile_remove_pending_at_exit();
    _exit(0);
}

/// Writes all of bytes to fd, whatever it takes.
void write_all(int fd, const char *bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t done = write(fd, bytes, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return;
        bytes += done;
        size -= static_cast<std::size_t>(done);
    }
}

/// Copies what capture holds to fd and empties it.
void flush_capture(int capture, int fd)
{
    if (capture < 0)
        return;
    char buffer[65536];
    off_t at = 0;
    for (;;) {
        const ssize_t got = pread(capture, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        if (fd >= 0)
            write_all(fd, buffer, static_cast<std::size_t>(got));
        at += got;
    }
    if (ftruncate(capture, 0) != 0 || lseek(capture, 0, SEEK_SET) != 0)
        return;
}

/// Writes out what the file in hand said, in its turn.
void flush_file_words()
{
    std::fflush(stdout);
    std::fflush(stderr);
    flush_capture(worker.capture_out, worker.real_out);
    flush_capture(worker.capture_err, worker.real_err);
}

/// Points standard output and error at the captures (on), or back at the
/// run's own (off); a descriptor that was closed stays closed.
void capture_words(bool on)
{
    std::fflush(stdout);
    std::fflush(stderr);
    if (worker.real_out >= 0 && worker.capture_out >= 0)
        dup2(on ? worker.capture_out : worker.real_out, STDOUT_FILENO);
    const int capture_err = worker.err_with_out ? worker.capture_out : worker.capture_err;
    if (worker.real_err >= 0 && capture_err >= 0)
        dup2(on ? capture_err : worker.real_err, STDERR_FILENO);
}

/// outfile_turn_hook of a worker: waits for the file in hand's turn,
/// takes the run's tally as the earlier files left it, writes out what the
/// file said so far and lets the rest of it go straight to the run's
/// standard output and error, in order with what it writes in place.
void take_turn()
{
    if (worker.file < 0 || worker.in_turn)
        return;
    if (!wait_turn(worker.shared, worker.file))
        leave_unseen();
    worker.in_turn = true;
    worker.outputs->tally = worker.shared->tally;
    flush_file_words();
    capture_words(false);
}

/// At the exit of a worker in the middle of a file (a fatal or internal
/// error): its words come out in its turn and the run ends there.
void exit_in_turn()
{
    if (worker.file < 0)
        return;
    if (!worker.in_turn && !wait_turn(worker.shared, worker.file))
        _exit(0);
    flush_file_words();
    worker.file = -1;
    end_run(worker.shared);
}

/// A new descriptor at 3 or above for a capture file, or -1.
int new_capture()
{
    const int fd = static_cast<int>(syscall(SYS_memfd_create, "tallyrep-words", 0));
    if (fd < 0)
        return -1;
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return high;
}

/// Whether descriptors a and b lead to the same file (a terminal, a pipe).
bool same_file(int a, int b)
{
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

/// Makes the captures of this worker's standard output and error, one for
/// both when they are the same file, so that their bytes keep their order.
void start_captures()
{
    const bool out_open = fcntl(STDOUT_FILENO, F_GETFD) >= 0;
    const bool err_open = fcntl(STDERR_FILENO, F_GETFD) >= 0;
    worker.err_with_out = out_open && err_open && same_file(STDOUT_FILENO, STDERR_FILENO);
    if (out_open) {
        worker.real_out = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        worker.capture_out = new_capture();
    }
    if (err_open) {
        worker.real_err = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (!worker.err_with_out)
            worker.capture_err = new_capture();
    }
}

/* --- What a file hands on to the run, through the carry file --- */

void put_number(QByteArray *out, long long value)
{
    out->append(reinterpret_cast<const char *>(&value), sizeof value);
}

void put_bytes(QByteArray *out, const QByteArray &bytes)
{
    put_number(out, bytes.size());
    out->append(bytes);
}

/// Reads what put_number and put_bytes wrote, in order.
struct CarryReader {
    const QByteArray &data;
    long long at = 0;

    long long number()
    {
        long long value = 0;
        if (at + static_cast<long long>(sizeof value) <= data.size())
            std::memcpy(&value, data.constData() + at, sizeof value);
        at += sizeof value;
        return value;
    }
    QByteArray bytes()
    {
        const long long size = number();
        const QByteArray out = data.mid(at, size);
        at += size;
        return out;
    }
    bool more() const { return at < data.size(); }
};

/// One file's part of the run's JUnit file and its index entries.
QByteArray carry_of(const RunOutputs &outputs, const std::vector<ViewIndexEntry> &index)
{
    QByteArray out;
    put_bytes(&out, outputs.run_junit.suites);
    put_number(&out, outputs.run_junit.tests);
    put_number(&out, outputs.run_junit.failures);
    put_number(&out, static_cast<long long>(index.size()));
    for (const ViewIndexEntry &entry : index) {
        put_bytes(&out, QByteArray::fromStdString(entry.page));
        put_bytes(&out, entry.summary.title.toUtf8());
        put_number(&out, entry.summary.passed);
        put_number(&out, entry.summary.failed);
        put_number(&out, static_cast<long long>(entry.summary.state));
        put_number(&out, static_cast<long long>(entry.graphics.size()));
        for (const std::string &page : entry.graphics)
            put_bytes(&out, QByteArray::fromStdString(page));
        put_bytes(&out, QByteArray::fromStdString(entry.trend));
    }
    return out;
}

/// Adds every file's carry, in their order, to outputs and index.
void take_carries(const QByteArray &data, RunOutputs *outputs, std::vector<ViewIndexEntry> *index)
{
    CarryReader in{data};
    while (in.more()) {
        outputs->run_junit.suites += in.bytes();
        outputs->run_junit.tests += static_cast<int>(in.number());
        outputs->run_junit.failures += static_cast<int>(in.number());
        for (long long entries = in.number(); entries > 0; --entries) {
            ViewIndexEntry entry;
            entry.page = in.bytes().toStdString();
            entry.summary.title = QString::fromUtf8(in.bytes());
            entry.summary.passed = in.number();
            entry.summary.failed = in.number();
            entry.summary.state = static_cast<ViewState>(in.number());
            for (long long pages = in.number(); pages > 0; --pages)
                entry.graphics.push_back(in.bytes().toStdString());
            entry.trend = in.bytes().toStdString();
            view_index_add(index, std::move(entry));
        }
    }
}

/// The whole of the file at fd, from its start.
QByteArray read_whole(int fd)
{
    QByteArray data;
    char buffer[65536];
    off_t at = 0;
    for (;;) {
        const ssize_t got = pread(fd, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return data;
        data.append(buffer, static_cast<int>(got));
        at += got;
    }
}

/// A worker process: takes results files in their order until none is
/// left or the run has ended.
[[noreturn]] void work(pid_t parent, JobShared *shared, int carry, const std::vector<char *> &paths,
                       const RunOptions &options, RunOneFile one)
{
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        leave_unseen();
    worker.shared = shared;
    start_captures();
    outfile_turn_hook = take_turn;
    std::atexit(exit_in_turn);
    const int count = static_cast<int>(paths.size());
    while (!shared->ended.load()) {
        const int file = shared->next.fetch_add(1);
        if (file >= count)
            break;
        RunOutputs outputs;
        std::vector<ViewIndexEntry> index;
        worker.outputs = &outputs;
        worker.in_turn = false;
        worker.file = file;
        capture_words(true);
        const int status = one(paths[static_cast<std::size_t>(file)], options, &outputs, &index);
        take_turn();
        shared->tally = outputs.tally;
        const QByteArray handed = carry_of(outputs, index);
        write_all(carry, handed.constData(), static_cast<std::size_t>(handed.size()));
        flush_file_words();
        worker.file = -1;
        if (status != 0) {
            shared->loop_status.store(status);
            end_run(shared);
            break;
        }
        shared->turn.store(file + 1);
        futex_wake_all(&shared->turn);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

} // namespace

int run_jobs(const std::vector<char *> &paths, const RunOptions &options, RunOneFile one,
             RunOutputs *outputs, std::vector<ViewIndexEntry> *index)
{
    void *memory =
        mmap(nullptr, sizeof(JobShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    const int carry = new_capture();
    if (memory == MAP_FAILED || carry < 0) {
        // No room for jobs: one file after another.
        if (memory != MAP_FAILED)
            munmap(memory, sizeof(JobShared));
        for (char *path : paths)
            if (const int status = one(path, options, outputs, index))
                return status;
        return 0;
    }
    auto *shared = new (memory) JobShared;
    shared->tally = outputs->tally;
    std::fflush(stdout);
    std::fflush(stderr);
    const std::size_t workers = std::min<std::size_t>(options.jobs, paths.size());
    const pid_t parent = getpid();
    std::vector<pid_t> started;
    for (std::size_t i = 0; i < workers; ++i) {
        const pid_t pid = fork();
        if (pid == 0)
            work(parent, shared, carry, paths, options, one);
        if (pid < 0)
            break;
        started.push_back(pid);
    }
    if (started.empty()) {
        munmap(memory, sizeof(JobShared));
        close(carry);
        for (char *path : paths)
            if (const int status = one(path, options, outputs, index))
                return status;
        return 0;
    }
    // A worker that ended otherwise than by its own last file ends the run.
    int ended_status = 0;
    int ended_signal = 0;
    for (std::size_t left = started.size(); left > 0;) {
        int status = 0;
        if (waitpid(-1, &status, 0) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        --left;
        if (WIFSIGNALED(status) && !ended_signal && !ended_status) {
            ended_signal = WTERMSIG(status);
            end_run(shared);
        } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && !ended_status &&
                   !ended_signal) {
            ended_status = WEXITSTATUS(status);
            end_run(shared);
        }
    }
    if (ended_signal) {
        std::signal(ended_signal, SIG_DFL);
        std::raise(ended_signal);
        std::exit(128 + ended_signal);
    }
    if (ended_status)
        std::exit(ended_status);
    outputs->tally = shared->tally;
    take_carries(read_whole(carry), outputs, index);
    const int status = shared->loop_status.load();
    close(carry);
    munmap(memory, sizeof(JobShared));
    return status;
}
