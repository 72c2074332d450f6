/*
 * Runs programs in child processes for the tests and reads and writes their files. run_program
 * waits for the program and returns its outputs and status, while start_program returns a process
 * id at once and leaves the waiting to its caller. Both take arguments and environment from an
 * Exec, and run_tool is run_program with the tool's path put in front.
 */
#include "tool_run.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

extern char **environ;

namespace {

// Starts from an empty map and not from the test's own environment, so a variable that is not
// named here stays out of the program. The changes come last: one with a value replaces a default,
// one without a value removes it.
std::vector<std::string> build_env(const ToolEnv &changes)
{
    std::map<std::string, std::string> vars;
    if (const char *path = std::getenv("PATH"))
        vars["PATH"] = path;
    // Sanitizer settings, and the thread count, file size and job count
    // that pick the serial or the parallel path, reach the tool under test
    // as they reach the tests.
    for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TALLYREP_THREADS",
                             "TALLYREP_THREADED_BYTES", "TALLYREP_JOBS"})
        if (const char *value = std::getenv(name))
            vars[name] = value;
    vars["LANG"] = "C";
    vars["TOLVEXDIR"] = TALLYREP_STAGE_DIR;
    for (const auto &[name, value] : changes) {
        if (value)
            vars[name] = *value;
        else
            vars.erase(name);
    }
    std::vector<std::string> out;
    for (const auto &[name, value] : vars)
        out.push_back(name + "=" + value);
    return out;
}

// Reads both pipes together: a program blocks when one of them is full, so reading the first to
// its end could wait forever for a child stuck on the second.
void drain(int out_fd, int err_fd, std::string &out, std::string &err)
{
    struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // poll skips negative descriptors, which is how a closed pipe drops out. POLLHUP is
            // accepted because a pipe without a writer may report nothing else.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? out : err).append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // End of file or a real error ends this side. End of file comes only when no
                // process holds the write end any more, including processes the program has left
                // running.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
}

/// The argument and environment vectors of a program to execute.
struct Exec {
    std::vector<std::string> args, env_strings;
    // These pointers lead into the strings above, which must not change afterwards; a copied Exec
    // would still point into the first one's strings.
    std::vector<char *> argp, envp;
    Exec(const std::vector<std::string> &argv, const ToolEnv &env)
        : args(argv), env_strings(build_env(env))
    {
        for (auto &s : args)
            argp.push_back(s.data());
        // execve finds the end of each vector by a null pointer.
        argp.push_back(nullptr);
        for (auto &s : env_strings)
            envp.push_back(s.data());
        envp.push_back(nullptr);
    }
};

} // namespace

ToolResult run_program(const std::vector<std::string> &argv, const ToolEnv &env,
                       const std::string &cwd)
{
    Exec exec(argv, env);

    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        // Status 126 means that the directory could not be entered and 127 that the program could
        // not be executed. _exit skips the exit handlers and stdio buffers copied from the parent.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(126);
        // No search in PATH takes place, so argv must begin with a path; a relative one is
        // resolved after the change of directory.
        execve(exec.argp[0], exec.argp.data(), exec.envp.data());
        _exit(127);
    }
    // While the parent held the write ends open, drain() would never see the end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    ToolResult result;
    drain(out_pipe[0], err_pipe[0], result.out, result.err);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal gives -1, which no exit status can equal.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

int start_program(const std::vector<std::string> &argv, const ToolEnv &env,
                  const std::string &err_file, const std::string &cwd)
{
    // Everything the child needs is made before the fork: a test may run
    // several threads, and the child may only execute the program.
    Exec exec(argv, env);
    const std::string err = err_file.empty() ? "/dev/null" : err_file;
    const pid_t pid = fork();
    if (pid == 0) {
        // Ignored signals and the signal mask pass through fork and execve; both are reset so that
        // these signals have their default effect on the program.
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Opened for reading and writing because it serves as both standard input and standard
        // output.
        const int null_fd = open("/dev/null", O_RDWR);
        const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(err_fd, 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(126);
        execve(exec.argp[0], exec.argp.data(), exec.envp.data());
        _exit(127);
    }
    // Returns -1 when the fork failed; otherwise the caller has to collect the process with
    // waitpid.
    return pid;
}

ToolResult run_tool(const std::vector<std::string> &args, const ToolEnv &env,
                    const std::string &cwd)
{
    std::vector<std::string> argv{TALLYREP_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, env, cwd);
}

// Tries a small tmpfs mount for real, behind the wrapper's own arguments, and returns an empty
// string when it worked or else the reason. The shell receives the directory as $0, the first
// argument behind its script.
std::string private_mount_refusal(const std::vector<std::string> &wrapper)
{
    const TempDir dir;
    std::vector<std::string> argv = wrapper;
    for (const char *arg :
         {"/usr/bin/unshare", "-rm", "/bin/sh", "-c", "mount -t tmpfs -o size=8k tmpfs \"$0\""})
        argv.push_back(arg);
    argv.push_back(dir.path());
    const ToolResult trial = run_program(argv);
    if (trial.status == 0)
        return "";
    std::string why = trial.err.empty() ? "exit status " + std::to_string(trial.status) : trial.err;
    while (!why.empty() && why.back() == '\n')
        why.pop_back();
    return "no private mount namespace with a tmpfs here (a container or a chroot?): " + why;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tallyrep-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern then holds the name of the new
    // directory.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // Taking the error code keeps remove_all from reporting a failure by an exception, which must
    // not leave a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string &name) const { return path_ + "/" + name; }

std::string read_file(const std::string &path, bool *ok)
{
    std::ifstream in(path, std::ios::binary);
    // Tells a file that could not be opened from an empty one, as both return an empty string.
    if (ok)
        *ok = static_cast<bool>(in);
    if (!in)
        return {};
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in error too, so this one test covers both opening and
    // writing.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string &path)
{
    struct stat st;
    // stat follows symbolic links, so a link to nothing counts as absent, while a directory counts
    // as present.
    return stat(path.c_str(), &st) == 0;
}
