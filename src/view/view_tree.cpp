/*
 * Builds a ViewTree from a report's tokens in one pass and answers questions about it. The
 * builder's start pushes nodes and tables onto stacks and decides whether a row is worth
 * collecting, characters fills the buffers of the current cell and note, and end stores what is
 * complete and pops the stacks. Calls must therefore arrive in document order, with ends matching
 * starts. The innermost open test, found through failed_test, decides whether failed rows and
 * abort notes are gathered. The free functions turn attribute text into kinds, verdicts and
 * numbers, and the finished tree into a report verdict.
 */
#include "view/view_tree.h"

#include "view/view_assets.h"
#include "view/view_input.h"

#include <iterator>

namespace {

/// Node kinds by icon; a report of our own always names one.
struct KindIcon {
    QStringView icon;
    ViewKind kind;
};

// The ok and ko variants of an icon give the same kind, because the verdict is read from the state
// attribute instead.
const KindIcon kind_icons[] = {
    {u"testscript.xpm", ViewKind::root},      {u"class.xpm", ViewKind::service},
    {u"method.xpm", ViewKind::test},          {u"method2.xpm", ViewKind::element},
    {u"envir_ok.xpm", ViewKind::environment}, {u"envir_ko.xpm", ViewKind::environment},
    {u"variable_ok.xpm", ViewKind::variable}, {u"variable_ko.xpm", ViewKind::variable},
    {u"stub_node_ok.xpm", ViewKind::stub},    {u"stub_node_ko.xpm", ViewKind::stub},
    {u"newtext.xpm", ViewKind::requirements}, {u"referencefile.xpm", ViewKind::coverage},
};

/// Node kinds by the untranslated type names, for reports without icons.
struct KindType {
    QStringView type;
    ViewKind kind;
};

// Coverage has no entry here, so a coverage node is recognised by its icon alone.
const KindType kind_types[] = {
    {u"Global Report", ViewKind::root},
    {u"Services", ViewKind::service},
    {u"Tests", ViewKind::test},
    {u"Elements", ViewKind::element},
    {u"Environments", ViewKind::environment},
    {u"Vars", ViewKind::variable},
    {u"Stubs", ViewKind::stub},
    {u"Requirements", ViewKind::requirements},
};

/// Element names of reports.
struct ElementName {
    std::string_view name;
    ViewElement element;
};

const ElementName element_names[] = {
    {"XROD:NODE", ViewElement::node},
    {"ROW", ViewElement::row},
    {"CELL", ViewElement::cell},
    {"TEXT", ViewElement::text},
    {"CELL_TEXT", ViewElement::cell_text},
    {"LINK", ViewElement::link},
    {"TITLE", ViewElement::title},
    {"TABLE", ViewElement::table},
    {"IMAGE", ViewElement::image},
    {"SECTION", ViewElement::section},
    {"DOCUMENT", ViewElement::document},
    {"POPUPLINK", ViewElement::popuplink},
    {"TAG", ViewElement::tag},
    {"PAGE_BREAK", ViewElement::page_break},
};

/// Digits that an int always holds: a value this short, all digits, is
/// read in place.
constexpr qsizetype digits_read_in_place = 9;

/// What opens and ends the message of an abort note.
constexpr QStringView abort_stars = u"***";

/// The blanks of an abort note: the ASCII white space characters.
bool is_note_blank(QChar c)
{
    // The range from tab to carriage return also takes in line feed, vertical tab and form feed. A
    // no-break space is not a blank here, although trimmed() strips it from the ends of a text.
    const char16_t code = c.unicode();
    return code == u' ' || (code >= u'\t' && code <= u'\r');
}

} // namespace

ViewElement view_element_of(std::string_view name)
{
    // Names are told apart by their length and first letter before they
    // are compared: a lookup compares one name, two at most.
    for (const ElementName &entry : element_names) {
        // The length test must come first: no table name is empty, so an equal length guarantees
        // that name[0] exists. An empty name ends up transparent.
        if (entry.name.size() == name.size() && entry.name[0] == name[0] && name == entry.name)
            return entry.element;
    }
    return ViewElement::transparent;
}

