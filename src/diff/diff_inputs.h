#ifndef TALLYREP_DIFF_DIFF_INPUTS_H
#define TALLYREP_DIFF_DIFF_INPUTS_H

/*
 * diff_inputs: which results files are compared with which.
 *
 * Two results files are one pair.  Two directories give a pair for every
 * results file name (*.rod) found in either, in name order; a name found
 * on one side only is a whole report added or removed.  Each file is read
 * by the tool's own reader, which writes its own diagnostics (the two
 * files of a pair are read at once, on two threads, so the lines of one
 * may come between those of the other); their trees are released before
 * the next pair is read, so no more than two are held at once.
 */

#include "diff/diff_compare.h"

#include <string>

/// Compares the inputs old_path and new_path (names as given) into
/// result; false when one cannot be read (a file the reader refuses, a
/// directory that cannot be listed, or a file against a directory), the
/// message written to standard error.
bool diff_compare_inputs(const std::string &old_path, const std::string &new_path,
                         DiffResult *result);

#endif
