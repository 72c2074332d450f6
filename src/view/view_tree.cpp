#include "view/view_tree.h"

#include "view/view_assets.h"

#include <iterator>

namespace {

/// Node kinds by icon; a report of our own always names one.
struct KindIcon {
    const char16_t *icon;
    ViewKind kind;
};

const KindIcon kind_icons[] = {
    {u"testscript.xpm", ViewKind::root},
    {u"class.xpm", ViewKind::service},
    {u"method.xpm", ViewKind::test},
    {u"method2.xpm", ViewKind::element},
    {u"envir_ok.xpm", ViewKind::environment},
    {u"envir_ko.xpm", ViewKind::environment},
    {u"variable_ok.xpm", ViewKind::variable},
    {u"variable_ko.xpm", ViewKind::variable},
    {u"stub_node_ok.xpm", ViewKind::stub},
    {u"stub_node_ko.xpm", ViewKind::stub},
    {u"newtext.xpm", ViewKind::requirements},
    {u"referencefile.xpm", ViewKind::coverage},
};

/// Node kinds by the untranslated type names, for reports without icons.
struct KindType {
    const char16_t *type;
    ViewKind kind;
};

const KindType kind_types[] = {
    {u"Global Report", ViewKind::root},   {u"Services", ViewKind::service},
    {u"Tests", ViewKind::test},           {u"Elements", ViewKind::element},
    {u"Environments", ViewKind::environment}, {u"Vars", ViewKind::variable},
    {u"Stubs", ViewKind::stub},           {u"Requirements", ViewKind::requirements},
};

/// A value table being read: its header row, once seen.
struct TableRead {
    QStringList header;
    int rows = 0;
};

/// The state of the first reading between two tokens.
struct TreeReader {
    ViewTree *tree;
    std::vector<int> open_nodes;
    std::vector<TableRead> tables;
    bool row_kept = false;    ///< the current row's cells are collected
    bool row_is_header = false;
    QStringList row_cells;
    int cell_depth = 0;       ///< open cells of a kept row
    QString cell_text;

    /// The failed test around the current position, or -1.
    int failed_test() const
    {
        for (auto it = open_nodes.rbegin(); it != open_nodes.rend(); ++it) {
            const ViewNode &node = tree->nodes[static_cast<std::size_t>(*it)];
            if (node.kind == ViewKind::test)
                return node.state == ViewState::failed ? *it : -1;
        }
        return -1;
    }

    void start(QXmlStreamReader &reader)
    {
        const QStringView name = reader.qualifiedName();
        const QXmlStreamAttributes attributes = reader.attributes();
        if (name == u"XROD:NODE") {
            ViewNode node;
            node.name = attributes.value(QLatin1String("name")).toString();
            node.sum = attributes.value(QLatin1String("sum")).toString();
            const QStringView icon = attributes.value(QLatin1String("icone"));
            node.icon = view_icon_symbol(icon);
            node.state = view_state_of(attributes.value(QLatin1String("state")));
            node.kind = view_kind_of(icon, attributes.value(QLatin1String("type")));
            node.parent = open_nodes.empty() ? -1 : open_nodes.back();
            if (node.kind == ViewKind::test) {
                if (node.state == ViewState::passed)
                    tree->passed_tests += view_test_count(node);
                else if (node.state == ViewState::failed)
                    tree->failed_tests += view_test_count(node);
            }
            open_nodes.push_back(static_cast<int>(tree->nodes.size()));
            tree->nodes.push_back(std::move(node));
        } else if (name == u"DOCUMENT") {
            if (tree->title.isEmpty())
                tree->title = attributes.value(QLatin1String("TITLE")).trimmed().toString();
        } else if (name == u"TABLE") {
            tables.emplace_back();
        } else if (name == u"ROW" && !tables.empty()) {
            TableRead &table = tables.back();
            const QStringView style = attributes.value(QLatin1String("STYLE"));
            row_is_header = table.rows == 0 && view_style_has(style, u"Title");
            row_kept = row_is_header || (view_style_has(style, u"Failed") &&
                                         !table.header.isEmpty() && failed_test() >= 0);
            ++table.rows;
            row_cells.clear();
        } else if ((name == u"CELL" || name == u"CELL_TEXT") && row_kept) {
            if (cell_depth++ == 0)
                cell_text.clear();
        }
    }

    void end(QXmlStreamReader &reader)
    {
        const QStringView name = reader.qualifiedName();
        if (name == u"XROD:NODE") {
            if (!open_nodes.empty())
                open_nodes.pop_back();
        } else if (name == u"TABLE") {
            if (!tables.empty())
                tables.pop_back();
        } else if ((name == u"CELL" || name == u"CELL_TEXT") && cell_depth > 0) {
            if (--cell_depth == 0)
                row_cells.append(cell_text.trimmed());
        } else if (name == u"ROW" && row_kept) {
            keep_row();
            row_kept = false;
        }
    }

    void keep_row()
    {
        if (tables.empty())
            return;
        if (row_is_header) {
            tables.back().header = row_cells;
            return;
        }
        const int test = failed_test();
        if (test < 0)
            return;
        ViewNode &node = tree->nodes[static_cast<std::size_t>(test)];
        if (static_cast<int>(node.mismatches.size()) < view_mismatches_per_test)
            node.mismatches.push_back({tables.back().header, row_cells});
        else
            ++node.hidden_mismatches;
    }
};

} // namespace

bool view_style_has(QStringView style, QStringView word)
{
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
        if (icon == QStringView(entry.icon))
            return entry.kind;
    }
    for (const KindType &entry : kind_types) {
        if (type == QStringView(entry.type))
            return entry.kind;
    }
    return ViewKind::other;
}

const char *view_kind_class(ViewKind kind)
{
    static const char *const names[] = {"k-root",    "k-service",     "k-test",
                                        "k-element", "k-environment", "k-variable",
                                        "k-stub",    "k-requirements", "k-coverage",
                                        "k-other"};
    return names[static_cast<int>(kind)];
}

const char *view_state_class(ViewState state)
{
    switch (state) {
    case ViewState::passed:
        return "st-ok";
    case ViewState::failed:
        return "st-ko";
    default:
        return "st-none";
    }
}

long long view_test_count(const ViewNode &node)
{
    bool ok = false;
    const long long sum = node.sum.trimmed().toLongLong(&ok);
    return ok && sum > 0 ? sum : 1;
}

bool view_tree_read(const QString &path, ViewTree *tree, ViewReadError *error)
{
    TreeReader reader{tree, {}, {}, false, false, {}, 0, {}};
    return view_read_xml(
        path,
        [&reader](QXmlStreamReader &xml) {
            switch (xml.tokenType()) {
            case QXmlStreamReader::StartElement:
                reader.start(xml);
                break;
            case QXmlStreamReader::EndElement:
                reader.end(xml);
                break;
            case QXmlStreamReader::Characters:
                if (reader.cell_depth > 0)
                    reader.cell_text += xml.text();
                break;
            default:
                break;
            }
        },
        error);
}
