#include "report/common.h"

#include "messages/i18nutil.h"
#include "outfile/thread_state.h"
#include "xml/xml_level1.h"
#include "xml/xml_text.h"

#include <QCoreApplication>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

bool xrd_language_is_c = false;

void (*xrd_error_hook)(int code, const char *text, const char *detail) = xrd_error;

void xrd_error(int code, const char *text, const char *detail)
{
    // A close left waiting says what it has to say first.
    xml_settle_closes();
    const char *const context = "Error message for the tallyrep tool";
    const QString tool = QStringLiteral("qlmxrd");
    QString message;
    switch (code) {
    case XRD_ERROR_MEMORY:
        message = QCoreApplication::translate(context, "%1: Not enought memory.\n",
                                              "%1 is the file name of the tool involved")
                      .arg(tool);
        break;
    case XRD_ERROR_OPEN:
        message = QCoreApplication::translate(
                      context, "%1: Unable to open file \"%2\".\n",
                      "%1 is the file name of the tool involved, %2 a name of file")
                      .arg(tool)
                      .arg(QString::fromLocal8Bit(text));
        break;
    case XRD_ERROR_OPTION_VALUE:
        // Both filled in one pass: a value holding "%2" is shown as typed.
        message = QCoreApplication::translate(context, "%1: bad value for the option \"%2\".\n",
                                              "%1 is the value, %2 is the option")
                      .arg(QString::fromLocal8Bit(text), QString::fromLocal8Bit(detail));
        break;
    default:
        message = QCoreApplication::translate(context, "%1: Unknown error.",
                                              "%1 is the file name of the tool involved")
                      .arg(tool);
        break;
    }
    print_text(message, stderr);
}

namespace {

/// Where "%1" stands in text, when QString::arg would replace just that:
/// the only '%', followed by an ASCII '1' and not by a further digit of
/// any script, with no UTF-16 surrogate in the text; -1 otherwise.
int lone_first_argument(const QString &text)
{
    int at = -1;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i].isSurrogate())
            return -1;
        if (text[i] != u'%')
            continue;
        if (at >= 0 || i + 1 >= text.size() || text[i + 1] != u'1' ||
            (i + 2 < text.size() && text[i + 2].digitValue() != -1))
            return -1;
        at = i;
    }
    return at;
}

/// A translation kept for one report.  Texts are looked up by their
/// addresses (nearly always literals) and the words are compared too, so
/// that a reused buffer with other words is translated afresh.
struct Translation {
    std::string context;
    std::string source;
    QString text;
    QByteArray utf8;
    int argument_at = -1; // byte offset of the "%1" of lone_first_argument in utf8
    bool made = false;
};

struct AddressHash {
    std::size_t operator()(const std::pair<const char *, const char *> &key) const
    {
        const std::hash<const void *> hash;
        return hash(key.first) * 31 + hash(key.second);
    }
};

struct TranslationCache {
    int reports = 0; // reports being written
    std::unordered_map<std::pair<const char *, const char *>, Translation, AddressHash> kept;
    std::unique_ptr<XrdRowTexts> rows; // made on first use in a report
};

/// The texts a thread keeps: each thread that builds a part of a report
/// keeps its own.
struct ThreadTexts : OutfileThreadState {
    TranslationCache translations;
    XrdRowTexts fresh;    // the row texts while no report is being written
    std::string stripped; // what xrd_strip_blanks gave last
};

/// The calling thread's texts, made on first use.
ThreadTexts &thread_texts() { return outfile_thread_local<ThreadTexts>(); }

/// The row texts as the installed translators give them now.
void make_row_texts(XrdRowTexts &rows)
{
    const char *const values = "Value message for the tallyrep tool";
    rows.passed = QCoreApplication::translate(values, "Passed").toUtf8();
    rows.failed = QCoreApplication::translate(values, "Failed").toUtf8();
    const struct {
        QByteArray XrdRowTexts::*text;
        const char *source;
    } labels[] = {{&XrdRowTexts::variable, "Variable"},
                  {&XrdRowTexts::status, "Status"},
                  {&XrdRowTexts::init_value, "Init value"},
                  {&XrdRowTexts::expected_value, "Expected value"},
                  {&XrdRowTexts::obtained_value, "Obtained value"},
                  {&XrdRowTexts::obtained_comparison, "Obtained value comparison"},
                  {&XrdRowTexts::parameter, "Parameter"},
                  {&XrdRowTexts::call, "Call"}};
    for (const auto &label : labels)
        rows.*label.text = QCoreApplication::translate(XRD_CONTEXT, label.source).toUtf8();
}