bool view_style_has(QStringView style, QStringView word)
{
    // Whole words are compared, so "Title" is not found in "Title3 Failed". There the first word
    // spans 0 to 6 and the second starts at 7 and runs to the end of the text, at 13.
    qsizetype from = 0;
    while (from < style.size()) {
        qsizetype at = style.indexOf(u' ', from);
        if (at < 0)
            at = style.size();
        if (style.mid(from, at - from) == word)
            return true;
        from = at + 1;
    }
    return false;
}

int view_int_of(QStringView value, bool *ok)
{
    value = value.trimmed();
    // Nine digits give at most 999999999, so the sum below cannot overflow an int. Signs, longer
    // values and empty ones go to toInt, which also does the range check: "2147483647" is read,
    // "2147483648" is refused.
    if (!value.isEmpty() && value.size() <= digits_read_in_place) {
        int number = 0;
        bool digits = true;
        for (const QChar c : value) {
            if (c < u'0' || c > u'9') {
                digits = false;
                break;
            }
            number = number * 10 + (c.unicode() - u'0');
        }
        if (digits) {
            *ok = true;
            return number;
        }
    }
    return value.toInt(ok);
}

// The match is exact: "OK" or " ok" gives no verdict.
ViewState view_state_of(QStringView state)
{
    if (state == u"ok")
        return ViewState::passed;
    if (state == u"ko")
        return ViewState::failed;
    return ViewState::none;
}

ViewKind view_kind_of(QStringView icon, QStringView type)
{
    for (const KindIcon &entry : kind_icons) {
        if (icon == entry.icon)
            return entry.kind;
    }
    for (const KindType &entry : kind_types) {
        if (type == entry.type)
            return entry.kind;
    }
    return ViewKind::other;
}

const char *view_kind_class(ViewKind kind)
{
    // Indexed by the value of the kind, so the order must follow ViewKind; a kind added there
    // needs its name at the same position here.
    static const char *const names[] = {"k-root",        "k-service",  "k-test", "k-element",
                                        "k-environment", "k-variable", "k-stub", "k-requirements",
                                        "k-coverage",    "k-other"};
    return names[static_cast<int>(kind)];
}

QString view_state_word(ViewState state)
{
    switch (state) {
    case ViewState::passed: return QStringLiteral("Passed");
    case ViewState::failed: return QStringLiteral("Failed");
    default: return QStringLiteral("No verdict");
    }
}

const char *view_state_class(ViewState state)
{
    switch (state) {
    case ViewState::passed: return "st-ok";
    case ViewState::failed: return "st-ko";
    default: return "st-none";
    }
}

// Works backwards from the closing stars: it finds the message's end, then the opening stars, the
// colon and the cause. In "a:*** b ***" the message ends at 6, the opening stars are at 2, the
// colon at 1 and the cause at 0, so it is a note.
bool view_is_abort_note(QStringView text)
{
    // A cause (a visible character, then anything on its line), ':',
    // blanks, "***", a blank, the message on one line ending in a visible
    // character, blanks, and "***" at the end.  Blanks are the ASCII ones
    // and may span lines; only a line feed ends a line.
    const QStringView note = text.trimmed();
    const qsizetype size = note.size();
    if (!note.endsWith(abort_stars))
        return false;
    // For a text of just "***" this is -1, and neither loop below runs.
    qsizetype message_end = size - abort_stars.size() - 1; // the message's last character
    while (message_end >= 0 && is_note_blank(note[message_end]))
        --message_end;
    // Each "***" and blank before the message's end, nearest first, while
    // the message stays on one line.
    for (qsizetype stars = message_end - abort_stars.size() - 1; stars >= 0; --stars) {
        const qsizetype after_blank = stars + abort_stars.size() + 1;
        // The start of the message moves left by one character a turn, so a line feed met here
        // would lie inside every longer message too, and the search can stop. The blank right
        // after the stars is not yet tested when they match, which is why it may itself be a line
        // feed.
        if (after_blank < message_end && note[after_blank] == u'\n')
            return false;
        if (note.mid(stars, abort_stars.size()) != abort_stars ||
            !is_note_blank(note[stars + abort_stars.size()]))
            continue;
        qsizetype colon = stars - 1;
        while (colon >= 0 && is_note_blank(note[colon]))
            --colon;
        // Without a colon these stars may belong to the message, so the search goes on to the
        // left.
        if (colon < 0 || note[colon] != u':')
            continue;
        // One visible character between the colon and the line feed before it is enough for a
        // cause.
        for (qsizetype cause = colon - 1; cause >= 0 && note[cause] != u'\n'; --cause) {
            if (!is_note_blank(note[cause]))
                return true;
        }
    }
    return false;
}

