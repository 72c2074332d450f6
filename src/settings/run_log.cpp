#include "settings/run_log.h"

#include "settings/run_settings.h"

#include <cstdio>

bool run_log_append(const std::vector<RunLogLine> &lines)
{
    const char *log_file = run_settings.log_file;
    if (!log_file)
        return true;
    std::FILE *log = std::fopen(log_file, "a");
    if (!log)
        return false;
    for (const RunLogLine &line : lines)
        std::fprintf(log, "%s %s\n", line.kind, line.name.c_str());
    std::fclose(log);
    return true;
}
