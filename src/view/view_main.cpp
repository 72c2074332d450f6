// tallyrep-view: writes a browser page for each report and graphic results
// file named on the command line.

#include "settings/run_log.h"
#include "view/view.h"
#include "view/view_index.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

/// Exit statuses: every page written; some file not converted; bad usage.
constexpr int exit_ok = 0;
// Takes precedence over success: one failed file is enough, even when later ones are converted.
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

const char usage_text[] =
    "Usage: tallyrep-view [-o DIR] FILE...\n"
    "Writes a page that any browser opens from disk, with no network, for each\n"
    "report (name.xrd gives name.html) and graphic results file (name.grx gives\n"
    "name.grx.html), beside the file or in DIR; over several reports, also\n"
    "index.html, the list of the reports with their counts, failed ones first.\n"
    "\n"
    "  -o DIR     write the pages into DIR (it must exist)\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n";

/// The report page that a graphic results page belongs to: name_N.grx.html
/// is of name.html beside it; empty when the name is not of that form.
std::string report_page_of_graphics(const std::string &page)
{
    const std::string ending = ".grx.html";
    if (page.size() <= ending.size() || page.compare(page.size() - ending.size(), ending.size(), ending) != 0)
        return std::string();
    const std::string stem = page.substr(0, page.size() - ending.size());
    const std::string::size_type underscore = stem.rfind('_');
    if (underscore == std::string::npos || underscore + 1 == stem.size() ||
        stem.find_first_not_of("0123456789", underscore + 1) != std::string::npos)
        return std::string();
    return stem.substr(0, underscore) + ".html";
}

// The converted bytes are a temporary that lives until the end of the call, long enough for
// fprintf to read them.
void print_error(const QString &text)
{
    std::fprintf(stderr, "tallyrep-view: %s\n", text.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Names are kept as the bytes they were given as: a name that is not
    // in the locale's encoding still names its file.
    std::string out_dir;
    std::vector<std::string> inputs;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
            inputs.emplace_back(arg);
        } else if (arg == "--") {
            options_done = true;
        } else if (arg == "--help") {
            std::fputs(usage_text, stdout);
            return exit_ok;
        } else if (arg == "--version") {
            std::printf("tallyrep-view %s\n", TALLYREP_VERSION_TEXT);
            return exit_ok;
        } else if (arg == "-o") {
            if (++i >= argc) {
                print_error(QStringLiteral("-o needs a directory"));
                return exit_usage;
            }
            out_dir = argv[i];
        } else if (arg.substr(0, 2) == "-o") {
            out_dir = arg.substr(2);
        } else {
            print_error(QStringLiteral("unknown option %1").arg(QFile::decodeName(argv[i])));
            std::fputs(usage_text, stderr);
            return exit_usage;
        }
    }
    if (inputs.empty()) {
        std::fputs(usage_text, stderr);
        return exit_usage;
    }
    if (!out_dir.empty() && !QFileInfo(QFile::decodeName(out_dir.c_str())).isDir()) {
        print_error(QStringLiteral("%1: not a directory").arg(QFile::decodeName(out_dir.c_str())));
        return exit_usage;
    }
    int status = exit_ok;
    std::vector<ViewIndexEntry> index;
    std::vector<std::string> graphics;
    for (const std::string &input : inputs) {
        const ViewResult result = view_convert_file({input}, out_dir);
        if (result.ok) {
            // One page a line, written as the log writes names.
            std::printf("%s\n", run_log_text(result.page).c_str());
            if (result.report)
                view_index_add(&index, {result.page, result.summary, {}, {}});
            else
                graphics.push_back(result.page);
        } else {
            print_error(result.error);
            status = exit_failed;
        }
    }
    if (index.size() < 2)
        return status;
    for (const std::string &page : graphics) {
        const std::string report = report_page_of_graphics(page);
        for (ViewIndexEntry &entry : index) {
            if (entry.page == report)
                entry.graphics.push_back(page);
        }
    }
    const std::string index_path = view_index_path(index, out_dir);
    QString error;
    if (!view_index_write(index, index_path, &error)) {
        print_error(error);
        return exit_failed;
    }
    std::printf("%s\n", run_log_text(index_path).c_str());
    return status;
}
