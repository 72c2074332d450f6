#include "driver/options.h"

#include "header/files.h"
#include "messages/i18nutil.h"
#include "outfile/outfile.h"
#include "report/common.h"
#include "scan/decimal.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <sys/stat.h>
#include <thread>

const char run_version_text[] = TALLYREP_VERSION_TEXT;

namespace {

/// Most results files built at once by default.
constexpr long jobs_most = 256;

/// True when the -h header file can be read.
bool header_file_readable(const char *name)
{
    std::FILE *header = header_file_open(name);
    if (!header)
        return false;
    std::fclose(header);
    return true;
}

/// True when the -l log file can be appended to; it is created when missing.
bool log_file_writable(const char *name)
{
    std::FILE *log = std::fopen(name, "a");
    if (!log)
        return false;
    std::fclose(log);
    return true;
}

/// True when a -s value is a split count.
bool split_count_valid(const char *value) { return scan_int_or_zero(value) != 0; }

/// A report option whose argument is checked once messages can be given,
/// and the diagnostic of a bad one.
struct OptionCheck {
    char letter;
    bool (*valid)(const char *value);
    XrdErrorCode error;
    const char *where;
};

const OptionCheck option_checks[] = {
    {'h', header_file_readable, XRD_ERROR_OPEN, "head_file_read"},
    {'l', log_file_writable, XRD_ERROR_OPEN, "log_file_write"},
    {'s', split_count_valid, XRD_ERROR_OPTION_VALUE, "-s"},
};

/// The check of report option letter, or null when it has none.
const OptionCheck *find_check(char letter)
{
    for (const OptionCheck &check : option_checks)
        if (check.letter == letter)
            return &check;
    return nullptr;
}

} // namespace

void run_print_usage(const char *program)
{
    const QString banner =
        QCoreApplication::translate("tallyrep", "\n%1 %2 %3\n%4 %5\n")
            .arg(QCoreApplication::translate("PLOMIdent", "Tolvex"))
            .arg(QCoreApplication::translate("PLOMIdent", "C and Ada Test Report Generator"))
            .arg(QLatin1String(run_version_text))
            .arg(QLatin1String("Copyright (c)"))
            .arg(QLatin1String("Tolvex"));
    print_text(banner, stderr);
    const QString usage =
        QCoreApplication::translate("Command line message for the tallyrep tool",
                                    "Usage: (%1) [-o<outfile>] [-h<headerfile>] [-l<logfile>] [-g] "
                                    "[-s<test/service>] filename.rod\n",
                                    "%1 is the tool name")
            .arg(QString::fromLatin1(program));
    print_text(usage, stderr);
}

RunCommandLine run_read_command_line(int argc, char **argv)
{
    RunCommandLine line;
    RunOptions &options = line.options;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strncmp(arg, "--", 2) == 0) {
            run_read_long_option(arg, &options, &line.bad_long);
            continue;
        }
        if (arg[0] != '-' || arg[1] == '\0')
            continue;
        const char *rest = arg + 2;
        switch (arg[1]) {
        case 'o': options.output_file = rest; break;
        case 'g': options.graphics = true; break;
        case 'h': options.header_file = rest; break;
        case 'l': options.log_file = rest; break;
        case 's': options.split_count = scan_int_or_zero(rest); break;
        default: break;
        }
        if (find_check(arg[1]))
            line.checked_args.push_back(arg);
    }
    options.threads = outfile_thread_count();
    if (options.jobs == 0)
        options.jobs = run_job_count();
    options.threaded_file_bytes = run_threaded_file_bytes();
    return line;
}

int run_check_options(const RunCommandLine &line)
{
    for (const char *arg : line.checked_args) {
        const OptionCheck *check = find_check(arg[1]);
        const char *rest = arg + 2;
        if (!check->valid(rest)) {
            xrd_error_hook(check->error, rest, check->where);
            return -1;
        }
    }
    return 0;
}

unsigned run_job_count()
{
    if (const long count = outfile_positive_variable("TALLYREP_JOBS", jobs_most))
        return static_cast<unsigned>(count);
    // Every job is a process of its own under the same cap: a capped
    // address space builds one results file at a time.
    if (outfile_address_space_capped())
        return 1;
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
        return static_cast<unsigned>(CPU_COUNT(&cores));
    const unsigned count = std::thread::hardware_concurrency();
    return count ? count : 1;
}

long long run_threaded_file_bytes()
{
    if (const char *value = std::getenv("TALLYREP_THREADED_BYTES")) {
        char *end = nullptr;
        const long long bytes = std::strtoll(value, &end, 10);
        if (end != value && *end == '\0' && bytes >= 0)
            return bytes;
    }
    return RUN_THREADED_FILE_BYTES;
}

bool run_file_gains_from_threads(const char *path, const RunOptions &options)
{
    struct stat status;
    if (stat(path, &status) != 0)
        return false;
    return !S_ISREG(status.st_mode) || status.st_size >= options.threaded_file_bytes;
}