/// The kept translation of context and source, made now if need be; null
/// while no report is being written.
const Translation *kept_translation(const char *context, const char *source)
{
    TranslationCache &cache = thread_texts().translations;
    if (cache.reports == 0 || !context || !source)
        return nullptr;
    Translation &entry = cache.kept[{context, source}];
    if (!entry.made || entry.context != context || entry.source != source) {
        entry.context = context;
        entry.source = source;
        entry.text = QCoreApplication::translate(context, source);
        entry.utf8 = entry.text.toUtf8();
        const int at = lone_first_argument(entry.text);
        // Offsets in UTF-16 and UTF-8 differ before a non-ASCII character.
        entry.argument_at = at < 0 ? -1 : entry.text.left(at).toUtf8().size();
        entry.made = true;
    }
    return &entry;
}

} // namespace

void xrd_translation_cache(bool on)
{
    TranslationCache &cache = thread_texts().translations;
    if (on) {
        ++cache.reports;
    } else if (cache.reports > 0 && --cache.reports == 0) {
        cache.kept.clear();
        cache.rows.reset();
    }
}

const XrdRowTexts &xrd_row_texts()
{
    ThreadTexts &texts = thread_texts();
    if (texts.translations.reports == 0) {
        // No report: translated afresh for every call.
        make_row_texts(texts.fresh);
        return texts.fresh;
    }
    if (!texts.translations.rows) {
        texts.translations.rows = std::make_unique<XrdRowTexts>();
        make_row_texts(*texts.translations.rows);
    }
    return *texts.translations.rows;
}

QString xrd_tr(const char *context, const char *source)
{
    if (const Translation *kept = kept_translation(context, source))
        return kept->text;
    return QCoreApplication::translate(context, source);
}

QByteArray xrd_tr_utf8(const char *context, const char *source)
{
    if (const Translation *kept = kept_translation(context, source))
        return kept->utf8;
    return QCoreApplication::translate(context, source).toUtf8();
}

std::ptrdiff_t xrd_unchanged_utf8_length(const char *text)
{
    const auto *start = reinterpret_cast<const unsigned char *>(text);
    if (start[0] == 0xEF && start[1] == 0xBB && start[2] == 0xBF)
        return -1;
    return xml_utf8_valid_length(text);
}

QByteArray xrd_tr_arg_utf8(const char *context, const char *source, const char *local)
{
    // With a single plain "%1" and a text that is UTF-8 already, the
    // result is the translation's bytes with the text's in place of "%1".
    const Translation *kept = kept_translation(context, source);
    const char *text = local ? local : "";
    if (kept && kept->argument_at >= 0) {
        const std::ptrdiff_t length = xrd_unchanged_utf8_length(text);
        if (length >= 0) {
            const QByteArray &pattern = kept->utf8;
            const int at = kept->argument_at;
            QByteArray result;
            result.reserve(pattern.size() - 2 + length);
            result.append(pattern.constData(), at);
            result.append(text, length);
            result.append(pattern.constData() + at + 2, pattern.size() - at - 2);
            return result;
        }
    }
    return xrd_tr(context, source).arg(QString::fromLocal8Bit(local)).toUtf8();
}

QByteArray xrd_label(const char *source) { return xrd_tr_utf8(XRD_CONTEXT, source); }

QByteArray xrd_label_arg(const char *source, const char *local)
{
    return xrd_tr_arg_utf8(XRD_CONTEXT, source, local);
}

QString xrd_node_type_name(XrdNodeType type)
{
    static const char *const sources[XRD_NODE_TYPE_COUNT] = {
        "Global Report", "Information",       "Comments",    "Requirements", "Coverage results",
        "Includes",      "Services",          "Tests",       "Elements",     "Stubs",
        "Vars",          "Detailled results", "Environments"};
    static QString names[XRD_NODE_TYPE_COUNT];
    static bool translated = false;
    if (!translated) {
        for (int i = 0; i < XRD_NODE_TYPE_COUNT; ++i)
            names[i] = QCoreApplication::translate("Tallyrep Node Type", sources[i]);
        translated = true;
    }
    return names[type];
}

QByteArray xrd_node_type_utf8(XrdNodeType type)
{
    static QByteArray names[XRD_NODE_TYPE_COUNT];
    static bool made[XRD_NODE_TYPE_COUNT] = {};
    if (!made[type]) {
        names[type] = xrd_node_type_name(type).toUtf8();
        made[type] = true;
    }
    return names[type];
}

const char *xrd_strip_blanks(const char *text)
{
    // The result is kept whole however long; it stays valid until the
    // thread's next call.
    if (!text)
        return "TAG";
    std::string &stripped = thread_texts().stripped;
    stripped.clear();
    for (const char *c = text; *c; ++c)
        if (*c != ' ')
            stripped.push_back(*c);
    return stripped.c_str();
}
