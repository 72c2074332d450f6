#ifndef TALLYREP_TESTS_E2E_REPORT_SUPPORT_H
#define TALLYREP_TESTS_E2E_REPORT_SUPPORT_H

// Shared helpers of the report end-to-end tests: fixtures, placeholders in
// expected reports, and the XML well-formedness check every report passes.

#include "report_harness.h"
#include "tool_run.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace report_test {

/// A fixture file of tests/fixtures/<dir>.
inline std::string fixture(const std::string &name, const std::string &dir = "report")
{
    bool ok = false;
    std::string bytes = read_file(fixture_path(dir, name), &ok);
    EXPECT_TRUE(ok) << "missing fixture " << name;
    return bytes;
}

/// text with every occurrence of from replaced by to.
inline std::string replace_all(std::string text, const std::string &from, const std::string &to)
{
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

/// The directory as the tool sees it for its current directory.
inline std::string real_path(const std::string &path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

/// Empty when bytes are a well-formed XML document, else the parser's
/// complaint.  Namespaces are off: the vocabulary's "XROD:" prefix is not
/// declared, which plain XML 1.0 allows.
inline std::string xml_problem(const std::string &bytes)
{
    QXmlStreamReader reader(QByteArray::fromStdString(bytes));
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd())
        reader.readNext();
    if (!reader.hasError())
        return std::string();
    return reader.errorString().toStdString() + " at line " + std::to_string(reader.lineNumber());
}

/// The part of a report from the start of first up to and including the
/// first end after it; empty when either is missing.
inline std::string between(const std::string &report, const std::string &first,
                           const std::string &end)
{
    const std::size_t start = report.find(first);
    if (start == std::string::npos)
        return std::string();
    const std::size_t stop = report.find(end, start + first.size());
    if (stop == std::string::npos)
        return std::string();
    return report.substr(start, stop + end.size() - start);
}

} // namespace report_test

#endif
