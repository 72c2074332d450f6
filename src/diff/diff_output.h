#ifndef TALLYREP_DIFF_DIFF_OUTPUT_H
#define TALLYREP_DIFF_DIFF_OUTPUT_H

/*
 * diff_output: how the comparison's files are put on disk.
 *
 * Every file the comparison writes goes through this one function, so
 * that a file is either written whole and in place, or not there at all
 * (the older file of that name kept): outfile's temporary file, renamed
 * over the name once every byte is written and closed.
 */

#include <QByteArray>

/// Writes bytes as the file file_name (a device or a descriptor's name is
/// written directly); on failure writes "tallyrep-diff: cannot write
/// 'NAME': reason" to standard error and returns false.
bool diff_write_output(const char *file_name, const QByteArray &bytes);

#endif