ViewState view_report_state(const ViewTree &tree)
{
    // The top node's own verdict wins over the counts. Without one, a single failed test outweighs
    // any number of passed ones, and a report with no counted tests has no verdict.
    if (!tree.nodes.empty() && tree.nodes.front().state != ViewState::none)
        return tree.nodes.front().state;
    if (tree.failed_tests > 0)
        return ViewState::failed;
    return tree.passed_tests > 0 ? ViewState::passed : ViewState::none;
}

// Climbs from node through its parents and stops at the first test, so an element outside that
// test is not reported. The result points into tree.nodes and is invalidated when that vector
// reallocates.
const std::string *view_element_name(const ViewTree &tree, int node)
{
    for (; node >= 0; node = tree.nodes[static_cast<std::size_t>(node)].parent) {
        const ViewNode &info = tree.nodes[static_cast<std::size_t>(node)];
        if (info.kind == ViewKind::element || info.kind == ViewKind::environment ||
            info.kind == ViewKind::stub)
            return &info.name;
        if (info.kind == ViewKind::test)
            break;
    }
    return nullptr;
}

long long view_test_count(const ViewNode &node) { return node.sum > 0 ? node.sum : 1; }

int ViewTreeBuilder::failed_test() const
{
    // The top entry already names the innermost test, so no climb is needed. A passed test nested
    // in a failed one hides the outer failure.
    const int test = open_tests.empty() ? -1 : open_tests.back();
    return test >= 0 && tree->nodes[static_cast<std::size_t>(test)].state == ViewState::failed
               ? test
               : -1;
}

