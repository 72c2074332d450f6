// Fuzz target: any bytes, as a results file, become a JUnit file inside the
// process's private directory.  Afterwards the file must be valid UTF-8 and
// well-formed XML with one testsuites root; the root's tests and failures
// must be the tree's counts, and each testsuite, one per service in order,
// must give its service's counts in its attributes and hold as many
// testcase and failure elements.  The counts come from walking the tree,
// test by test, with the tree's own verdicts.

#include "fuzz_support.h"

#include "junit/junit_writer.h"
#include "rod/rod.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <cstdint>
#include <string>
#include <vector>

namespace {

/// Tests and failed tests, as a tree or a file gives them.
struct Counts {
    long long tests = 0;
    long long failures = 0;
    bool operator!=(const Counts &other) const
    {
        return tests != other.tests || failures != other.failures;
    }
};

std::string shown(const Counts &counts)
{
    return std::to_string(counts.tests) + " tests, " + std::to_string(counts.failures) +
           " failures";
}

/// The counts of every service of root, in order, test by test.
std::vector<Counts> tree_counts(const RodNode *root)
{
    std::vector<Counts> services;
    for (const RodNode *service = rod_services(root); service; service = rod_next(service)) {
        Counts counts;
        for (const RodNode *test = rod_tests(service); test; test = rod_next(test)) {
            ++counts.tests;
            if (rod_status(test) == ROD_FAILED)
                ++counts.failures;
        }
        services.push_back(counts);
    }
    return services;
}

/// What a JUnit file says: the root's counts, and per testsuite its
/// attributes' counts and the testcase and failure elements it holds.
struct JunitFile {
    int roots = 0;
    Counts root;
    std::vector<Counts> suite_attributes;
    std::vector<Counts> suite_elements;
};

Counts attribute_counts(const QXmlStreamAttributes &attributes)
{
    Counts counts;
    counts.tests = attributes.value(QLatin1String("tests")).toLongLong();
    counts.failures = attributes.value(QLatin1String("failures")).toLongLong();
    return counts;
}

JunitFile read_junit(const std::string &path, const std::string &bytes)
{
    JunitFile file;
    QXmlStreamReader reader(QByteArray::fromStdString(bytes));
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isEndElement()) {
            --depth;
            continue;
        }
        if (!reader.isStartElement())
            continue;
        const QStringView name = reader.name();
        if (depth == 0) {
            ++file.roots;
            if (name != QLatin1String("testsuites"))
                fuzz_fail("JUnit root is not testsuites",
                          path + ": " + name.toString().toStdString());
            file.root = attribute_counts(reader.attributes());
        } else if (depth == 1 && name == QLatin1String("testsuite")) {
            file.suite_attributes.push_back(attribute_counts(reader.attributes()));
            file.suite_elements.emplace_back();
        } else if (depth == 2 && name == QLatin1String("testcase")) {
            ++file.suite_elements.back().tests;
        } else if (depth == 3 && name == QLatin1String("failure")) {
            ++file.suite_elements.back().failures;
        }
        ++depth;
    }
    if (reader.hasError())
        fuzz_fail("JUnit file not well-formed", path + ": " + reader.errorString().toStdString() +
                                                    " at line " +
                                                    std::to_string(reader.lineNumber()));
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz_isolate();
    fuzz_clear_dir();
    const std::string results = fuzz_dir() + "/run.rod";
    const std::string junit = fuzz_dir() + "/run.junit.xml";
    fuzz_write_file(results, data, size);

    RodNode *root = rod_read_file(results.c_str());
    if (!root)
        return 0;
    JunitDocument document;
    junit_add_results(&document, root, results.c_str());
    if (!junit_write_file(document, junit.c_str()))
        fuzz_fail("JUnit file not written", junit);

    std::string bytes;
    if (!fuzz_read_file(junit, &bytes))
        fuzz_fail("JUnit file not readable", junit);
    fuzz_require_utf8(junit, bytes);

    const JunitFile file = read_junit(junit, bytes);
    if (file.roots != 1)
        fuzz_fail("JUnit file without exactly one root", junit + ": " + std::to_string(file.roots));
    const std::vector<Counts> services = tree_counts(root);
    Counts total;
    for (const Counts &service : services) {
        total.tests += service.tests;
        total.failures += service.failures;
    }
    if (file.root != total)
        fuzz_fail("testsuites counts differ from the tree's",
                  junit + ": " + shown(file.root) + " (tree " + shown(total) + ")");
    if (file.suite_attributes.size() != services.size())
        fuzz_fail("one testsuite per service",
                  junit + ": " + std::to_string(file.suite_attributes.size()) + " suites, " +
                      std::to_string(services.size()) + " services");
    for (std::size_t i = 0; i < services.size(); ++i) {
        const std::string suite = junit + ": suite " + std::to_string(i + 1) + ": ";
        if (file.suite_attributes[i] != services[i])
            fuzz_fail("testsuite counts differ from the service's",
                      suite + shown(file.suite_attributes[i]) + " (tree " + shown(services[i]) +
                          ")");
        if (file.suite_elements[i] != services[i])
            fuzz_fail("testsuite elements differ from the service's counts",
                      suite + shown(file.suite_elements[i]) + " (tree " + shown(services[i]) + ")");
    }
    rod_free(root);
    return 0;
}
