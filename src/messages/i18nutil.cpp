#include "messages/i18nutil.h"

#include "messages/fatal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTranslator>
#include <cstdlib>

QString catalogue_directory()
{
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

QString expand_env_vars(QString text)
{
    thread_local const QRegularExpression reference(QStringLiteral("\\$([A-Za-z0-9_]+)"));
    qsizetype from = 0;
    for (;;) {
        const QRegularExpressionMatch match = reference.match(text, from);
        if (!match.hasMatch())
            return text;
        const qsizetype at = match.capturedStart(0);
        const qsizetype length = match.capturedLength(0);
        const char *value = std::getenv(match.captured(1).toUtf8().constData());
        if (value) {
            const QString inserted = QString::fromLatin1(value);
            text.replace(at, length, inserted);
            from = at + inserted.size();
        } else {
            from = at + length;
        }
    }
}
