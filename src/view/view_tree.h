#ifndef TALLYREP_VIEW_VIEW_TREE_H
#define TALLYREP_VIEW_VIEW_TREE_H

/*
 * view_tree: what a report page shows before the report body, gathered
 * while the report is read: the tree of its XROD:NODE elements (the
 * navigation pane), the test counts of the summary bar and, for each
 * failed test, the failed rows of its value tables with their header
 * rows, so that expected and obtained values can be shown side by side
 * at the top of the page.  Only these are kept while the body is written
 * in the same reading.
 */

#include <QString>
#include <QStringList>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

/// The report elements that pages render; every other element (XROD,
/// APIDOC, and those a viewer defines styles with) is transparent: its
/// content is rendered in its place.
enum class ViewElement {
    transparent,
    document,
    section,
    node,
    title,
    table,
    row,
    cell,
    cell_text,
    text,
    link,
    popuplink,
    tag,
    image,
    page_break
};

/// The element of a report element name ("XROD:NODE" ...), in UTF-8.
ViewElement view_element_of(std::string_view name);

/// Verdict of a node, from its state attribute.
enum class ViewState { none, passed, failed };

/// What a node stands for, from its icon (or, lacking one, its type).
enum class ViewKind {
    root,
    service,
    test,
    element,
    environment,
    variable,
    stub,
    requirements,
    coverage,
    other
};

/// A failed row of a value table of a failed test, with the header row of
/// its table.
struct ViewMismatch {
    std::string element; ///< name of the element (or environment, stub) it is in, UTF-8
    QStringList header;  ///< cell texts of the table's header row
    QStringList cells;  ///< cell texts of the failed row
};

/// The failed rows kept for one failed test.
struct ViewFailedRows {
    std::vector<ViewMismatch> rows; ///< the first view_mismatches_per_test rows
    int more = 0;                   ///< failed rows beyond those kept
};

/// One XROD:NODE, in document order; its index is its page id.  Kept
/// small: a report of hundreds of megabytes has hundreds of thousands.
struct ViewNode {
    std::string name;                  ///< name attribute, UTF-8
    std::string_view icon;             ///< icon class of its icone attribute
    int parent = -1;                   ///< index of the enclosing node, -1 at top
    int sum = -1;                      ///< sum attribute, -1 when none
    ViewState state = ViewState::none; ///< from the state attribute
    ViewKind kind = ViewKind::other;   ///< from icon or type
};

/// Everything gathered for the parts of a page ahead of the body.
struct ViewTree {
    QString title;                                       ///< TITLE of the first DOCUMENT
    std::vector<ViewNode> nodes;                         ///< every node, document order
    std::unordered_map<int, ViewFailedRows> failed_rows; ///< by test node
    std::unordered_map<int, QString> abort_notes;        ///< by test node: its abort message
    std::vector<int> not_obtained; ///< variable nodes of failed tests with no obtained value
    long long passed_tests = 0;                          ///< sum over passed test nodes
    long long failed_tests = 0;                          ///< sum over failed test nodes
};

/// Failed rows kept per failed test; further ones are only counted.
constexpr int view_mismatches_per_test = 20;

/// A value table being read: its header row, once seen.
struct ViewTableRead {
    QStringList header;
    int rows = 0;
};

struct ViewAttributes;

/// Fills a tree token by token, alongside the writing of the body.
struct ViewTreeBuilder {
    ViewTree *tree;
    std::vector<int> open_nodes;       ///< nodes open at the current token
    std::vector<int> open_tests;       ///< per open node, the innermost test node there, or -1
    std::vector<ViewTableRead> tables; ///< tables open at the current token
    bool row_kept = false;             ///< the current row's cells are collected
    bool row_is_header = false;
    QStringList row_cells;
    int cell_depth = 0; ///< open cells of a kept row
    QString cell_text;
    QString note_text; ///< text of the TEXT or cell being read in a failed test

    explicit ViewTreeBuilder(ViewTree *t) : tree(t) {}
    void start(ViewElement element, const ViewAttributes &attributes);
    void end(ViewElement element);
    void characters(QStringView text);
    /// The innermost open test node when it is failed, else -1.
    int failed_test() const;

  private:
    void keep_row();
    std::string element_name() const;
};

/* --- Node attributes --- */

/// The integer of an attribute value, blanks around it aside, as
/// QString::toInt reads it; ok tells whether it holds one.
int view_int_of(QStringView value, bool *ok);

/// The verdict of a state attribute ("ok", "ko", anything else).
ViewState view_state_of(QStringView state);

/// The kind of a node by its icon, or by its type when the icon is unknown.
ViewKind view_kind_of(QStringView icon, QStringView type);

/// The class name of a kind ("k-test" ...).
const char *view_kind_class(ViewKind kind);

/// The word of a verdict: "Passed", "Failed", "No verdict".
QString view_state_word(ViewState state);

/// The class name of a verdict ("st-ok", "st-ko", "st-none").
const char *view_state_class(ViewState state);

/// True when a STYLE attribute holds word among its blank-separated words
/// ("Title3 Failed" holds "Failed").
bool view_style_has(QStringView style, QStringView word);

/// True when text is an abort message of a test or service: a cause,
/// ':' and a message between "***" ("div by zero: *** TEST EXECUTION
/// ABORTED ***"), in whatever language the report was written.
bool view_is_abort_note(QStringView text);

/// The verdict of a whole report: its top node's, else failed when a test
/// failed, passed when one passed.
ViewState view_report_state(const ViewTree &tree);

/// The name of the element, environment or stub node that holds node (or
/// is it), or null.
const std::string *view_element_name(const ViewTree &tree, int node);

/// The tests a test node counts for: its sum when positive (split ranges),
/// else 1.
long long view_test_count(const ViewNode &node);

#endif
