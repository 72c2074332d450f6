#include "report/common.h"

#include "messages/i18nutil.h"

#include <QCoreApplication>
#include <cstdio>
#include <string>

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
