#ifndef TALLYREP_VIEW_VIEW_TREE_H
#define TALLYREP_VIEW_VIEW_TREE_H

/*
 * view_tree: what a report page shows before the report body, gathered in
 * a first reading of the report: the tree of its XROD:NODE elements (the
 * navigation pane), the test counts of the summary bar and, for each
 * failed test, the failed rows of its value tables with their header
 * rows, so that expected and obtained values can be shown side by side
 * at the top of the page.  Only these are kept; the body is written in a
 * second reading.
 */

#include "view/view_input.h"

#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <string>
#include <string_view>
#include <vector>

/// Verdict of a node, from its state attribute.
enum class ViewState { none, passed, failed };

/// What a node stands for, from its icon (or, lacking one, its type).
enum class ViewKind { root, service, test, element, environment, variable, stub, requirements, coverage, other };

/// A failed row of a value table of a failed test, with the header row of
/// its table.
struct ViewMismatch {
    QStringList header; ///< cell texts of the table's header row
    QStringList cells;  ///< cell texts of the failed row
};

/// One XROD:NODE, in document order; its index is its page id.
struct ViewNode {
    QString name;                       ///< name attribute
    QString sum;                        ///< sum attribute, empty when none
    std::string_view icon;              ///< symbol id of its icone attribute
    int parent = -1;                    ///< index of the enclosing node, -1 at top
    ViewState state = ViewState::none;  ///< from the state attribute
    ViewKind kind = ViewKind::other;    ///< from icon or type
    std::vector<ViewMismatch> mismatches; ///< failed rows, failed tests only
    int hidden_mismatches = 0;          ///< failed rows beyond those kept
};

/// Everything gathered by the first reading.
struct ViewTree {
    QString title;               ///< TITLE of the first DOCUMENT
    std::vector<ViewNode> nodes; ///< every node, document order
    long long passed_tests = 0;  ///< sum over passed test nodes
    long long failed_tests = 0;  ///< sum over failed test nodes
};

/// Failed rows kept per failed test; further ones are only counted.
constexpr int view_mismatches_per_test = 20;

/* --- Reading --- */

/// Reads the report at path into tree; false with error filled when it is
/// not readable or not well-formed.
bool view_tree_read(const QString &path, ViewTree *tree, ViewReadError *error);

/* --- Node attributes --- */

/// The verdict of a state attribute ("ok", "ko", anything else).
ViewState view_state_of(QStringView state);

/// The kind of a node by its icon, or by its type when the icon is unknown.
ViewKind view_kind_of(QStringView icon, QStringView type);

/// The class name of a kind ("k-test" ...).
const char *view_kind_class(ViewKind kind);

/// The class name of a verdict ("st-ok", "st-ko", "st-none").
const char *view_state_class(ViewState state);

/// True when a STYLE attribute holds word among its blank-separated words
/// ("Title3 Failed" holds "Failed").
bool view_style_has(QStringView style, QStringView word);

/// The tests a test node counts for: its sum when that is a positive
/// number (split ranges), else 1.
long long view_test_count(const ViewNode &node);

#endif
