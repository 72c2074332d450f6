#ifndef TALLYREP_DIFF_DIFF_IDENTITY_H
#define TALLYREP_DIFF_DIFF_IDENTITY_H

/*
 * The comparison's keys: each test of a run with its identity (service
 * name, test name and occurrence, which rod_identity counts), as bytes of
 * the results file, and the label a line shows for it.
 */

#include <QByteArray>
#include <QString>
#include <vector>

struct RodNode;

/// A test's identity: names as the results file's bytes, occurrence from 1.
struct DiffTestId {
    QByteArray service;
    QByteArray test;
    int occurrence = 1;
    bool operator==(const DiffTestId &other) const
    {
        return occurrence == other.occurrence && service == other.service && test == other.test;
    }
};

/// One test of a result tree with its identity.
struct DiffTestRef {
    DiffTestId id;
    const RodNode *service = nullptr;
    const RodNode *test = nullptr;
};

/// Every test of root (a ROD_FILE) in file order with its identity: the
/// occurrence counts the tests of the same name among all services of the
/// same name before it.  The names are the tree's own bytes, not copied:
/// the identities are valid while root is.
std::vector<DiffTestRef> diff_test_ids(const RodNode *root);

/// The test's name as lines show it: "name", or "name#2" for a later
/// occurrence.
QString diff_test_label(const DiffTestId &id);

/// Hash of an identity, for maps keyed by it.
std::size_t diff_test_id_hash(const DiffTestId &id);

#endif
