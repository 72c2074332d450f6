/*
 * Rebuilds a report's body from the page text by searching for fixed markers, with no HTML parser.
 * The groups in the data script are first decoded into one flat list of tests, each group checked
 * against its count in the index script. The frame is then copied piece by piece, with every
 * placeholder swapped for a slice of that list. Placeholders address tests by position in the
 * whole list, so the order of the groups matters.
 */
#include "view/view_store.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>
#include <cstdio>
#include <vector>

namespace {

// Markers are matched byte for byte, so attribute order, quotes and line feeds all count.
constexpr std::string_view main_start = "<main id=\"report\">\n";
constexpr std::string_view main_end = "</main>";
constexpr std::string_view index_start = "<script type=\"application/json\" id=\"body-index\">";
constexpr std::string_view data_start = "<script type=\"application/json\" id=\"body-data\">";
constexpr std::string_view script_end = "</script>";
constexpr std::string_view run_start = "<div class=\"vrun\" data-first=\"";
constexpr std::string_view run_end = "</noscript></div>\n";

/// A compressed group is inflated into a buffer this many times its size
/// at first (qUncompress grows it when that is too small).
constexpr qsizetype inflate_guess = 8;

/// The text between start and the next end after it, or false.
bool between(std::string_view page, std::string_view start, std::string_view end,
             std::string_view *text)
{
    const std::size_t from = page.find(start);
    if (from == std::string_view::npos)
        return false;
    const std::size_t to = page.find(end, from + start.size());
    if (to == std::string_view::npos)
        return false;
    *text = page.substr(from + start.size(), to - from - start.size());
    return true;
}

QJsonDocument json_of(std::string_view text)
{
    // fromRawData does not copy: the page's bytes need to outlive only the parse.
    return QJsonDocument::fromJson(
        QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())));
}

/// The tests of one group of the store: "r:" and their markup, or "z:"
/// and its zlib stream in base64; '\0' apart.
bool decode_group(const QString &entry, std::vector<std::string> *tests)
{
    QByteArray markup;
    if (entry.startsWith(QLatin1String("r:"))) {
        markup = entry.mid(2).toUtf8();
    } else if (entry.startsWith(QLatin1String("z:"))) {
        const QByteArray packed = QByteArray::fromBase64(entry.mid(2).toLatin1());
        // qUncompress expects a four-byte big-endian length ahead of the zlib stream, which the
        // store leaves out, so a guess is put there: 1000 packed bytes announce 8000.
        QByteArray framed(4, '\0');
        qToBigEndian(static_cast<quint32>(packed.size() * inflate_guess), framed.data());
        markup = qUncompress(framed + packed);
        // An empty result is how qUncompress reports failure.
        if (markup.isEmpty())
            return false;
    } else {
        return false;
    }
    // Splitting gives one piece more than there are separators, so empty markup still counts as
    // one test.
    for (const QByteArray &test : markup.split('\0'))
        tests->push_back(test.toStdString());
    return true;
}

} // namespace

bool view_store_body(std::string_view page, std::string *body, QString *error)
{
    std::string_view frame, index_text, data_text;
    if (!between(page, main_start, main_end, &frame) ||
        !between(page, index_start, script_end, &index_text) ||
        !between(page, data_start, script_end, &data_text)) {
        *error = QStringLiteral("no body or store");
        return false;
    }
    const QJsonArray groups = json_of(data_text).array();
    const QJsonArray counts = json_of(index_text).object().value(QLatin1String("groups")).toArray();
    if (groups.size() != counts.size()) {
        *error = QStringLiteral("groups and their index differ");
        return false;
    }
    std::vector<std::string> tests;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        // The list grows across groups: if it goes from 5 tests to 8, the index must say 3.
        const std::size_t before = tests.size();
        if (!decode_group(groups[g].toString(), &tests) ||
            tests.size() - before != static_cast<std::size_t>(counts[g].toInt())) {
            *error = QStringLiteral("group %1 unreadable").arg(g);
            return false;
        }
    }
    body->clear();
    std::size_t at = 0;
    // Everything in the frame before at has been dealt with, so each search resumes there.
    for (std::size_t run = frame.find(run_start); run != std::string_view::npos;
         run = frame.find(run_start, at)) {
        body->append(frame.substr(at, run - at));
        const std::size_t end = frame.find(run_end, run);
        if (end == std::string_view::npos) {
            *error = QStringLiteral("a run never closed");
            return false;
        }
        unsigned long first = 0, count = 0;
        // sscanf needs a terminated string, hence the short copy. The marker ends at the opening
        // quote, so the text begins with digits: first 40 and count 20 need at least 60 tests.
        if (std::sscanf(std::string(frame.substr(run + run_start.size(), 64)).c_str(),
                        "%lu\" data-count=\"%lu\"", &first, &count) != 2 ||
            first + count > tests.size()) {
            *error = QStringLiteral("a run out of the store");
            return false;
        }
        for (std::size_t k = first; k < first + count; ++k)
            body->append(tests[k]);
        // The placeholder's own content, up to and including its closing marker, is dropped.
        at = end + run_end.size();
    }
    body->append(frame.substr(at));
    return true;
}
