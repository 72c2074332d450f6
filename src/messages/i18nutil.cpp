#include "messages/i18nutil.h"

#include "messages/fatal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdlib>

QString catalogue_directory()
{
    // An unset variable gives a null pointer, which becomes a null QString, so unset and empty
    // take the same path below.
    const QString root = QString::fromLocal8Bit(std::getenv("TOLVEXDIR"));
    if (root.isEmpty())
        return QString();
    const QChar sep = QDir::separator();
    return root + sep + QLatin1String("lib") + sep + QLatin1String("locale");
}

void load_translators(QCoreApplication &app, const QStringList &prefixes)
{
    const QString dir = catalogue_directory();
    if (dir.isEmpty()) {
        print_text(QStringLiteral("Fatal Error: please setup TOLVEXDIR environment variable.\n"),
                   stderr);
        std::exit(FATAL_EXIT_STATUS);
    }
    if (!QFileInfo(dir).isDir()) {
        print_text(QStringLiteral("Warning: directory doesn't exist '%1'\n").arg(dir), stderr);
        mem_exhausted_prepare();
        return;
    }
    const QString locale = QLocale::system().name();
    for (const QString &prefix : prefixes) {
        // Installed translators live until the process ends.
        auto *translator = new QTranslator(nullptr);
        if (translator->load(prefix + locale, dir))
            app.installTranslator(translator);
        else
            delete translator;
    }
    mem_exhausted_prepare();
}

void print_text(const QString &text, std::FILE *stream)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}

namespace {

/// True for a character a variable's name may hold.
bool is_name_character(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ||
           u == u'_';
}

} // namespace

QString expand_env_vars(QString text)
{
    // Scanned by hand: a regular expression keeps per-thread state of its
    // own while it matches, whose set-up on a thread that has no memory
    // left would end the process without the tool's message.
    const QChar dollar = QLatin1Char('$');
    for (qsizetype at = text.indexOf(dollar); at >= 0; at = text.indexOf(dollar, at)) {
        qsizetype end = at + 1;
        while (end < text.size() && is_name_character(text[end]))
            ++end;
        if (end == at + 1) {
            ++at;
            continue;
        }
        const char *value = std::getenv(text.mid(at + 1, end - at - 1).toUtf8().constData());
        if (value) {
            const QString inserted = QString::fromLatin1(value);
            text.replace(at, end - at, inserted);
            at += inserted.size();
        } else {
            at = end;
        }
    }
    return text;
}