void ViewTreeBuilder::start(ViewElement element, const ViewAttributes &attributes)
{
    if (element == ViewElement::node) {
        ViewNode node;
        node.name = attributes.utf8_value("name");
        bool numeric = false;
        const int sum = view_int_of(attributes.value("sum"), &numeric);
        // A missing, malformed or negative sum becomes -1; zero is stored as it is, yet
        // view_test_count still counts such a test as one.
        node.sum = numeric && sum >= 0 ? sum : -1;
        const QStringView icon = attributes.value("icone");
        node.icon = view_icon_symbol(icon);
        node.state = view_state_of(attributes.value("state"));
        node.kind = view_kind_of(icon, attributes.value("type"));
        node.parent = open_nodes.empty() ? -1 : open_nodes.back();
        if (node.kind == ViewKind::test) {
            // Tests without a verdict enter neither count.
            if (node.state == ViewState::passed)
                tree->passed_tests += view_test_count(node);
            else if (node.state == ViewState::failed)
                tree->failed_tests += view_test_count(node);
        }
        const int index = static_cast<int>(tree->nodes.size());
        // A node that is not a test inherits the entry of its parent. For a service, a test in it
        // and an element in that test, at indexes 0, 1 and 2, the stack reads -1, 1, 1.
        open_tests.push_back(node.kind == ViewKind::test ? index
                             : open_tests.empty()        ? -1
                                                         : open_tests.back());
        open_nodes.push_back(index);
        tree->nodes.push_back(std::move(node));
    } else if (element == ViewElement::document) {
        // A blank title leaves this empty, so a later DOCUMENT can still supply one.
        if (tree->title.isEmpty())
            tree->title = attributes.value("TITLE").trimmed().toString();
    } else if (element == ViewElement::table) {
        tables.emplace_back();
    } else if (element == ViewElement::row && !tables.empty()) {
        ViewTableRead &table = tables.back();
        const QStringView style = attributes.value("STYLE");
        // A header must be the first row of its table; a later row styled "Title" is not taken for
        // one. The count is therefore raised after this test.
        row_is_header = table.rows == 0 && view_style_has(style, u"Title");
        row_kept = row_is_header || (view_style_has(style, u"Failed") && !table.header.isEmpty() &&
                                     failed_test() >= 0);
        ++table.rows;
        row_cells.clear();
    } else if ((element == ViewElement::cell || element == ViewElement::cell_text) && row_kept) {
        // A cell nested in another adds its text to the outer one, so the buffer is emptied when
        // the outermost cell opens.
        if (cell_depth++ == 0)
            cell_text.resize(0); // its room is kept
    }
    // Kept apart from the chain above because a CELL_TEXT both opens a cell and starts a possible
    // note.
    if (element == ViewElement::text || element == ViewElement::cell_text)
        note_text.resize(0);
}

void ViewTreeBuilder::end(ViewElement element)
{
    if ((element == ViewElement::text || element == ViewElement::cell_text) &&
        !note_text.isEmpty()) {
        const int test = failed_test();
        // The first note of a test is the one kept; the lookup comes before the parsing, so later
        // texts of that test are not scanned.
        if (test >= 0 && !tree->abort_notes.count(test) && view_is_abort_note(note_text))
            tree->abort_notes[test] = note_text.trimmed();
        note_text.resize(0);
    }
    if (element == ViewElement::node) {
        if (!open_nodes.empty()) {
            // Both stacks grow and shrink together, one entry per open node.
            open_nodes.pop_back();
            open_tests.pop_back();
        }
    } else if (element == ViewElement::table) {
        if (!tables.empty())
            tables.pop_back();
    } else if ((element == ViewElement::cell || element == ViewElement::cell_text) &&
               cell_depth > 0) {
        // The row gains one entry when its outermost cell closes, which keeps the cells in column
        // order, empty ones included.
        if (--cell_depth == 0)
            row_cells.append(cell_text.trimmed());
    } else if (element == ViewElement::row && row_kept) {
        keep_row();
        row_kept = false;
    }
}

void ViewTreeBuilder::characters(QStringView text)
{
    // Text is appended, as one element's content may arrive in several calls. The same text can go
    // to both buffers, since an abort note may stand in a cell of a kept row.
    if (cell_depth > 0)
        cell_text += text;
    if (failed_test() >= 0)
        note_text += text;
}

std::string ViewTreeBuilder::element_name() const
{
    const std::string *name =
        view_element_name(*tree, open_nodes.empty() ? -1 : open_nodes.back());
    return name ? *name : std::string();
}

void ViewTreeBuilder::keep_row()
{
    if (tables.empty())
        return;
    // The header waits in the open table, to be copied beside each failed row kept from it.
    if (row_is_header) {
        tables.back().header = row_cells;
        return;
    }
    const int test = failed_test();
    // This must precede the lookup below, which creates an entry for whatever index it is given.
    if (test < 0)
        return;
    ViewFailedRows &failed = tree->failed_rows[test];
    // With 25 failed rows, 20 are stored and more ends at 5. The header is copied because its
    // table is popped when it closes.
    if (static_cast<int>(failed.rows.size()) < view_mismatches_per_test)
        failed.rows.push_back({element_name(), tables.back().header, row_cells});
    else
        ++failed.more;
}
