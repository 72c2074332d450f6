#include "report/common.h"

#include "messages/i18nutil.h"

#include <QCoreApplication>
#include <cstdio>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

bool xrd_language_is_c = false;

void (*xrd_error_hook)(int code, const char *text, const char *detail) = xrd_error;

void xrd_error(int code, const char *text, const char *detail)
{
    const char *const context = "Error message for the tallyrep tool";
    const QString tool = QStringLiteral("qlmxrd");
    QString message;
    switch (code) {
    case 0:
        message = QCoreApplication::translate(context, "%1: Not enought memory.\n",
                                              "%1 is the file name of the tool involved")
                      .arg(tool);
        break;
    case 1:
        message = QCoreApplication::translate(
                      context, "%1: Unable to open file \"%2\".\n",
                      "%1 is the file name of the tool involved, %2 a name of file")
                      .arg(tool)
                      .arg(QString::fromLocal8Bit(text));
        break;
    case 2:
        message = QCoreApplication::translate(context, "%1: bad value for the option \"%2\".\n",
                                              "%1 is the value, %2 is the option")
                      .arg(QString::fromLocal8Bit(text))
                      .arg(QString::fromLocal8Bit(detail));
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

/// A translation kept for one report.  Texts are looked up by their
/// addresses (nearly always literals) and the words are compared too, so
/// that a reused buffer with other words is translated afresh.
struct Translation {
    std::string context;
    std::string source;
    QString text;
    QByteArray utf8;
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
    int reports = 0;  // reports being written
    std::unordered_map<std::pair<const char *, const char *>, Translation, AddressHash> kept;
};

TranslationCache translation_cache;

/// The kept translation of context and source, made now if need be; null
/// while no report is being written.
const Translation *kept_translation(const char *context, const char *source)
{
    if (translation_cache.reports == 0 || !context || !source)
        return nullptr;
    Translation &entry = translation_cache.kept[{context, source}];
    if (!entry.made || entry.context != context || entry.source != source) {
        entry.context = context;
        entry.source = source;
        entry.text = QCoreApplication::translate(context, source);
        entry.utf8 = entry.text.toUtf8();
        entry.made = true;
    }
    return &entry;
}

} // namespace

void xrd_translation_cache(bool on)
{
    if (on) {
        ++translation_cache.reports;
    } else if (translation_cache.reports > 0 && --translation_cache.reports == 0) {
        translation_cache.kept.clear();
    }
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

QByteArray xrd_node_type_utf8(int index)
{
    static QByteArray names[13];
    static bool made[13] = {};
    if (!made[index]) {
        names[index] = xrd_node_type_name(index).toUtf8();
        made[index] = true;
    }
    return names[index];
}

QString xrd_node_type_name(int index)
{
    static const char *const sources[13] = {
        "Global Report", "Information", "Comments", "Requirements",
        "Coverage results", "Includes", "Services", "Tests", "Elements",
        "Stubs", "Vars", "Detailled results", "Environments"};
    static QString names[13];
    static bool translated = false;
    if (!translated) {
        for (int i = 0; i < 13; ++i)
            names[i] = QCoreApplication::translate("Tallyrep Node Type", sources[i]);
        translated = true;
    }
    return names[index];
}

const char *xrd_strip_blanks(const char *text)
{
    // The result is kept whole however long; it stays valid until the next
    // call, like the fixed buffer it replaces.
    static std::string stripped;
    if (!text)
        return "TAG";
    stripped.clear();
    for (const char *c = text; *c; ++c)
        if (*c != ' ')
            stripped.push_back(*c);
    return stripped.c_str();
}
