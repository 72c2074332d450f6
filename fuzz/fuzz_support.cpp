/*
 * Gives fuzz targets a private directory to work in, silenced diagnostics, and checks that abort
 * on the first broken rule. A target writes its input, runs the tool, then passes the resulting
 * report to the checks, which build on one another: comparing counts first requires well-formed
 * XML, which in turn rests on a single parsing pass. The directory path is kept for the life of
 * the process, while its files stay until they are cleared. Every failed check ends in the same
 * function, which does not return, so the code after a check can rely on it.
 */
#include "fuzz_support.h"

#include "report/common.h"
#include "rod/rod.h"
#include "xml/xml_level1.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <sanitizer/common_interface_defs.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <unistd.h>

namespace {

void quiet_reader(int, const char *, int, const char *) {}
void quiet_writer(int, const char *, const char *) {}

/// The type name of test nodes and of split range nodes.
const QString test_node_type = QStringLiteral("Tests");

} // namespace

const std::string &fuzz_dir()
{
    // The lambda runs once, on the first call, so later calls return the same path. An unset or
    // empty TMPDIR falls back to /tmp.
    static const std::string dir = [] {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tallyrep_fuzz_XXXXXX";
        // mkdtemp replaces the trailing X characters in place, so pattern holds the real directory
        // name afterwards.
        if (!mkdtemp(pattern.data()))
            fuzz_fail("private directory", pattern);
        return pattern;
    }();
    return dir;
}

std::vector<std::string> fuzz_dir_files()
{
    std::vector<std::string> names;
    DIR *dir = opendir(fuzz_dir().c_str());
    if (!dir)
        fuzz_fail("private directory", fuzz_dir());
    while (const dirent *entry = readdir(dir)) {
        // Copied at once, because the next readdir call may overwrite the entry.
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    // readdir promises no order; sorting makes a target visit the same files in the same order on
    // each run.
    std::sort(names.begin(), names.end());
    return names;
}

void fuzz_clear_dir()
{
    // The list is complete before the first removal, so the directory is not changed while it is
    // being read.
    for (const std::string &name : fuzz_dir_files())
        std::remove((fuzz_dir() + '/' + name).c_str());
}

void fuzz_write_file(const std::string &path, const std::uint8_t *data, std::size_t size)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    // Closing is checked too, since buffered bytes may only reach the disk then. A size of 0
    // leaves an empty file.
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        fuzz_fail("writing an input file", path);
}

bool fuzz_read_file(const std::string &path, std::string *content)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    // Old content is dropped only once the file is open. After a read error the result is false,
    // but content holds the bytes read so far.
    content->clear();
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        content->append(buffer, got);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

// Must run before a target sets any of these variables itself, or its setting would be lost.
void fuzz_isolate()
{
    rod_error_hook = quiet_reader;
    xml_error_hook = quiet_writer;
    xrd_error_hook = quiet_writer;
    for (const char *name : {"KORVA_TPM_ROOT", "KORVA_TPM_USER", "PLOM_STUDIO_HEADER_FILE"})
        unsetenv(name);
}

void fuzz_require_utf8(const std::string &path, const std::string &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Storing the result as a QString makes the decoding happen here, before hasError is asked.
    const QString decoded = utf8.decode(QByteArray::fromStdString(bytes));
    if (utf8.hasError())
        fuzz_fail("not valid UTF-8", path);
}

