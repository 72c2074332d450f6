#ifndef TALLYREP_REPORT_SPLIT_H
#define TALLYREP_REPORT_SPLIT_H

/*
 * Split reports: the tests of a large service spread over linked files.
 *
 * When a service has more tests than the split count N, its tests go into
 * split report files of N tests each, named after the report file, the
 * service and the range number ("<dir>/<base>_<service>_<k>.xrd").  Each
 * split file is a report document of its own that opens with a navigation
 * table (Previous, Home, Next) and the titles of its service and range; the
 * main report gets a "List of split Tests" table with one linked row per
 * file.  The service name is made safe for a file name first: every '/',
 * '\' and control character becomes '_', in file names and links alike,
 * so that no split file can land outside the report's directory.  When
 * two services of one report come to the same name that way, or have
 * equal names, the later one's name part gets "-2", "-3", ... so that no
 * split file of a report overwrites another.
 *
 * A split report file is written under a temporary name (see outfile.h)
 * and renamed into place only when the main report is complete, so that
 * a failed or killed run leaves the older report and its split files as
 * they were.
 *
 * The markup writer's state (node stack, title level, target counter) is
 * shared by the main report and the one split file open at a time: the
 * split file's elements sit above the main report's open ones and are all
 * closed again with the file.
 */

#include "outfile/outfile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct RodNode;
struct XmlTap;

/// Who hears a report file as it is written: given its final name and
/// whether it is the report itself (not a split file), the tap to attach
/// to its stream (xml/xml_tap.h), or null.
using XrdDocumentTap = std::function<const XmlTap *(const std::string &final_name, bool report)>;

/* --- Per-report state shared with report assembly --- */

/// The split report files written for one report: report assembly starts
/// it empty for every report, names them in the log and commits the files
/// with the report.
struct XrdProducedFiles {
    QStringList names; ///< their names (UTF-8), in the order they were added
    OutfileSet files;  ///< the files written, complete and closed once the closes settle
    const XrdDocumentTap *tap = nullptr; ///< who hears each file, if anyone
};

/// What the list of split tests shows of one split report file.
struct XrdSplitRange {
    QByteArray first; ///< name of the range's first test (UTF-8)
    QByteArray last;  ///< name of the range's last test (UTF-8)
    int passed = 0;   ///< tests of the range with a status other than 0
    int failed = 0;   ///< tests of the range with status 0
};

/* --- Arithmetic and names --- */

/// True when a service of test_count tests is split with split_count:
/// split_count is positive and test_count exceeds it.
bool xrd_split_in_force(int split_count, int test_count);

/// The service name as it stands in split file names and links (UTF-8):
/// every '/', '\' and control character replaced by '_'.
QByteArray xrd_split_safe_name(const QString &service);

/// The service part of the split file names of service (xrd_split_safe_name
/// of it), followed by "-2", "-3", ... when a service of the same report
/// already has that part: produced holds the split files written so far
/// (null: no check).
QString xrd_split_service_part(const char *report_file, const QString &service,
                               const XrdProducedFiles *produced);

/// Name (UTF-8) of split report file k of service for the report file
/// report_file (local 8-bit): "<dir><sep><base>_<service>_<k>.xrd".
QByteArray xrd_split_file_name(const char *report_file, const QString &service, int k);

/// Link to split report file k from the main report:
/// "xrdlink://<base>_<service>_<k>.xrd".
QByteArray xrd_split_link(const char *report_file, const QString &service, int k);

/// Name (UTF-8; empty for an empty chain) of the n-th node of the chain
/// that starts at first, counting first as the 1st: n <= 1 gives first,
/// n beyond the end the last node.
QByteArray xrd_nth_name(const RodNode *first, int n);

/// The range records of the tests chain starting at first_test, split_count
/// tests each (the last range may be shorter); none for a split_count
/// below 1.
std::vector<XrdSplitRange> xrd_split_ranges(const RodNode *first_test, int split_count);

/* --- Writing --- */

/// Creates split report file file_name in file (under its temporary name,
/// renamed into place with the report) and writes its head: prolog,
/// XROD, APIDOC, DOCUMENT, SECTION, the root's comments, the navigation
/// table (links to previous and home, and to next when not empty; all
/// reduced to their file names) and the service and range titles, failed
/// styled unless passed.  Every text is UTF-8.  Returns the open stream,
/// or null after two diagnostics.  With tap, the file is heard from its
/// prolog on.
std::FILE *xrd_split_open(OutfileHandle &file, const char *file_name, const RodNode *root,
                          bool passed, const char *service_name, const XrdSplitRange &range,
                          const char *last_name, const char *previous, const char *next,
                          const char *home, const XrdDocumentTap *tap = nullptr);

/// Attaches to file's stream the tap tap gives for it (report: the report
/// itself), when tap is not null and the file goes in place by a rename:
/// a device written in place is never shown.
void xrd_tap_file(const OutfileHandle &file, bool report, const XrdDocumentTap *tap);

/// The test loop of a service when splitting is in force for it
/// (xrd_split_in_force; otherwise nothing is written): writes every
/// test of service into split report files, adds their names and files to
/// produced (may be null: the files are then removed once written), then writes the
/// list of split tests into stream.
/// Returns false when a split report file could not be created: the
/// service section must stop there.
bool xrd_split_tests(std::FILE *stream, const RodNode *root, const char *report_file,
                     const RodNode *service, int split_count, XrdProducedFiles *produced);

/// Writes the "List of split Tests" title and table into stream, one
/// linked row (and its empty range nodes) per range of ranges (not empty),
/// linking the split files of service part service_name.
void xrd_split_list(std::FILE *stream, const char *report_file, const RodNode *service,
                    const QString &service_name, const std::vector<XrdSplitRange> &ranges);

#endif
