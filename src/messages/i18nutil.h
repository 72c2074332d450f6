#ifndef TALLYREP_MESSAGES_I18NUTIL_H
#define TALLYREP_MESSAGES_I18NUTIL_H

/*
 * i18nutil: translation catalogues, message output and environment
 * references.
 *
 * Every user-visible text is translated with QCoreApplication::translate
 * (context, source, comment) and filled with QString::arg; this module only
 * loads the catalogues once at start and writes finished texts out in the
 * local 8-bit encoding.
 */

#include <QString>
#include <QStringList>
#include <cstdio>

class QCoreApplication;

/// The catalogue directory $TOLVEXDIR/lib/locale, as it is searched (a
/// separator that ends TOLVEXDIR stays); empty when TOLVEXDIR is unset or
/// empty.
QString catalogue_directory();

/// Loads prefix + locale catalogues from $TOLVEXDIR/lib/locale and installs
/// those found; exits with 7 when TOLVEXDIR is unset or empty.
void load_translators(QCoreApplication &app, const QStringList &prefixes);

/// Writes text to stream in the local 8-bit encoding, byte for byte: no
/// format interpretation, no line feed added, no flush.
void print_text(const QString &text, std::FILE *stream);

/// Replaces every $NAME whose variable is set by its value (read as
/// Latin-1); unset references and inserted values stay as they are.
QString expand_env_vars(QString text);

#endif