FuzzReport fuzz_read_report(const std::string &path)
{
    FuzzReport report;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        report.error = "cannot open";
        return report;
    }
    QXmlStreamReader reader(&file);
    reader.setNamespaceProcessing(false);
    int node_depth = 0; // open XROD:NODE elements, the root node counted
    int tables = 0;     // TABLE elements met so far
    bool in_summary = false;
    bool in_cell = false;
    std::vector<std::string> cells; // texts of the summary row being read
    while (!reader.atEnd()) {
        reader.readNext();
        const QStringView name = reader.qualifiedName();
        // Only the first TABLE start turns the summary on. A later one, even nested in the first,
        // turns it off for good.
        if (reader.isStartElement() && name == QLatin1String("TABLE"))
            in_summary = ++tables == 1;
        else if (reader.isEndElement() && name == QLatin1String("TABLE"))
            in_summary = false;
        else if (in_summary && reader.isStartElement() && name == QLatin1String("ROW")) {
            cells.clear(); // a row inside a cell text starts afresh too
            in_cell = false;
        } else if (in_summary && reader.isStartElement() && name == QLatin1String("CELL_TEXT")) {
            cells.emplace_back();
            in_cell = true;
        } else if (reader.isEndElement() && name == QLatin1String("CELL_TEXT"))
            in_cell = false;
        else if (in_summary && in_cell && reader.isCharacters())
            cells.back() += reader.text().toString().toStdString();
        else if (in_summary && reader.isEndElement() && name == QLatin1String("ROW") &&
                 cells.size() == 2)
            report.summary.emplace_back(cells[0], cells[1]);
        // A separate test from the chain above: that one follows the summary table, this one the
        // node tree.
        if (reader.isStartElement() && reader.qualifiedName() == QLatin1String("XROD:NODE")) {
            if (node_depth == 0 && report.has_root_node) {
                // At -1 neither branch below changes the depth again, so later nodes are ignored
                // up to the end of the file.
                node_depth = -1; // a second top node: nothing more is added up
            }
            if (node_depth >= 0) {
                report.has_root_node = true;
                const QXmlStreamAttributes attributes = reader.attributes();
                // The top node itself is never added, whatever its type. Below it, "ok" with sum 2
                // and "ko" with sum 1 give passed 2 and failed 1; other states add nothing, and a
                // missing or unreadable sum counts as 0.
                if (node_depth > 0 && attributes.value(QLatin1String("type")) == test_node_type) {
                    const long long sum = attributes.value(QLatin1String("sum")).toLongLong();
                    const auto state = attributes.value(QLatin1String("state"));
                    if (state == QLatin1String("ok"))
                        report.passed += sum;
                    else if (state == QLatin1String("ko"))
                        report.failed += sum;
                }
                ++node_depth;
            }
        } else if (reader.isEndElement() && reader.qualifiedName() == QLatin1String("XROD:NODE") &&
                   node_depth > 0) {
            --node_depth;
        }
    }
    // A file that breaks off early is an error as well. Whatever was gathered before the error
    // stays in the result.
    report.well_formed = !reader.hasError();
    if (!report.well_formed)
        report.error = reader.errorString().toStdString() + " at line " +
                       std::to_string(reader.lineNumber()) + ", column " +
                       std::to_string(reader.columnNumber());
    return report;
}

FuzzReport fuzz_require_well_formed(const std::string &path)
{
    const FuzzReport report = fuzz_read_report(path);
    if (!report.well_formed)
        fuzz_fail("report not well-formed", path + ": " + report.error);
    return report;
}

void fuzz_require_counts(const std::string &path, const RodNode *root)
{
    const FuzzReport report = fuzz_require_well_formed(path);
    if (!report.has_root_node)
        fuzz_fail("report without a root node", path);
    const long long passed = rod_count_passed(root);
    const long long failed = rod_count_failed(root);
    if (report.passed != passed || report.failed != failed)
        fuzz_fail("root node sums differ from the tree's counts",
                  path + ": passed " + std::to_string(report.passed) + " (tree " +
                      std::to_string(passed) + "), failed " + std::to_string(report.failed) +
                      " (tree " + std::to_string(failed) + ")");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Passed", std::to_string(passed)},
        {"Failed", std::to_string(failed)},
        {"Total", std::to_string(passed + failed)}};
    // The rows must match exactly, in this order and with none extra: 3 passed and 1 failed need
    // Passed 3, Failed 1, Total 4.
    if (report.summary != expected) {
        std::string shown;
        for (const auto &[label, value] : report.summary)
            shown += " " + label + "=" + value;
        fuzz_fail("summary table differs from the tree's counts", path + ":" + shown);
    }
}

void fuzz_fail(const std::string &rule, const std::string &detail)
{
    const std::string text = "finding: " + rule + ": " + detail;
    // Standard error may be closed for the target (-close_fd_mask); the
    // sanitizer's report channel still reaches the fuzzer's log.
    __sanitizer_report_error_summary(text.c_str());
    std::fprintf(stderr, "%s\n", text.c_str());
    // Raises SIGABRT, which the fuzzer treats as a crash, so both messages must be out before it.
    std::abort();
}
