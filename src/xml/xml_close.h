#ifndef TALLYREP_XML_XML_CLOSE_H
#define TALLYREP_XML_XML_CLOSE_H

/*
 * xml_close: the markup writer's diagnostics and the checked close of an
 * output file, for writers that only need to close a file and say it could
 * not be written ("xml_level1: Unable to write to file ...") as a report's
 * close does, without the element writer (xml_level1.h).  They are written
 * in xml_level1.cpp, whose diagnostics they are.
 */

#include <cstdio>

class OutfileHandle;

// ---------------------------------------------------------------------------
// Diagnostics

/// The writer's name in its diagnostics.
inline constexpr const char XML_TOOL_NAME[] = "xml_level1";

/// Codes of xml_error.
enum XmlErrorCode : int {
    XML_ERROR_MEMORY = 0, ///< "Not enought memory." (text not shown)
    XML_ERROR_WRITE = 1,  ///< "Unable to write to file" text
    XML_ERROR_OPEN = 2,   ///< "Unable to open file" text
};

/// The writer's diagnostics: translates the message of code (an
/// XmlErrorCode; others give "Unknown error.") and writes it with a line
/// feed to standard error.  detail names the reporting operation and is
/// not shown.
void xml_error(int code, const char *text, const char *detail);

/// The writer's module diagnostics hook; statically xml_error.
extern void (*xml_error_hook)(int code, const char *text, const char *detail);

/// Ends the process abnormally (abort) when a buffer the writer cannot go
/// on without cannot be had: the memory message reported for operation,
/// then the pending temporary files removed.
[[noreturn]] void xml_abort_no_memory(const char *operation);

// ---------------------------------------------------------------------------
// Finishing a file

/// Flushes and closes stream, a report or split report file; true when
/// every write and the close succeeded.  On failure the "Unable to write
/// to file" message names file_name.  The stream is closed either way.
bool xml_close_file(std::FILE *stream, const char *file_name);

/// The same for file's stream (OutfileHandle::close): its error is kept.
bool xml_close_file(OutfileHandle &file, const char *file_name);

/// xml_close_file(file, file_name), then file.discard() when it fails;
/// but for a block stream it waits for its last bytes only when the
/// outcome is needed: when four closes already wait, at xml_settle_closes,
/// or before the writer's or the builder's next diagnostic, so that
/// messages keep their order.  Waiting closes are settled oldest first;
/// file stays where it is until then.
void xml_close_file_later(OutfileHandle &file, const char *file_name);

/// Settles the closes xml_close_file_later left waiting, if any, oldest
/// first (their messages, when they fail, come now).
void xml_settle_closes();

#endif
