#include "driver/loop.h"

#include "driver/options.h"
#include "driver/pages.h"
#include "graphics/grx.h"
#include "report/common.h"
#include "report/document.h"
#include "rod/rod.h"

#include <cstdlib>
#include <cstring>

namespace {

/// Cuts a ".rod" or ".ROD" ending off path in place (only when something
/// is left before it); other endings, mixed case included, stay.
void cut_rod_ending(char *path, std::size_t length)
{
    if (length < 5)
        return;
    char *ending = path + length - 4;
    if (std::strcmp(ending, ".rod") == 0 || std::strcmp(ending, ".ROD") == 0)
        *ending = '\0';
}

} // namespace

int run_results_files(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        char *path = argv[i];
        if (path[0] == '-')
            continue;
        RodNode *tree = rod_read_file(path);
        if (!tree)
            continue;
        const std::size_t length = std::strlen(path);
        cut_rod_ending(path, length);
        char *report_file = static_cast<char *>(std::malloc(length + 6));
        if (!report_file) {
            rod_free(tree);
            xrd_error_hook(XRD_ERROR_MEMORY, "qlm2xrd", "main_1");
            return -1;
        }
        std::strcpy(report_file, path);
        std::strcat(report_file, ".xrd");
        XrdProducedFiles written;
        std::vector<std::string> graphics;
        xrd_report_write(report_file, tree, run_settings.split_count,
                         run_settings.html ? &written : nullptr);
        if (run_settings.graphics)
            grx_write_results(tree, path, run_settings.html ? &graphics : nullptr);
        if (run_settings.html) {
            for (const std::string &name : graphics)
                written.append(QString::fromStdString(name));
            run_write_pages(written);
        }
        rod_free(tree);
        std::free(report_file);
    }
    return 0;
}
