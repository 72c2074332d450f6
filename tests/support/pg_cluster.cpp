#include "pg_cluster.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/// Where Debian's server packages put their programs, one directory per version.
const char debian_server_root[] = "/usr/lib/postgresql";

/// The user the server runs as when the tests run as root, and the
/// program that runs a command as that user.
const char server_user[] = "nobody";
const char run_as_user[] = "/usr/sbin/runuser";

/// The database role the cluster is made with; it needs no password.
const char superuser[] = "tallyrep";

/// The watchdog: waits for its standard input to end, then runs the stop
/// command it is given after the directory and removes the directory.
const char watchdog_script[] =
    "cat >/dev/null; dir=$1; shift; \"$@\" >/dev/null 2>&1; rm -rf \"$dir\"";

} // namespace

std::string pg_server_bin_dir()
{
    std::error_code ignored;
    std::string best;
    int best_version = -1;
    for (const auto &entry : std::filesystem::directory_iterator(debian_server_root, ignored)) {
        const std::string bin = (entry.path() / "bin").string();
        if (!file_exists(bin + "/initdb") || !file_exists(bin + "/pg_ctl"))
            continue;
        const int version = std::atoi(entry.path().filename().c_str());
        if (version > best_version) {
            best_version = version;
            best = bin;
        }
    }
    return best;
}

PgCluster::PgCluster() : bin_(pg_server_bin_dir())
{
    if (bin_.empty()) {
        why_not_ = std::string("no PostgreSQL server installed (no initdb under ") +
                   debian_server_root + "/*/bin)";
        return;
    }
    dir_ = std::make_unique<TempDir>();
    if (geteuid() == 0) {
        if (!file_exists(run_as_user)) {
            why_not_ = std::string("running as root and no ") + run_as_user +
                       " to start the server as " + server_user;
            return;
        }
        const passwd *user = getpwnam(server_user);
        if (!user || chown(dir_->path().c_str(), user->pw_uid, user->pw_gid) != 0) {
            why_not_ = std::string("cannot hand the cluster's directory to ") + server_user;
            return;
        }
    }
    const ToolResult made =
        run_as_owner({command("initdb"), "-D", dir_->file("data"), "-A", "trust", "-U", superuser,
                      "--no-sync", "-E", "UTF8", "--locale=C"});
    if (made.status != 0) {
        why_not_ = "initdb failed: " + made.out + made.err;
        return;
    }
    // The server keeps the descriptors pg_ctl had: it is started with its
    // output in a file, not a pipe that would then never end.
    std::vector<std::string> start = owner_prefix();
    for (const std::string &arg : std::vector<std::string>{
             command("pg_ctl"), "-D", dir_->file("data"), "-l", dir_->file("server.log"), "-w",
             "-o", "-k " + dir_->path() + " -c listen_addresses= -F", "start"})
        start.push_back(arg);
    const int pid = start_program(start, {}, dir_->file("pg_ctl.err"), dir_->path());
    int status = -1;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        why_not_ = "pg_ctl start failed: " + read_file(dir_->file("pg_ctl.err")) +
                   read_file(dir_->file("server.log"));
        return;
    }
    started_ = start_watchdog();
    if (!started_) {
        why_not_ = "the cluster's watchdog could not be started";
        run_as_owner(stop_command());
    }
}

PgCluster::~PgCluster()
{
    if (started_)
        run_as_owner(stop_command());
    if (watchdog_pid_ > 0) {
        close(watchdog_pipe_);
        int status = 0;
        waitpid(watchdog_pid_, &status, 0);
    }
}

std::vector<std::string> PgCluster::stop_command() const
{
    return {command("pg_ctl"), "-D", dir_->file("data"), "-m", "immediate", "-w", "stop"};
}

bool PgCluster::start_watchdog()
{
    std::vector<std::string> words = {"/bin/sh", "-c", watchdog_script, "watchdog", dir_->path()};
    for (const std::vector<std::string> &part : {owner_prefix(), stop_command()})
        words.insert(words.end(), part.begin(), part.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = fork();
    if (pid == 0) {
        // Its own session, so that a signal to the tests' process group
        // leaves it to do its work.
        setsid();
        const int null = open("/dev/null", O_WRONLY);
        if (dup2(ends[0], 0) < 0 || null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0)
            _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(ends[0]);
    if (pid < 0) {
        close(ends[1]);
        return false;
    }
    watchdog_pid_ = pid;
    watchdog_pipe_ = ends[1];
    return true;
}

std::string PgCluster::command(const std::string &program) const { return bin_ + "/" + program; }

std::vector<std::string> PgCluster::owner_prefix() const
{
    if (geteuid() == 0)
        return {run_as_user, "-u", server_user, "--"};
    return {};
}

ToolResult PgCluster::run_as_owner(const std::vector<std::string> &argv) const
{
    std::vector<std::string> full = owner_prefix();
    full.insert(full.end(), argv.begin(), argv.end());
    return run_program(full, {}, dir_->path());
}

std::string PgCluster::new_database(const std::string &name)
{
    if (!started_)
        return "";
    const ToolResult made =
        run_as_owner({command("createdb"), "-h", dir_->path(), "-U", superuser, name});
    if (made.status != 0)
        return "";
    return "postgresql:///" + name + "?host=" + dir_->path() + "&user=" + superuser;
}

std::string PgCluster::unreachable_address() const
{
    return std::string("postgresql:///postgres?host=") + (dir_ ? dir_->path() : "/nonexistent") +
           "/nowhere&user=" + superuser + "&connect_timeout=5";
}
