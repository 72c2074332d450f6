/*
 * Walks the services of a result tree and the tests of each, joining every test with its
 * occurrence number from rod_test_occurrences into the key that the label and the hash work on.
 */
#include "diff/diff_identity.h"

#include "rod/rod.h"
#include "rod/rod_identity.h"

#include <QHash>
#include <cstring>

namespace {

/// The tree's text as a byte array over its bytes, not a copy.
QByteArray bytes_of(const char *text)
{
    return text ? QByteArray::fromRawData(text, static_cast<qsizetype>(std::strlen(text)))
                : QByteArray();
}

} // namespace

std::vector<DiffTestRef> diff_test_ids(const RodNode *root)
{
    std::vector<DiffTestRef> refs;
    const std::vector<int> occurrences = rod_test_occurrences(root);
    refs.reserve(occurrences.size());
    for (const RodNode *service = rod_services(root); service; service = rod_next(service)) {
        const QByteArray service_name = bytes_of(rod_name(service));
        for (const RodNode *test = rod_tests(service); test; test = rod_next(test)) {
            // The number of refs built so far is this test's index in occurrences, so this walk
            // must visit the tests in the order in which rod_test_occurrences numbers them.
            const int occurrence = occurrences[refs.size()];
            refs.push_back({{service_name, bytes_of(rod_name(test)), occurrence}, service, test});
        }
    }
    return refs;
}

QString diff_test_label(const DiffTestId &id)
{
    const QString name = QString::fromLocal8Bit(id.test);
    return id.occurrence > 1 ? QStringLiteral("%1#%2").arg(name).arg(id.occurrence) : name;
}

std::size_t diff_test_id_hash(const DiffTestId &id)
{
    return qHashMulti(0, id.service, id.test, id.occurrence);
}
