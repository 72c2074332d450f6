// Fuzz target: any bytes, as a results file, go the whole way a run takes
// them: the report with split report files and graphic results, listed in
// a log, all inside the process's private directory.  Afterwards every
// report file there must be well-formed XML, no temporary file may be left
// behind, and the main report's root node must hold as many passed and
// failed tests as the tree counts.  What a tap hears of each report file
// as it is written (the --html pages' source) must be, token by token,
// what a reading of the written file gives.  The split count comes from
// the input's length, so that whole reports and split ones are both met.

#include "fuzz_support.h"

#include "driver/options.h"
#include "graphics/grx.h"
#include "report/document.h"
#include "rod/rod.h"
#include "view/view_input.h"
#include "view/view_tap.h"

#include <QFile>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

/// Split counts the input's length picks from: no splitting, then small
/// ranges, where range edges are most often met.
constexpr int split_counts[] = {-1, 1, 2, 3};

bool ends_with(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

/// True when every split report file the log names exists: a split file
/// that cannot be created ends its service section early (its remaining
/// tests are then missing from the report by design).
bool every_split_file_written(const std::string &log)
{
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        std::string content;
        if (line.compare(0, 4, "DUM ") == 0 && !fuzz_read_file(line.substr(4), &content))
            return false;
    }
    return true;
}

/// A token as a line of text: its kind, name, attributes in order, text.
std::string shown(const ViewToken &token)
{
    std::string line = std::to_string(static_cast<int>(token.kind)) + " " + std::string(token.name);
    if (token.attributes)
        for (const ViewAttributes::Entry &entry : token.attributes->entries)
            line += " " + std::string(entry.name) + "=" +
                    token.attributes->values.mid(entry.at, entry.length).toStdString();
    if (token.kind == ViewTokenKind::characters)
        line += (token.whitespace ? " blank " : " text ") + token.text.toString().toStdString();
    return line;
}

/// What the taps of the report files heard, per file.
struct Heard {
    ViewTapReaderOwner reader;
    std::vector<std::string> tokens;
};

/// Fails unless each file heard reads as the tokens it was heard as.
void require_heard_as_read(const std::map<std::string, std::unique_ptr<Heard>> &heard)
{
    for (const auto &[name, file] : heard) {
        QFile bytes(QString::fromLocal8Bit(name.c_str()));
        if (!bytes.open(QIODevice::ReadOnly))
            continue; // not put in place
        std::vector<std::string> read;
        ViewReadError error;
        if (!view_read_xml(
                bytes, [&](const ViewToken &token) { read.push_back(shown(token)); }, &error))
            fuzz_fail("a report file does not read", name);
        if (read != file->tokens)
            fuzz_fail("a report file's tap heard other tokens than its reading gives", name);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz_isolate();
    fuzz_clear_dir();
    const std::string base = fuzz_dir() + "/run";
    const std::string results = base + ".rod";
    const std::string report = base + ".xrd";
    const std::string log = fuzz_dir() + "/run.log";
    fuzz_write_file(results, data, size);

    RodNode *root = rod_read_file(results.c_str());
    if (!root)
        return 0;
    RunOptions options;
    options.log_file = log.c_str();
    options.graphics = true;
    options.split_count = split_counts[size % (sizeof split_counts / sizeof split_counts[0])];
    options.threads = fuzz_builder_threads;
    std::map<std::string, std::unique_ptr<Heard>> heard;
    const XrdDocumentTap tap = [&](const std::string &final_name, bool) {
        auto &file = heard[final_name];
        file = std::make_unique<Heard>();
        Heard *const into = file.get();
        into->reader = view_tap_reader(
            [into](const ViewToken &token) { into->tokens.push_back(shown(token)); });
        return view_tap_reader_tap(*into->reader);
    };
    xrd_report_write(report.c_str(), root, options, {}, tap);
    require_heard_as_read(heard);
    grx_write_results(root, base.c_str(), options);

    for (const std::string &name : fuzz_dir_files()) {
        if (ends_with(name, ".tmp"))
            fuzz_fail("temporary file left behind", name);
        if (ends_with(name, ".xrd"))
            fuzz_require_well_formed(fuzz_dir() + '/' + name);
    }
    std::string log_text;
    if (!fuzz_read_file(log, &log_text) ||
        log_text.compare(0, 4 + report.size(), "XRD " + report) != 0)
        fuzz_fail("log does not name the report first", log_text);
    if (every_split_file_written(log_text))
        fuzz_require_counts(report, root);
    rod_free(root);
    return 0;
}
