#include "junit/junit_writer.h"

#include "junit/junit_failure.h"
#include "messages/i18nutil.h"
#include "outfile/outfile.h"
#include "rod/rod.h"
#include "xml/xml_close.h"
#include "xml/xml_text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamWriter>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

/// Indentation of nested elements.
constexpr int junit_indent = 2;

/// The execution date forms a results file gives, and the ISO 8601 form
/// that JUnit readers take.
const char *const execution_date_forms[] = {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm",
                                            "yyyy-MM-dd"};
const char junit_timestamp_form[] = "yyyy-MM-ddTHH:mm:ss";

/// Opens an element on construction and closes it on destruction.
class ElementScope {
  public:
    // Attributes must be written right after this, before a child element or text, because the
    // stream writer accepts them only while the start tag is open.
    ElementScope(QXmlStreamWriter &writer, const char *name) : writer_(writer)
    {
        writer_.writeStartElement(QLatin1String(name));
    }
    // Scopes end in reverse order of construction, so an inner element is closed before the one
    // around it.
    ~ElementScope() { writer_.writeEndElement(); }
    // A copy would write a second end tag for the same element.
    ElementScope(const ElementScope &) = delete;
    ElementScope &operator=(const ElementScope &) = delete;

  private:
    QXmlStreamWriter &writer_;
};

QString local_text(const char *local, const char *absent = "")
{
    return junit_xml_text(QString::fromLocal8Bit(local ? local : absent));
}

void attribute(QXmlStreamWriter &writer, const char *name, const QString &value)
{
    writer.writeAttribute(QLatin1String(name), junit_xml_text(value));
}

// Digits need no filtering, so this overload skips junit_xml_text.
void attribute(QXmlStreamWriter &writer, const char *name, int value)
{
    writer.writeAttribute(QLatin1String(name), QString::number(value));
}

/// The first suffix a repeated name gets: the second entry is " #2".
constexpr int first_repeat_suffix = 2;

/// The names given out in one scope (the suites of a results file, the
/// tests of a suite), and for each name repeated so far the suffix its next search
/// starts from.
struct DistinctNames {
    QSet<QString> used;
    QHash<QString, int> next_suffix;
};

/// name, or name + " #n" with the smallest n from 2 not yet used.  Names
/// are only ever added, so the smallest free n of a name never falls: its
/// search goes on from where the last one ended.
QString distinct_name(const QString &name, DistinctNames *names)
{
    if (!names->used.contains(name)) {
        names->used.insert(name);
        return name;
    }
    auto next = names->next_suffix.find(name);
    if (next == names->next_suffix.end())
        next = names->next_suffix.insert(name, first_repeat_suffix);
    int &n = next.value();
    QString candidate;
    do
        candidate = QStringLiteral("%1 #%2").arg(name).arg(n++);
    while (names->used.contains(candidate));
    names->used.insert(candidate);
    return candidate;
}

/// The execution date in ISO 8601, or empty when it has no known form.
QString timestamp_of(const char *execution_date)
{
    if (!execution_date)
        return QString();
    const QString text = QString::fromLocal8Bit(execution_date).trimmed();
    // A form must match the whole text, so at most one fits: "2026-12-01 10:03" fails the first,
    // matches the second and gives "2026-12-01T10:03:00". An impossible date such as month 13
    // matches none.
    for (const char *form : execution_date_forms) {
        const QDateTime when = QDateTime::fromString(text, QLatin1String(form));
        if (when.isValid())
            return when.toString(QLatin1String(junit_timestamp_form));
    }
    return QString();
}

