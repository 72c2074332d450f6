#ifndef TALLYREP_HEADER_FILES_H
#define TALLYREP_HEADER_FILES_H

/*
 * files: project information for the report header.
 *
 * The development environment describes the project in a studio header
 * file (named by PLOM_STUDIO_HEADER_FILE) as "key = value" lines.  Loading
 * it keeps five values, each found on the first line that holds its key;
 * the report header reads them and releases them when done.  The state is
 * process-wide and serves one report at a time.
 *
 * The same line reader serves the header file given with -h.  It reads at
 * most 2046 characters per call, so a longer line comes back in pieces, and
 * cuts each piece at its last line feed, last tab and last carriage return.
 */

#include <cstdio>

/* --- Studio header file --- */

/// Opens and reads the studio header file; 1 when it was read, 0 when the
/// variable is unset or the file cannot be opened (nothing is displayed).
int studio_header_load();

/// Closes the studio header stream and frees the five values.
void studio_header_release();

/// The project name, or null.
const char *studio_project_name();

/// The project file path (project path, '/', project name, ".prj", with
/// runs of separators collapsed), or null.
const char *studio_project_file();

/// The test node name, or null.
const char *studio_node_name();

/// The configuration, or null.
const char *studio_configuration();

/// The workspace name, or null.
const char *studio_workspace();

/* --- Opening --- */

/// Opens a header file (-h, or the studio header file) for binary reading;
/// null when it cannot be opened or is a character or block device, whose
/// endless bytes would never end the reading.  A pipe is read to its end.
std::FILE *header_file_open(const char *name);

/* --- Line reader --- */

/// The next line of stream, cut as described above, or null at the end,
/// on a read error, or for a null stream.  The text lives in a buffer
/// shared by every line this module reads; it stays valid until the next
/// line is read.
const char *header_read_line(std::FILE *stream);

#endif
