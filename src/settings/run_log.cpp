#include "settings/run_log.h"

#include <cstdio>
#include <string>

namespace {

/// What stands in a log line for a control character of a name.
constexpr char control_shown_as = '?';

} // namespace

// A line break in a file name must not start a line of its own.
std::string run_log_text(std::string name)
{
    for (char &c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = control_shown_as;
    return name;
}

bool run_log_append(const char *log_file, const std::vector<RunLogLine> &lines)
{
    if (!log_file)
        return true;
    std::FILE *log = std::fopen(log_file, "a");
    if (!log)
        return false;
    for (const RunLogLine &line : lines)
        std::fprintf(log, "%s %s\n", line.kind, run_log_text(line.name).c_str());
    std::fclose(log);
    return true;
}
