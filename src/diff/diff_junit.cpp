/*
 * Writes the tests that have a verdict in the new run as JUnit XML. The work goes in two steps:
 * suites_of first sorts each test into an outcome and counts failures and skips per results file,
 * then the document is streamed out from those suites. The counts must be complete before writing
 * starts, because they are attributes of elements that open ahead of their test cases. The suites
 * point into the DiffResult, which therefore has to stay unchanged until the document is done.
 */
#include "diff/diff_junit.h"

#include "diff/diff_lines.h"
#include "xml/xml_text.h"

#include <QStringList>
#include <QXmlStreamWriter>

namespace {

/// The message of a known failure.
const QString known_failure = QStringLiteral("failing before this change");

/// The message of a failing test the old run did not have.
const QString new_test_failing = QStringLiteral("failing, not in the old run");

/// What a test case of the new run holds besides its name.
enum class Outcome { passed, failure, skipped };

// Holds a pointer to the test, not a copy, so it is valid only while the DiffResult's tests stay
// where they are.
struct Case {
    const DiffTest *test;
    Outcome outcome;
    QString message;
};

// Decides the outcome by group, the first match winning. With changes_fail set, a changed test is
// a failure like a newly failed one; without it the same test falls through to passed.
Case case_of(const DiffTest &test, bool changes_fail)
{
    const bool failure =
        test.group == DiffGroup::newly_failed || (changes_fail && test.group == DiffGroup::changed);
    if (failure) {
        // A newly failed test may carry no change to quote, so a fixed text keeps the message from
        // being empty.
        const QString first = test.changes.empty() ? QStringLiteral("newly failed")
                                                   : diff_change_text(test.changes.front());
        return {&test, Outcome::failure, first};
    }
    if (test.group == DiffGroup::still_failing)
        return {&test, Outcome::skipped, known_failure};
    // Comparing the optional with false holds only for a verdict that is set and failed; an unset
    // one does not match.
    if (test.group == DiffGroup::added && test.new_passed == false)
        return {&test, Outcome::skipped, new_test_failing};
    return {&test, Outcome::passed, QString()};
}

struct Suite {
    QString name;
    std::vector<Case> cases;
    int failures = 0;
    int skipped = 0;
};

std::vector<Suite> suites_of(const DiffResult &result, bool changes_fail)
{
    std::vector<Suite> suites;
    for (const DiffTest &test : result.tests) {
        // No verdict in the new run means the test was not in it, as with removed tests.
        if (!test.new_passed)
            continue;
        // Only the last suite is compared, so this relies on the tests of one results file
        // standing next to each other in result.tests; a file that came up again later would open
        // a second suite of the same name.
        if (suites.empty() || suites.back().name != test.file)
            suites.push_back({test.file, {}, 0, 0});
        Suite &suite = suites.back();
        suite.cases.push_back(case_of(test, changes_fail));
        // The comparison adds 1 or 0.
        suite.failures += suite.cases.back().outcome == Outcome::failure;
        suite.skipped += suite.cases.back().outcome == Outcome::skipped;
    }
    return suites;
}

/// Writes an attribute whose value comes from a results file.
void attribute(QXmlStreamWriter *xml, const char *name, const QString &value)
{
    xml->writeAttribute(QLatin1String(name), xml_carried_text(value));
}

void write_case(const Case &c, QXmlStreamWriter *xml)
{
    const DiffTest &test = *c.test;
    xml->writeStartElement(QStringLiteral("testcase"));
    attribute(xml, "classname", test.service);
    attribute(xml, "name", diff_test_label(test.id));
    // The line number means nothing without its file, so both are written or neither.
    if (!test.decl_file.isEmpty()) {
        attribute(xml, "file", test.decl_file);
        xml->writeAttribute(QStringLiteral("line"), QString::number(test.decl_line));
    }
    if (c.outcome == Outcome::failure) {
        QStringList lines;
        for (const DiffChange &change : test.changes)
            lines << diff_change_text(change);
        xml->writeStartElement(QStringLiteral("failure"));
        attribute(xml, "message", c.message);
        xml->writeAttribute(QStringLiteral("type"), QLatin1String(diff_group_key(test.group)));
        xml->writeCharacters(xml_carried_text(lines.join(QLatin1Char('\n'))));
        xml->writeEndElement();
    } else if (c.outcome == Outcome::skipped) {
        // An empty element still takes attributes after this call and needs no writeEndElement of
        // its own; the one below closes the testcase.
        xml->writeEmptyElement(QStringLiteral("skipped"));
        xml->writeAttribute(QStringLiteral("message"), c.message);
    }
    xml->writeEndElement();
}

} // namespace

QByteArray diff_junit_document(const DiffResult &result, bool changes_fail)
{
    const std::vector<Suite> suites = suites_of(result, changes_fail);
    int tests = 0, failures = 0, skipped = 0;
    for (const Suite &suite : suites) {
        tests += static_cast<int>(suite.cases.size());
        failures += suite.failures;
        skipped += suite.skipped;
    }
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("testsuites"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("tallyrep-diff"));
    xml.writeAttribute(QStringLiteral("tests"), QString::number(tests));
    xml.writeAttribute(QStringLiteral("failures"), QString::number(failures));
    xml.writeAttribute(QStringLiteral("errors"), QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("skipped"), QString::number(skipped));
    for (const Suite &suite : suites) {
        xml.writeStartElement(QStringLiteral("testsuite"));
        attribute(&xml, "name", suite.name);
        xml.writeAttribute(QStringLiteral("tests"), QString::number(suite.cases.size()));
        xml.writeAttribute(QStringLiteral("failures"), QString::number(suite.failures));
        xml.writeAttribute(QStringLiteral("errors"), QStringLiteral("0"));
        xml.writeAttribute(QStringLiteral("skipped"), QString::number(suite.skipped));
        for (const Case &c : suite.cases)
            write_case(c, &xml);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}
