#include "driver/loop.h"

#include "blocks/block_stream.h"
#include "driver/jobs.h"
#include "driver/options.h"
#include "driver/pages.h"
#include "driver/run_outputs.h"
#include "graphics/grx.h"
#include "history/history.h"
#include "outfile/outfile.h"
#include "report/common.h"
#include "report/document.h"
#include "rod/rod.h"
#include "settings/run_options.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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

/// The graphic results made ahead while a report is written.
struct GraphicsAhead {
    GrxBuild *build;
    const char *base_name;
};

/// One graphic results file made ahead, as idle work of the report.
BlockIdleStep make_graphics_ahead(void *context)
{
    const auto *ahead = static_cast<const GraphicsAhead *>(context);
    switch (grx_build_make_ahead(ahead->build, ahead->base_name)) {
    case GRX_AHEAD_MADE: return BLOCK_IDLE_WORKED;
    case GRX_AHEAD_LATER: return BLOCK_IDLE_LATER;
    case GRX_AHEAD_DONE: break;
    }
    return BLOCK_IDLE_DONE;
}

/// Records the run of tree in the history store, in its turn; false when
/// it was not recorded (once the store has failed, nothing more is tried).
bool record_history(const RunOptions &options, RunOutputs *outputs, const char *path,
                    const RodNode *tree)
{
    RunTally &tally = outputs->tally;
    if (tally.history_failed || !history_record_results(options.history_store, path, tree)) {
        tally.history_failed = true;
        ++tally.unwritten;
        return false;
    }
    return true;
}

/// Reads, reports and releases the results file at path, as options ask,
/// telling outputs about it and adding its page to index; 0, or -1 when
/// the run stops here.
int run_one_results_file(char *path, const RunOptions &options, RunOutputs *outputs,
                         std::vector<ViewIndexEntry> *index)
{
    // A small file is done on this thread alone.
    const bool threaded = run_file_gains_from_threads(path, options);
    RunOptions file_options = options;
    if (!threaded)
        file_options.threads = 1;
    block_set_threads(threaded);
    RodNode *tree = rod_read_file_threads(path, file_options.threads);
    if (!tree) {
        // The run's tally hears of files in the order of the command line.
        outfile_take_turn();
        run_results_file_unread(outputs);
        return 0;
    }
    const std::string results_file(path);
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
    // Graphic results are built while the report is written, made
    // while it waits for its writers, and put in place once it is done.
    GrxBuild *graphics =
        options.graphics ? grx_build_start(tree, file_options.threads > 1) : nullptr;
    GraphicsAhead ahead{graphics, path};
    if (graphics)
        block_set_idle_work(make_graphics_ahead, &ahead);
    const bool html = options.html;
    // With pages, the run is recorded ahead of its report, so that they
    // show it among the past (the report does not depend on it); without,
    // after the report, so that files in flight build theirs at once.
    const bool history = options.history || options.history_store;
    const bool record_first = history && html;
    ViewHistory shown_past;
    bool show_past = false;
    if (record_first) {
        outfile_take_turn();
        if (record_history(options, outputs, path, tree)) {
            HistoryKeyPast past;
            show_past = history_recorded_past(path, VIEW_HISTORY_STRIP, &past);
            if (show_past)
                shown_past = run_history_view(past, tree);
        }
    }
    std::vector<RunLogLine> page_lines;
    std::vector<GrxFile> graphics_written;
    ViewIndexEntry entry;
    RunReportPages pages(show_past ? &shown_past : nullptr, file_options.threads);
    const bool written =
        xrd_report_write(report_file, tree, file_options,
                         html ? XrdBeforeCommit([&](OutfileSet &files) {
                             run_write_report_pages(pages, files, grx_build_files(graphics, path),
                                                    &page_lines, &entry);
                         })
                              : XrdBeforeCommit(),
                         html ? run_report_page_taps(pages) : XrdDocumentTap());
    block_set_idle_work(nullptr, nullptr);
    if (show_past && written && !entry.page.empty())
        run_write_trend_page(shown_past, &page_lines, &entry);
    outfile_take_turn();
    grx_build_write(graphics, path, options, html ? &graphics_written : nullptr);
    if (html) {
        run_write_graphics_pages(graphics_written, std::move(page_lines), options, &entry);
        if (written && !entry.page.empty())
            view_index_add(index, std::move(entry));
    }
    run_results_file_done(options, outputs, results_file.c_str(), path,
                          options.output_file ? options.output_file : report_file, written, tree);
    if (history && !record_first)
        record_history(options, outputs, path, tree);
    rod_free(tree);
    std::free(report_file);
    return 0;
}

} // namespace

int run_results_files(int argc, char **argv, const RunOptions &options, RunOutputs *outputs)
{
    std::vector<char *> paths;
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-')
            paths.push_back(argv[i]);
    std::vector<ViewIndexEntry> index;
    int status = 0;
    if (options.jobs > 1 && paths.size() > 1) {
        status = run_jobs(paths, options, run_one_results_file, outputs, &index);
    } else {
        for (char *path : paths)
            if ((status = run_one_results_file(path, options, outputs, &index)) != 0)
                break;
    }
    if (status != 0)
        return status;
    if (options.html)
        run_write_index(index, options);
    return 0;
}