/// A test time that JUnit readers take: a plain decimal number of seconds.
bool is_seconds(const QString &text)
{
    // Accepts "12" and "0.01"; a sign, an exponent or a missing digit beside the point is refused.
    // Being static, the pattern is built once.
    static const QRegularExpression seconds(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
    return seconds.match(text).hasMatch();
}

void write_property(QXmlStreamWriter &writer, const char *name, const char *local)
{
    // An absent value leaves out the whole property instead of writing an empty one.
    if (!local)
        return;
    const ElementScope property(writer, "property");
    attribute(writer, "name", QLatin1String(name));
    attribute(writer, "value", QString::fromLocal8Bit(local));
}

void write_properties(QXmlStreamWriter &writer, const RodNode *root, const char *results_file)
{
    const ElementScope properties(writer, "properties");
    write_property(writer, "results_file", results_file);
    write_property(writer, "language", rod_language_is_c(root) ? "C" : "Ada");
    write_property(writer, "compiler", rod_compiler_version(root));
    write_property(writer, "test_script", rod_test_script(root));
    write_property(writer, "generation_time", rod_generation_time(root));
}

void write_testcase(QXmlStreamWriter &writer, const RodNode *test, const char *test_script,
                    const QString &classname, DistinctNames *used_names)
{
    const ElementScope testcase(writer, "testcase");
    attribute(writer, "name", distinct_name(local_text(rod_name(test)), used_names));
    attribute(writer, "classname", classname);
    const QString time = QString::fromLocal8Bit(rod_test_time(test)).trimmed();
    if (is_seconds(time))
        attribute(writer, "time", time);
    const JunitPlace place = junit_test_place(test, test_script);
    if (!place.file.isEmpty()) {
        attribute(writer, "file", junit_xml_text(place.file));
        attribute(writer, "line", place.line);
    }
    const JunitFailure failure = junit_test_failure(test);
    if (failure.cause.isEmpty())
        return;
    const ElementScope element(writer, "failure");
    attribute(writer, "message", failure.cause);
    attribute(writer, "type", failure.type);
    writer.writeCharacters(junit_xml_text(failure.details.join(QLatin1Char('\n'))));
}

void write_testsuite(QXmlStreamWriter &writer, const RodNode *root, const RodNode *service,
                     const char *results_file, const QString &base, DistinctNames *used_names)
{
    const QString name = distinct_name(local_text(rod_name(service)), used_names);
    const ElementScope testsuite(writer, "testsuite");
    attribute(writer, "name", name);
    attribute(writer, "tests", rod_count_tests(service));
    attribute(writer, "failures", rod_count_failed(service));
    attribute(writer, "errors", 0);
    attribute(writer, "skipped", 0);
    const QString timestamp = timestamp_of(rod_execution_time(root));
    if (!timestamp.isEmpty())
        attribute(writer, "timestamp", timestamp);
    write_properties(writer, root, results_file);
    const QString classname = QStringLiteral("%1.%2").arg(base, name);
    DistinctNames test_names;
    for (const RodNode *test = rod_tests(service); test; test = rod_next(test))
        write_testcase(writer, test, rod_test_script(root), classname, &test_names);
}

/// Says that file_name could not be written, and why (errno).
void cannot_write(const char *file_name)
{
    // Read errno before anything else here, as the calls below may change it. Callers must
    // likewise come here straight after the failure.
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    print_text(
        QStringLiteral("tallyrep: %1\n")
            .arg(QCoreApplication::translate("JUnit files", "cannot write the JUnit file '%1': %2")
                     .arg(QString::fromLocal8Bit(file_name), reason)),
        stderr);
}

} // namespace

QString junit_xml_text(QString text) { return xml_carried_text(std::move(text)); }

void junit_add_results(JunitDocument *document, const RodNode *root, const char *results_file)
{
    QByteArray suites; // a writer on a byte array writes it from its start
    QXmlStreamWriter writer(&suites);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(junit_indent);
    const QString base =
        junit_xml_text(QFileInfo(QString::fromLocal8Bit(results_file)).completeBaseName());
    DistinctNames suite_names;
    for (const RodNode *service = rod_services(root); service; service = rod_next(service))
        write_testsuite(writer, root, service, results_file, base, &suite_names);
    document->suites += suites;
    document->tests += rod_count_tests(root);
    document->failures += rod_count_failed(root);
}

bool junit_write_file(const JunitDocument &document, const char *file_name)
{
    const QByteArray head =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<testsuites name=\"tallyrep\" tests=\"%1\" failures=\"%2\" errors=\"0\" "
            "skipped=\"0\">")
            .arg(document.tests)
            .arg(document.failures)
            .toUtf8();
    const char tail[] = "\n</testsuites>\n";
    OutfileHandle file;
    if (!file.open_output(file_name)) {
        cannot_write(file_name);
        return false;
    }
    std::FILE *stream = file.stream();
    std::fwrite(head.constData(), 1, static_cast<std::size_t>(head.size()), stream);
    std::fwrite(document.suites.constData(), 1, static_cast<std::size_t>(document.suites.size()),
                stream);
    std::fputs(tail, stream);
    if (!xml_close_file(file, file.written_name().c_str()))
        return false;
    if (!file.commit()) {
        cannot_write(file_name);
        return false;
    }
    return true;
}
