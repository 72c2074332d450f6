#ifndef TALLYREP_GRAPHICS_GRX_H
#define TALLYREP_GRAPHICS_GRX_H

/*
 * qlmgrx: graphic results files.
 *
 * A repeated test leaves a run of tests named like "init (1/5)" ...
 * "init (5/5)".  For each such series this writes one tab-separated table,
 * <base>_<n>.grx, with one column per numeric value of the tested variables
 * and one line per iteration, so that a plotting tool can show how the
 * values evolve.  The column layout is that of the series' first test.
 * Each produced file is announced on standard error and listed in the log
 * file (-l) as "GRX <name>".  A file is written under a temporary name and
 * renamed over an older one only when complete: one that cannot be written
 * (a full disk) is reported with the markup writer's "Unable to write to
 * file" message, removed, and not logged.
 *
 * The files' bytes depend on the tree alone, so they can be built on a
 * thread of their own while the report is written (one thread for the
 * process, started by the first build that wants it and kept waiting for
 * the next; a child process of a fork starts its own), and made under their
 * temporary names while the report's thread waits for its writers; they
 * are then announced, renamed into place and logged in order once the
 * report is done.  Making them ahead and writing them belong to the
 * thread that started the build (checked: another ends the process as an
 * internal error).
 */

#include "settings/run_options.h"

#include <string>
#include <vector>

struct RodNode;

/// One graphic results file of a build: its name and the service and
/// series it shows.
struct GrxFile {
    std::string name;    ///< base_name + "_" + number + ".grx"
    std::string service; ///< its service's name, as read
    std::string series;  ///< its series' name, as announced
};

/// Writes the graphic results files of every test series of file (a
/// ROD_FILE root), numbered from 1 in the order met, named base_name + "_"
/// + number + ".grx", each named in the -l log of options.  Stops at the
/// first file that cannot be created.  Does nothing when file or base_name
/// is null.  When written is given, each file written is appended to it.
void grx_write_results(const RodNode *file, const char *base_name, const RunOptions &options,
                       std::vector<GrxFile> *written = nullptr);

/// Graphic results being built, the files not made yet (opaque).
struct GrxBuild;

/// Starts building the graphic results of file (null: none), on the
/// graphics thread when on_thread asks for it and one can be had; the tree
/// stays as it is until grx_build_write.
GrxBuild *grx_build_start(const RodNode *file, bool on_thread);

/// What grx_build_make_ahead did.
enum GrxAhead {
    GRX_AHEAD_DONE,  ///< no file is left to make ahead
    GRX_AHEAD_LATER, ///< the files are not built yet
    GRX_AHEAD_MADE,  ///< a file was made; more may follow
};

/// Makes the next file of build (null: none) ahead of its turn, under its
/// temporary name, while the report is written: its announcement, its
/// rename and its log line still come in grx_build_write.  A file that
/// cannot be made ends making ahead, and is made in its turn.  Called on
/// the thread that writes the report.
GrxAhead grx_build_make_ahead(GrxBuild *build, const char *base_name);

/// The files build (null: none) is to write under base_name (null: none),
/// in order, once it is built (waited for).  Called on the thread that
/// started it; a file that cannot be written in its turn is still listed.
std::vector<GrxFile> grx_build_files(GrxBuild *build, const char *base_name);

/// Waits for build (null: nothing), then writes its files as
/// grx_write_results does under base_name (null: none) with options, and
/// frees it; written, when given, receives each file written.
void grx_build_write(GrxBuild *build, const char *base_name, const RunOptions &options,
                     std::vector<GrxFile> *written = nullptr);

#endif
