#ifndef TALLYREP_VIEW_VIEW_INDEX_H
#define TALLYREP_VIEW_VIEW_INDEX_H

/*
 * view_index: one page over the report pages of a run.
 *
 * A run over several reports writes index.html, which lists each report
 * with its counts and verdict, failed ones first, and links to its page
 * and to its graphic results pages (and, when the run keeps a history, to
 * its report key's trend page), under the totals of the run.  It goes
 * beside the pages (in the directory they share, when they lie in
 * different ones).  A file of that name that this module did not write,
 * recognised by the mark at its start, is never written over:
 * the user's own index page stays.
 */

#include "view/view.h"

#include <string>
#include <vector>

/// A report of the run, as its index lists it.
struct ViewIndexEntry {
    std::string page;                  ///< the report's page
    ViewSummary summary;               ///< its counts and verdict
    std::vector<std::string> graphics; ///< its graphic results pages
    std::string trend;                 ///< its report key's trend page; empty: none
};

/// The file name of the index.
constexpr char view_index_name[] = "index.html";

/// The path of the index of pages: in out_dir when it is not empty, else
/// in the directory of the pages, or the deepest one that holds them all.
std::string view_index_path(const std::vector<ViewIndexEntry> &entries,
                            const std::string &out_dir);

/// Writes the index of entries to path; false with error set when it
/// cannot be written or path is a file that is not an index of ours.
bool view_index_write(const std::vector<ViewIndexEntry> &entries, const std::string &path,
                      QString *error);

/// Adds or replaces (same page) entry in entries.
void view_index_add(std::vector<ViewIndexEntry> *entries, ViewIndexEntry entry);

#endif
