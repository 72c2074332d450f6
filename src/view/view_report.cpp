#include "view/view.h"

#include "outfile/outfile.h"
#include "view/view_assets.h"
#include "view/view_history.h"
#include "view/view_input.h"
#include "view/view_page.h"
#include "view/view_tap.h"
#include "view/view_tree.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

/// What the element open at a point of the body may contain.
enum class Mode { flow, phrase, table, tbody, row };

using El = ViewElement;

/// The prefix of a link target that names another report file.
constexpr QStringView report_link_scheme = u"xrdlink://";

/// The separator of a source position target: "file line N".
constexpr QStringView source_line_separator = u" line ";

/// The headings titles are written as: a title of LEVEL 0 is an h2.
constexpr int shallowest_heading = 2;
/// Deepest heading level of HTML.
constexpr int deepest_heading = 6;
/// The end markup of each heading, h2 to h6, alone and as a node's
/// summary.
constexpr const char *heading_ends[][2] = {{"</h2>\n", "</h2></summary>\n"},
                                           {"</h3>\n", "</h3></summary>\n"},
                                           {"</h4>\n", "</h4></summary>\n"},
                                           {"</h5>\n", "</h5></summary>\n"},
                                           {"</h6>\n", "</h6></summary>\n"}};
static_assert(std::size(heading_ends) == deepest_heading - shallowest_heading + 1);

/// Columns of a variable's row: name, status, init, expected, obtained.
constexpr int expected_column = 3;
constexpr int obtained_column = 4;

/// What the page says of a value that the test never obtained.
constexpr char not_obtained_mark[] = "<span class=\"mark na\">Not obtained</span>";
constexpr char not_obtained_value[] = "<span class=\"not-obtained\">none obtained</span>";

/// The tests of the body go into the page's store, a group of tests at a
/// time; a group is closed once its markup passes this size.
constexpr std::size_t store_group_bytes = 256 * 1024;
/// A group at least this large is stored compressed: below it, the few
/// bytes saved are not worth decoding it before it is shown.
constexpr std::size_t store_compress_from = 32 * 1024;
/// Bytes of the length that qCompress puts ahead of its zlib stream.
constexpr int qcompress_length_bytes = 4;
/// Threads that compress the store's groups at most; the page is built on
/// the run's own thread meanwhile, which these few keep up with.
constexpr unsigned store_packers_most = 3;
/// Groups handed to the packers and not yet written, per packer, at most:
/// past that, the body waits for the oldest, so that memory stays bounded.
constexpr std::size_t store_pending_per_packer = 2;
/// Slots of the table of ids' hashes to start with (a power of two).
constexpr std::size_t id_slots_first = 1024;
/// An odd constant near 2^64 / golden ratio: the hash times it, its top
/// bits taken, spreads hashes that differ only in their low bits.
constexpr std::size_t id_hash_spread = 0x9E3779B97F4A7C15ULL;
constexpr int id_spread_shift = 32;
/// Depths of pane nodes are held in 16 bits; deeper ones are drawn at this.
constexpr int pane_deepest = 0xFFFF;

/// The id an escaped attribute value stands for (view_target_id's
/// entities undone).
std::string unescaped(const std::string &escaped)
{
    static const std::pair<std::string_view, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    const std::string_view text(escaped);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t amp = text.find('&', i);
        out.append(text, i, amp == std::string_view::npos ? std::string_view::npos : amp - i);
        if (amp == std::string_view::npos)
            break;
        i = amp;
        bool found = false;
        for (const auto &entity : entities) {
            if (text.compare(i, entity.first.size(), entity.first) == 0) {
                out += entity.second;
                i += entity.first.size();
                found = true;
                break;
            }
        }
        if (!found)
            out += text[i++];
    }
    return out;
}

/// A variable's row of a failed test, kept on the page (not handed to the
/// file) until its end: a verdict of passed with no obtained value, as a
/// test that was aborted leaves it, is shown as not obtained instead.
struct HeldRow {
    bool open = false;
    int node = -1;                                    ///< the variable's node
    std::size_t mark_at = std::string::npos;          ///< where its verdict goes
    ViewState mark = ViewState::none;                 ///< the verdict of its style
    std::size_t obtained_at = std::string::npos;      ///< start of the obtained cell's content
    int cells = 0;                                    ///< cells opened so far
    int cell = -1;                                    ///< the cell being read, -1: none
    bool expected_shown = false;                      ///< the expected cell holds more than blanks
    bool obtained_shown = false;                      ///< and the obtained cell
};

/// A report element open in the body, and what closes it on the page.
struct Open {
    El el = El::transparent;
    Mode mode = Mode::flow;             ///< what its content may be
    bool in_link = false;               ///< inside a page link
    const char *close = "";             ///< end markup of the element
    std::string position;               ///< link: the source position shown after its end
    const char *unwrap = "";            ///< end markup of implied table parts
    int node = -1;                      ///< node index of an XROD:NODE
    bool summary_pending = false;       ///< node: its summary is not written yet
    bool summary_title = false;         ///< title: it is its node's summary
    bool rows_open = false;             ///< table: the tbody of rows outside nodes is open
    ViewState status = ViewState::none; ///< verdict of its STYLE
    ViewState marked = ViewState::none; ///< row: verdict last marked in it
    bool held = false;                  ///< row: it is the held row
    bool stored = false;                ///< node: a test that goes to the store
    const ViewTestPast *past = nullptr; ///< node: a test's past, shown after its summary
};

/// The verdict that a STYLE attribute names.
ViewState style_status(QStringView style)
{
    // One pass over the words: "Failed" wins wherever it stands.
    bool passed = false;
    qsizetype from = 0;
    while (from < style.size()) {
        qsizetype at = style.indexOf(u' ', from);
        if (at < 0)
            at = style.size();
        const QStringView word = style.mid(from, at - from);
        if (word == u"Failed")
            return ViewState::failed;
        passed = passed || word == u"Passed";
        from = at + 1;
    }
    return passed ? ViewState::passed : ViewState::none;
}

/// The class attribute value of a STYLE: "s-" and each word.
void write_style_classes(ViewPage &page, QStringView style)
{
    // The result is appended to a class attribute that is already open, hence the leading blank
    // before each "s-". "Big  Failed" gives " s-Big s-Failed": the empty word between two blanks
    // is skipped by the at > from test.
    qsizetype from = 0;
    while (from < style.size()) {
        qsizetype at = style.indexOf(u' ', from);
        if (at < 0)
            at = style.size();
        if (at > from) {
            view_raw(page, " s-");
            view_text(page, style.mid(from, at - from));
        }
        from = at + 1;
    }
}

/// A span attribute value above 1, or 0 when absent, 0 or 1.
int span_of(QStringView value)
{
    bool ok = false;
    const int span = view_int_of(value, &ok);
    return ok && span > 1 ? span : 0;
}

/// The page of another report file: its name with .xrd replaced by .html.
QString linked_page(QStringView file)
{
    // The suffix test ignores case, so "sub/b.XRD" becomes "sub/b.html", while "b.txt" keeps its
    // extension and becomes "b.txt.html". This has to agree with the names view_page_path gives to
    // pages, or links between reports lead nowhere.
    QString page = file.toString();
    if (page.endsWith(QLatin1String(".xrd"), Qt::CaseInsensitive))
        page.chop(4);
    return page + QLatin1String(".html");
}

/// Splits a source position target "file line N" into file and line.
bool source_position(QStringView target, QStringView *file, QStringView *line)
{
    const qsizetype at = target.lastIndexOf(source_line_separator);
    if (at <= 0)
        return false;
    // The digits are checked but not converted, so a long line number cannot overflow. The two
    // results are views into target and are set just on success.
    const QStringView digits = target.mid(at + source_line_separator.size());
    if (digits.isEmpty() ||
        !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); }))
        return false;
    *file = target.left(at);
    *line = digits;
    return true;
}

/// The hashes of the ids on a page, each kept once: slots of a table
/// probed in turn from the hash's own, doubled once half full (a page has
/// an id per title, hundreds of thousands in a large report).
struct IdHashes {
    std::vector<std::size_t> table =
        std::vector<std::size_t>(id_slots_first); ///< 0 marks a free slot
    std::size_t count = 0;                        ///< hashes in table
    bool zero = false;                            ///< the hash 0 is kept (it cannot be in a slot)

    /// Keeps hash; false when it was kept already.
    bool insert(std::size_t hash)
    {
        if (hash == 0)
            return !std::exchange(zero, true);
        if (2 * (count + 1) > table.size())
            grow();
        if (!place(table, hash))
            return false;
        ++count;
        return true;
    }

  private:
    /// Puts hash into the free slot its probing finds first; false when
    /// the probing finds hash itself.
    static bool place(std::vector<std::size_t> &into, std::size_t hash)
    {
        const std::size_t mask = into.size() - 1;
        for (std::size_t at = ((hash * id_hash_spread) >> id_spread_shift) & mask;;
             at = (at + 1) & mask) {
            if (into[at] == hash)
                return false;
            if (into[at] == 0) {
                into[at] = hash;
                return true;
            }
        }
    }

    void grow()
    {
        std::vector<std::size_t> wider(table.size() * 2);
        for (const std::size_t hash : table) {
            if (hash != 0)
                place(wider, hash);
        }
        table.swap(wider);
    }
};

/// One group of the store on its way to the page: its markup, compressed
/// by a packer when it is large enough, written in its turn.
struct StoreSlot {
    std::string group;   ///< tests of the group, '\0' apart
    bool packed = false; ///< compressed: text holds the zlib stream in base64
    QByteArray text;     ///< the compressed group, once packed
    bool done = false;   ///< ready to be written (under the packer's lock)
};

/// The group's zlib stream in base64, as the store holds it.
QByteArray packed_group(const std::string &group)
{
    return qCompress(reinterpret_cast<const uchar *>(group.data()),
                     static_cast<qsizetype>(group.size()))
        .mid(qcompress_length_bytes)
        .toBase64();
}

/// Compresses the store's groups on threads of their own while the body
/// is read, handing them back in the order they were given: groups are
/// independent, each has its slot in a queue kept in order.  The threads
/// are started by the first group to compress (a small report has none,
/// and starts none).  With no thread to spare, each group is compressed
/// as it is given.
struct StorePacker {
    std::mutex lock;
    std::condition_variable given, packed;
    std::deque<std::shared_ptr<StoreSlot>> to_pack; ///< slots no packer took yet
    std::deque<std::shared_ptr<StoreSlot>> order;   ///< slots not yet written, in order
    bool stopping = false;
    bool started = false; ///< the packers were asked for
    unsigned threads = 1; ///< the report's threads: packers take all but one
    std::vector<std::thread> packers;

    StorePacker() = default;

    /// Starts the packers the run's threads leave room for.
    void start()
    {
        started = true;
        const unsigned count = std::min(threads > 1 ? threads - 1 : 0U, store_packers_most);
        packers.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            try {
                packers.push_back(outfile_start_thread([this] { pack_given(); }));
            } catch (const std::system_error &) {
                break; // the ones started do the work, or none: it is done in place
            }
        }
    }

    StorePacker(const StorePacker &) = delete;
    StorePacker &operator=(const StorePacker &) = delete;

    ~StorePacker()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        given.notify_all();
        for (std::thread &packer : packers)
            packer.join();
    }

    /// A packer's work: the slots given, one at a time, until stopped.
    void pack_given()
    {
        for (;;) {
            std::shared_ptr<StoreSlot> slot;
            {
                std::unique_lock<std::mutex> hold(lock);
                given.wait(hold, [this] { return stopping || !to_pack.empty(); });
                if (to_pack.empty())
                    return;
                slot = std::move(to_pack.front());
                to_pack.pop_front();
            }
            slot->text = packed_group(slot->group);
            slot->group = std::string();
            {
                std::lock_guard<std::mutex> hold(lock);
                slot->done = true;
            }
            packed.notify_all();
        }
    }

    /// Queues a group, to be compressed when compress is true.
    void give(std::string &&group, bool compress)
    {
        auto slot = std::make_shared<StoreSlot>();
        slot->group = std::move(group);
        slot->packed = compress;
        if (compress && !started)
            start();
        if (compress && packers.empty()) {
            slot->text = packed_group(slot->group);
            slot->group = std::string();
        }
        std::lock_guard<std::mutex> hold(lock);
        slot->done = !compress || packers.empty();
        order.push_back(slot);
        if (!slot->done) {
            to_pack.push_back(std::move(slot));
            given.notify_one();
        }
    }

    /// The oldest slot not yet written, once it is ready: null when none
    /// is ready and none need be waited for (all: every slot is; else
    /// only while too many are pending).
    std::shared_ptr<StoreSlot> next(bool all)
    {
        std::unique_lock<std::mutex> hold(lock);
        if (order.empty())
            return nullptr;
        const bool wait = all || order.size() > store_pending_per_packer *
                                                    std::max<std::size_t>(packers.size(), 1);
        if (!order.front()->done) {
            if (!wait)
                return nullptr;
            packed.wait(hold, [this] { return order.front()->done; });
        }
        std::shared_ptr<StoreSlot> slot = std::move(order.front());
        order.pop_front();
        return slot;
    }
};

/// Writes the body of a report as it is read.
struct BodyWriter {
    ViewPage &page;
    const ViewTree &tree;
    std::vector<Open> stack;
    IdHashes ids;                        ///< hashes of the ids written
    std::vector<int> &not_obtained;      ///< variables shown as not obtained
    HeldRow held;
    std::string inserted; ///< markup insert_at puts in place, its room kept
    // The body's tests are not written in place: each goes to the store
    // (the spool), and a run of tests side by side leaves one placeholder
    // in the frame, the rest of the body, which the script fills with
    // the tests on screen.
    std::string frame;                                 ///< the body outside its tests
    bool in_test = false;                              ///< a test's markup is pending
    std::vector<int> tests;                            ///< node of each stored test
    std::vector<std::pair<std::string, int>> test_ids; ///< target ids within tests
    int run_first = 0, run_count = 0;                  ///< the run of tests being stored
    std::string run_lines;                             ///< its lines for pages without script
    std::string group;                                 ///< tests of the open group, '\0' apart
    int group_tests = 0;
    std::vector<int> group_counts; ///< tests per stored group
    std::size_t groups_written = 0;       ///< groups of the store on the page so far
    StorePacker packer;                   ///< compresses the groups on its threads
    const ViewHistory *history = nullptr; ///< the tests' past, when the run keeps it
    ViewHistoryMatch match;               ///< which test of the past each test node is

    BodyWriter(ViewPage &p, const ViewTree &t, std::vector<int> &n)
        : page(p), tree(t), not_obtained(n)
    {
        stack.emplace_back();
    }

    /// True while a row is held and the page must not be handed on.
    bool holding() const { return held.open; }

    /// Moves the pending markup of the frame out of the page's text.
    void flush_frame()
    {
        if (page.pending.empty())
            return;
        close_run();
        frame += page.pending;
        page.pending.clear();
    }

    /// Ends the run of stored tests, if any, with its placeholder.
    void close_run()
    {
        if (run_count == 0)
            return;
        frame += "<div class=\"vrun\" data-first=\"" + std::to_string(run_first) +
                 "\" data-count=\"" + std::to_string(run_count) +
                 "\"><noscript><ul class=\"vlines\">" + run_lines + "</ul></noscript></div>\n";
        run_count = 0;
        run_lines.clear();
    }

    /// A test of the body starts: what comes before it is frame.
    void begin_test(int node)
    {
        flush_frame();
        if (run_count++ == 0)
            run_first = static_cast<int>(tests.size());
        const ViewNode &info = tree.nodes[static_cast<std::size_t>(node)];
        run_lines += "<li id=\"node-";
        run_lines += std::to_string(node);
        run_lines += "\">";
        view_append_utf8(run_lines, info.name);
        if (info.state != ViewState::none)
            run_lines += info.state == ViewState::passed ? "<span class=\"mark ok\">Passed</span>"
                                                         : "<span class=\"mark ko\">Failed</span>";
        run_lines += "</li>";
        tests.push_back(node);
        in_test = true;
    }

    /// A test of the body ends: its markup joins the open group.
    void end_test()
    {
        if (group_tests++ > 0)
            group += '\0';
        group += page.pending;
        page.pending.clear();
        in_test = false;
        if (group.size() >= store_group_bytes)
            store_group();
        write_stored(false);
    }

    /// Hands the open group to the store's packer.
    void store_group()
    {
        if (group_tests == 0)
            return;
        const bool compress = group.size() >= store_compress_from;
        packer.give(std::move(group), compress);
        group_counts.push_back(group_tests);
        group = std::string();
        group_tests = 0;
    }

    /// Writes the groups the packer has ready, in order, to the store
    /// (waiting for them all when all is true; else only while too many
    /// are pending): each a JSON string, "r:" and the markup, or "z:" and
    /// its zlib stream in base64.  Nothing else may be pending on the page.
    void write_stored(bool all)
    {
        while (const std::shared_ptr<StoreSlot> slot = packer.next(all)) {
            view_raw(page, groups_written++ ? ",\"" : "\"");
            if (slot->packed) {
                view_raw(page, "z:");
                view_raw(page, std::string_view(slot->text.constData(),
                                                static_cast<std::size_t>(slot->text.size())));
            } else {
                view_raw(page, "r:");
                view_json_text(page, slot->group);
            }
            view_raw(page, "\"");
            view_flush(page);
        }
    }

    /// The variable node of a failed test that a row opened now is the
    /// row of, or -1.
    int variable_of_failed_test() const
    {
        const Open &top = stack.back();
        if (top.el != El::node || top.node < 0)
            return -1;
        const ViewNode &node = tree.nodes[static_cast<std::size_t>(top.node)];
        if (node.kind != ViewKind::variable)
            return -1;
        for (int up = node.parent; up >= 0; up = tree.nodes[static_cast<std::size_t>(up)].parent) {
            const ViewNode &outer = tree.nodes[static_cast<std::size_t>(up)];
            if (outer.kind == ViewKind::test)
                return outer.state == ViewState::failed ? top.node : -1;
        }
        return -1;
    }

    /// Inserts markup at offset of the text not yet handed on.
    void insert_at(std::size_t offset, const std::function<void()> &write)
    {
        const std::size_t end = page.pending.size();
        write();
        inserted.assign(page.pending, end);
        page.pending.resize(end);
        page.pending.insert(offset, inserted);
    }

    /// Ends the held row: its verdict, or "not obtained", goes in place.
    void release_row()
    {
        const bool missing = held.mark == ViewState::passed && held.cells > obtained_column &&
                             !held.obtained_shown && held.expected_shown;
        if (missing) {
            insert_at(held.obtained_at, [&] { view_raw(page, not_obtained_value); });
            not_obtained.push_back(held.node);
        }
        if (held.mark_at != std::string::npos) {
            insert_at(held.mark_at, [&] {
                if (missing)
                    view_raw(page, not_obtained_mark);
                else
                    view_state_mark(page, held.mark == ViewState::passed);
            });
        }
        held = HeldRow();
    }

    /// Writes id="..." for a report target, unless that id is on the
    /// page already.
    void write_target_id(QStringView target)
    {
        target = target.trimmed(); // as a link's target is read
        if (target.isEmpty())
            return;
        const std::string id = view_target_id(target);
        if (!ids.insert(std::hash<std::string>()(id)))
            return;
        if (in_test)
            test_ids.emplace_back(unescaped(id), static_cast<int>(tests.size()) - 1);
        view_raw(page, " id=\"");
        view_raw(page, id);
        view_raw(page, "\"");
    }

    void write_node_summary(const Open &node)
    {
        // The entry must be that of a node, whose index open_node has set. Name, icon and state
        // are taken as the tree knows them at this moment.
        const ViewNode &info = tree.nodes[static_cast<std::size_t>(node.node)];
        view_raw(page, "<summary><span class=\"node-name\">");
        view_icon(page, info.icon, {});
        view_raw(page, " ");
        view_text_utf8(page, info.name);
        view_raw(page, "</span>");
        if (info.state != ViewState::none)
            view_state_mark(page, info.state == ViewState::passed);
        view_raw(page, "</summary>");
    }

    /// Writes the past of a test node, when known, after its summary.
    void write_past(const Open &node)
    {
        if (node.past)
            view_history_write_test(page, *history, *node.past,
                                    tree.nodes[static_cast<std::size_t>(node.node)].name,
                                    node.node);
    }

    /// Writes the summary of the innermost node when it is still due.
    void settle_summary()
    {
        auto it = stack.rbegin();
        while (it != stack.rend() && it->el == El::transparent)
            ++it; // what an unknown element holds is its parent's content
        if (it != stack.rend() && it->el == El::node && it->summary_pending) {
            it->summary_pending = false;
            write_node_summary(*it);
            write_past(*it);
        }
    }

    /// The innermost open title, or null.
    Open *open_title()
    {
        // The search looks through links, tags and other inline elements, but stops at a node or
        // table, whose texts have verdicts of their own and must not change an outer title.
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
            if (it->el == El::title)
                return &*it;
            if (it->el == El::node || it->el == El::table)
                return nullptr;
        }
        return nullptr;
    }

    /// The row a cell opened now belongs to, or null.
    Open *row_of_cell()
    {
        // Called before the cell is pushed, so the top entry is its parent. A row written inline
        // has phrase mode and gives null, and so does a cell that does not stand directly in its
        // row; mark_cell then writes nothing.
        Open &top = stack.back();
        return top.el == El::row && top.mode == Mode::row ? &top : nullptr;
    }

    /// Marks a cell's verdict (or its row's, for the first cell) once.
    void mark_cell(Open *row, ViewState cell_status)
    {
        if (!row)
            return;
        const ViewState shown = cell_status != ViewState::none   ? cell_status
                                : row->marked == ViewState::none ? row->status
                                                                 : ViewState::none;
        if (shown != ViewState::none && shown != row->marked) {
            if (row->held && held.mark_at == std::string::npos) {
                held.mark_at = page.pending.size();
                held.mark = shown;
            } else {
                view_state_mark(page, shown == ViewState::passed);
            }
            row->marked = shown;
        }
    }

    void start(El el, const ViewAttributes &attributes)
    {
        Open &parent = stack.back();
        Open entry;
        entry.el = el;
        entry.mode = parent.mode;
        entry.in_link = parent.in_link;
        if (el == El::transparent) {
            stack.push_back(std::move(entry));
            return;
        }
        bool as_summary = false;
        if (parent.el == El::node && parent.summary_pending) {
            if (el == El::title && parent.mode == Mode::flow) {
                parent.summary_pending = false;
                as_summary = true;
            } else {
                settle_summary();
            }
        }
        const Mode mode = wrap(el, &entry);
        switch (el) {
        case El::document:
            open_block(entry, mode, "article", "</article>", "document",
                       attributes.value(QLatin1String("TAG")));
            break;
        case El::section:
            open_block(entry, mode, "div", "</div>", "section",
                       attributes.value(QLatin1String("TAG")));
            break;
        case El::node: open_node(entry, mode); break;
        case El::title: open_title(entry, mode, attributes, as_summary); break;
        case El::table: open_table(entry, mode, attributes); break;
        case El::row: open_row(entry, mode, attributes); break;
        case El::cell:
        case El::cell_text: open_cell(entry, mode, attributes); break;
        case El::text: open_text(entry, mode, attributes); break;
        case El::link:
        case El::popuplink: open_link(entry, attributes); break;
        case El::tag: open_tag(entry, mode, attributes); break;
        case El::image:
            write_image(attributes.value(QLatin1String("NAME")));
            entry.mode = Mode::phrase;
            break;
        case El::page_break:
            if (mode == Mode::flow)
                view_raw(page, "<div class=\"page-break\"></div>");
            entry.mode = Mode::phrase;
            break;
        case El::transparent: break;
        }
        stack.push_back(std::move(entry));
    }

    /// An IMAGE: its icon, named for assistive technology by what it
    /// shows (the failure image says "Failed").
    void write_image(QStringView name)
    {
        const std::string_view symbol = view_icon_symbol(name);
        view_icon(page, symbol, symbol == "i-ko" ? QStringView(u"Failed") : name);
    }

    /// The table whose rows are written now, through transparent elements.
    Open *innermost_table()
    {
        // The walk goes on only while entries are in table mode. That covers the table and unknown
        // elements straight inside it; inside a node's row group, a row or a cell it stops at once
        // and gives null, so the outer table is left alone.
        for (auto it = stack.rbegin(); it != stack.rend() && it->mode == Mode::table; ++it) {
            if (it->el == El::table)
                return &*it;
        }
        return nullptr;
    }

    /// Before a row straight in a table: a table holds either rows or row
    /// groups, so rows outside nodes go into a tbody of their own.
    void open_plain_rows()
    {
        // The tbody stays open over following rows. For row, row, node, row the table gets one
        // tbody with two rows, then the node's own, then a new one for the last row; end closes a
        // tbody that is still open.
        Open *table = innermost_table();
        if (table && !table->rows_open) {
            view_raw(page, "<tbody>");
            table->rows_open = true;
        }
    }

    /// Before the row group of a node: the plain rows' tbody ends.
    void close_plain_rows()
    {
        Open *table = innermost_table();
        if (table && table->rows_open) {
            view_raw(page, "</tbody>");
            table->rows_open = false;
        }
    }

    /// Opens the table parts that the element's place on the page needs
    /// (a row and cell inside a table, a cell inside a row); returns the
    /// mode the element itself is written in.
    Mode wrap(El el, Open *entry)
    {
        // entry->mode still holds the parent's mode here. Rows pass unwrapped, and so do nodes in
        // a table or row group, because they have table markup of their own. A text in a table
        // gets a row and a cell; a text in a row gets a cell. A cell straight in a table is
        // wrapped as well and then written as a div.
        const Mode mode = entry->mode;
        const bool table_part = el == El::row || (el == El::node && mode == Mode::table);
        if ((mode == Mode::table || mode == Mode::tbody) && !table_part &&
            !(el == El::node && mode == Mode::tbody)) {
            // Within a node's row group the tbody is open already, so this is needed just for
            // table mode.
            if (mode == Mode::table)
                open_plain_rows();
            view_raw(page, "<tr class=\"implied\"><td>");
            entry->unwrap = "</td></tr>";
            return Mode::flow;
        }
        if (mode == Mode::row && el != El::cell && el != El::cell_text) {
            view_raw(page, "<td class=\"implied\">");
            entry->unwrap = "</td>";
            return Mode::flow;
        }
        return mode;
    }

    void open_block(Open &entry, Mode mode, const char *tag, const char *end_tag, const char *cls,
                    QStringView target)
    {
        const bool block = mode == Mode::flow;
        view_raw(page, "<");
        view_raw(page, block ? tag : "span");
        view_raw(page, " class=\"");
        view_raw(page, cls);
        view_raw(page, "\"");
        write_target_id(target);
        view_raw(page, ">");
        entry.close = block ? end_tag : "</span>";
        entry.mode = block ? Mode::flow : Mode::phrase;
    }

    void open_node(Open &entry, Mode mode)
    {
        entry.node = static_cast<int>(tree.nodes.size()) - 1; // added just before
        const ViewNode &info = tree.nodes[static_cast<std::size_t>(entry.node)];
        if (history && info.kind == ViewKind::test)
            entry.past = match.next(*history, tree, entry.node);
        const char *tag = mode == Mode::flow    ? "details"
                          : mode == Mode::table ? "tbody"
                          : mode == Mode::tbody ? nullptr
                                                : "span";
        if (!tag) { // a node within a node of a table: no element of its own
            entry.mode = Mode::tbody;
            return;
        }
        if (mode == Mode::table)
            close_plain_rows();
        if (mode == Mode::flow && info.kind == ViewKind::test && !in_test) {
            begin_test(entry.node);
            entry.stored = true;
        }
        view_raw(page, "<");
        view_raw(page, tag);
        view_raw(page, mode == Mode::flow ? " open class=\"node " : " class=\"node ");
        view_raw(page, view_kind_class(info.kind));
        view_raw(page, " ");
        view_raw(page, view_state_class(info.state));
        view_raw(page, "\" id=\"node-");
        view_number(page, entry.node);
        view_raw(page, "\">");
        entry.close = mode == Mode::flow    ? "</details>\n"
                      : mode == Mode::table ? "</tbody>\n"
                                            : "</span>\n";
        entry.mode = mode == Mode::flow    ? Mode::flow
                     : mode == Mode::table ? Mode::tbody
                                           : Mode::phrase;
        entry.summary_pending = mode == Mode::flow;
    }

    void open_title(Open &entry, Mode mode, const ViewAttributes &attributes, bool as_summary)
    {
        const QStringView style = attributes.value(QLatin1String("STYLE"));
        entry.status = style_status(style);
        entry.summary_title = as_summary;
        if (mode != Mode::flow) {
            view_raw(page, "<span class=\"title");
            write_style_classes(page, style);
            view_raw(page, "\"");
            write_target_id(attributes.value(QLatin1String("TAG")));
            view_raw(page, ">");
            entry.close = "</span>";
            entry.mode = Mode::phrase;
            return;
        }
        bool ok = false;
        const int level = view_int_of(attributes.value(QLatin1String("LEVEL")), &ok);
        const int heading =
            std::clamp((ok ? level : 0) + shallowest_heading, shallowest_heading, deepest_heading);
        if (as_summary) {
            const Open &node = stack.back();
            const ViewNode &info = tree.nodes[static_cast<std::size_t>(node.node)];
            view_raw(page, "<summary>");
            view_icon(page, info.icon, {});
            view_raw(page, " ");
        }
        view_raw(page, "<h");
        view_number(page, heading);
        view_raw(page, " class=\"title");
        write_style_classes(page, style);
        view_raw(page, "\"");
        write_target_id(attributes.value(QLatin1String("TAG")));
        view_raw(page, ">");
        entry.close = heading_ends[heading - shallowest_heading][as_summary ? 1 : 0];
        entry.mode = Mode::phrase;
    }

    void open_table(Open &entry, Mode mode, const ViewAttributes &attributes)
    {
        const QStringView style = attributes.value(QLatin1String("STYLE"));
        if (mode != Mode::flow) {
            view_raw(page, "<span class=\"table\">");
            entry.close = "</span>";
            entry.mode = Mode::phrase;
            return;
        }
        view_raw(page, attributes.value(QLatin1String("BORDER")).trimmed() == u"0"
                           ? "<table class=\"b0"
                           : "<table class=\"b1");
        write_style_classes(page, style);
        view_raw(page, "\">");
        entry.close = "</table>\n";
        entry.mode = Mode::table;
    }

    void open_row(Open &entry, Mode mode, const ViewAttributes &attributes)
    {
        const QStringView style = attributes.value(QLatin1String("STYLE"));
        entry.status = style_status(style);
        if (mode == Mode::phrase) {
            view_raw(page, "<span class=\"row\">");
            entry.close = "</span>";
            return;
        }
        if (mode == Mode::flow) {
            view_raw(page, "<table class=\"implied\">");
            // A row within a row has a cell of its own (wrap): its table
            // closes first, then that cell.
            entry.unwrap = *entry.unwrap ? "</table></td>" : "</table>";
        } else if (mode == Mode::table) {
            open_plain_rows();
        }
        const int variable = held.open ? -1 : variable_of_failed_test();
        if (variable >= 0) {
            held.open = true;
            held.node = variable;
            entry.held = true;
        }
        view_raw(page, "<tr class=\"");
        write_style_classes(page, style);
        view_raw(page, "\">");
        entry.close = "</tr>\n";
        entry.mode = Mode::row;
    }

    void open_cell(Open &entry, Mode mode, const ViewAttributes &attributes)
    {
        const QStringView style = attributes.value(QLatin1String("STYLE"));
        const ViewState status = style_status(style);
        const bool text = entry.el == El::cell_text;
        Open *row = row_of_cell();
        if (mode == Mode::row) {
            view_raw(page, text ? "<td class=\"cell-text" : "<td class=\"cell");
            write_style_classes(page, style);
            view_raw(page, "\"");
            const int colspan = span_of(attributes.value(QLatin1String("COLSPAN")));
            const int rowspan = span_of(attributes.value(QLatin1String("ROWSPAN")));
            if (colspan) {
                view_raw(page, " colspan=\"");
                view_number(page, colspan);
                view_raw(page, "\"");
            }
            if (rowspan) {
                view_raw(page, " rowspan=\"");
                view_number(page, rowspan);
                view_raw(page, "\"");
            }
            view_raw(page, ">");
            entry.close = "</td>\n";
            if (row && row->held) {
                held.cell = held.cells++;
                if (held.cell == obtained_column)
                    held.obtained_at = page.pending.size();
            }
        } else {
            const bool block = mode == Mode::flow && !text;
            view_raw(page, block ? "<div class=\"cell\">" : "<span class=\"cell-text\">");
            entry.close = block ? "</div>" : "</span>";
        }
        mark_cell(row, status);
        entry.mode = text ? Mode::phrase : (mode == Mode::phrase ? Mode::phrase : Mode::flow);
    }

    void open_text(Open &entry, Mode mode, const ViewAttributes &attributes)
    {
        const QStringView style = attributes.value(QLatin1String("STYLE"));
        entry.status = style_status(style);
        if (Open *title = open_title(); title && entry.status != ViewState::none) {
            title->status = entry.status;
            entry.status = ViewState::none; // the title shows it
        }
        const bool block = mode == Mode::flow;
        view_raw(page, block ? "<div class=\"text" : "<span class=\"text");
        write_style_classes(page, style);
        view_raw(page, "\">");
        entry.close = block ? "</div>\n" : "</span>";
        entry.mode = Mode::phrase;
    }

    void open_link(Open &entry, const ViewAttributes &attributes)
    {
        const QStringView target = attributes.value(QLatin1String("TARGET")).trimmed();
        const QStringView style = attributes.value(QLatin1String("STYLE"));
        entry.mode = Mode::phrase;
        QStringView file, line;
        const bool to_report = target.startsWith(report_link_scheme);
        if (entry.in_link || target.isEmpty() ||
            (to_report && !view_stays_below(target.mid(report_link_scheme.size())))) {
            view_raw(page, "<span class=\"link\">");
            entry.close = "</span>";
            return;
        }
        if (source_position(target, &file, &line)) {
            view_raw(page, "<span class=\"srcref\">");
            entry.close = "</span>";
            entry.position = "<span class=\"srcpos\" title=\"Source position\">" +
                             view_escaped(file) + ":" + view_escaped(line) + "</span>";
            return;
        }
        view_raw(page, "<a class=\"link");
        write_style_classes(page, style);
        if (entry.el == El::popuplink)
            view_raw(page, " popup");
        view_raw(page, "\" href=\"");
        if (to_report) {
            view_url(page, linked_page(target.mid(report_link_scheme.size())));
        } else {
            view_raw(page, "#");
            view_raw(page, view_target_id(target));
        }
        view_raw(page, "\">");
        entry.close = "</a>";
        entry.in_link = true;
    }

    void open_tag(Open &entry, Mode mode, const ViewAttributes &attributes)
    {
        QStringView name = attributes.value(QLatin1String("NAME"));
        if (name.isEmpty())
            name = attributes.value(QLatin1String("TAG"));
        view_raw(page, "<span class=\"tag\"");
        write_target_id(name);
        view_raw(page, ">");
        entry.close = "</span>";
        entry.mode = mode == Mode::flow ? Mode::flow : Mode::phrase;
    }

    /// Ends the innermost open element; the element it is (transparent
    /// when none is open).
    El end()
    {
        if (stack.size() <= 1)
            return El::transparent;
        settle_summary();
        Open entry = std::move(stack.back());
        stack.pop_back();
        if (entry.el == El::title) {
            const ViewNode *node = entry.summary_title
                                       ? &tree.nodes[static_cast<std::size_t>(stack.back().node)]
                                       : nullptr;
            const ViewState shown =
                node && node->state != ViewState::none ? node->state : entry.status;
            if (shown != ViewState::none)
                view_state_mark(page, shown == ViewState::passed);
        }
        if (entry.el == El::table && entry.rows_open)
            view_raw(page, "</tbody>");
        if ((entry.el == El::cell || entry.el == El::cell_text) && stack.back().held)
            held.cell = -1;
        view_raw(page, entry.close);
        view_raw(page, entry.position);
        if (entry.summary_title)
            write_past(stack.back());
        if (entry.held)
            release_row();
        if (entry.el == El::text && entry.status != ViewState::none)
            view_state_mark(page, entry.status == ViewState::passed);
        view_raw(page, entry.unwrap);
        if (entry.stored)
            end_test();
        return entry.el;
    }

    void characters(QStringView text, bool whitespace)
    {
        if (held.cell == expected_column)
            held.expected_shown = held.expected_shown || !text.trimmed().isEmpty();
        else if (held.cell == obtained_column)
            held.obtained_shown = held.obtained_shown || !text.trimmed().isEmpty();
        const Mode mode = stack.back().mode;
        if (whitespace) {
            // Between blocks a blank means nothing; within a line it
            // separates (an icon from its text, say).
            if (mode == Mode::phrase)
                view_text(page, text);
            return;
        }
        settle_summary();
        switch (mode) {
        case Mode::table:
        case Mode::tbody:
            if (mode == Mode::table)
                open_plain_rows();
            view_raw(page, "<tr class=\"implied\"><td class=\"text\">");
            view_text(page, text);
            view_raw(page, "</td></tr>");
            break;
        case Mode::row:
            view_raw(page, "<td class=\"implied text\">");
            view_text(page, text);
            view_raw(page, "</td>");
            break;
        default: view_text(page, text); break;
        }
    }
};

/// The page's header: its title, the links to graphics (from page_path)
/// and the controls.
void write_controls(ViewPage &page, QStringView title, const std::string &page_path,
                    const std::vector<ViewGraphicsLink> &graphics, const ViewHistory *history)
{
    view_raw(page, "<header class=\"bar\"><h1>");
    view_text(page, title);
    view_raw(page, "</h1>\n");
    if (!graphics.empty()) {
        const QDir from = QFileInfo(view_shown_name(page_path)).absoluteDir();
        view_raw(page, "<nav class=\"graphics\" aria-label=\"Graphic results\"><ul>");
        for (const ViewGraphicsLink &link : graphics) {
            view_raw(page, "<li><a href=\"");
            view_url(page, from.relativeFilePath(
                               QFileInfo(view_shown_name(link.page)).absoluteFilePath()));
            view_raw(page, "\">");
            view_text(page, link.heading);
            view_raw(page, "</a></li>");
        }
        view_raw(page, "</ul></nav>\n");
    }
    if (history)
        view_history_write_link(page, *history);
    view_raw(page,
             "<div class=\"controls\" id=\"controls\" hidden>"
             "<label><input type=\"checkbox\" id=\"failed-only\"> Failed only</label>"
             "<input type=\"search\" id=\"search\" aria-label=\"Search\" "
             "placeholder=\"Search node names\">"
             "<button type=\"button\" id=\"toggle-all\">Expand all</button></div>"
             "</header>\n");
}

/// The summary bar: test counts, their bar and the failed tests.  The
/// list is in a noscript element, one entry per line: the script reads
/// it as text and puts on the page only the entries scrolled to.
void write_summary(ViewPage &page, const ViewTree &tree)
{
    const long long total = tree.passed_tests + tree.failed_tests;
    view_raw(page,
             "<section class=\"summary\" aria-labelledby=\"summary-title\">"
             "<h2 id=\"summary-title\">Summary</h2>\n<p class=\"counts\">"
             "<span class=\"mark ok\">Passed</span> <b id=\"count-passed\">");
    view_number(page, tree.passed_tests);
    view_raw(page, "</b><span class=\"mark ko\">Failed</span> <b id=\"count-failed\">");
    view_number(page, tree.failed_tests);
    view_raw(page, "</b><span>Total <b id=\"count-total\">");
    view_number(page, total);
    view_raw(page, "</b></span></p>\n");
    // The bar: passed share then failed share of a 100-unit width.
    const double passed_width =
        total > 0 ? 100.0 * static_cast<double>(tree.passed_tests) / static_cast<double>(total)
                  : 0.0;
    char bar[512];
    std::snprintf(
        bar, sizeof bar,
        "<svg class=\"sumbar\" viewBox=\"0 0 100 4\" preserveAspectRatio=\"none\" role=\"img\" "
        "aria-label=\"%lld passed, %lld failed of %lld tests\">"
        "<rect width=\"100\" height=\"4\" fill=\"#d0d7de\"/>"
        "<rect width=\"%.3f\" height=\"4\" fill=\"#1a7f37\"/>"
        "<rect x=\"%.3f\" width=\"%.3f\" height=\"4\" fill=\"#cf222e\"/></svg>\n",
        tree.passed_tests, tree.failed_tests, total, passed_width, passed_width,
        total > 0 ? 100.0 - passed_width : 0.0);
    view_raw(page, bar);
    view_raw(page, "<details class=\"failed-box\" open><summary><h3>Failed tests <span "
                   "class=\"sum\">");
    view_number(page, tree.failed_tests);
    view_raw(page, "</span></h3></summary>\n<div class=\"failed-scroll\" id=\"failed-scroll\">");
    bool any = false;
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        const ViewNode &node = tree.nodes[i];
        if (node.kind != ViewKind::test || node.state != ViewState::failed)
            continue;
        view_raw(page, any ? "<li>"
                           : "<noscript id=\"failed-noscript\"><ol class=\"failed-list\" "
                             "id=\"failed-tests\"><li>");
        any = true;
        view_raw(page, "<a href=\"#node-");
        view_number(page, static_cast<long long>(i));
        view_raw(page, "\">");
        view_text_utf8(page, node.name);
        view_raw(page, "</a>");
        if (node.parent >= 0) {
            view_raw(page, " <span class=\"where\">");
            view_text_utf8(page, tree.nodes[static_cast<std::size_t>(node.parent)].name);
            view_raw(page, "</span>");
        }
        const auto failed = tree.failed_rows.find(static_cast<int>(i));
        const ViewFailedRows none;
        const ViewFailedRows &rows = failed == tree.failed_rows.end() ? none : failed->second;
        if (const auto note = tree.abort_notes.find(static_cast<int>(i));
            note != tree.abort_notes.end()) {
            view_raw(page, "<div class=\"cause\">");
            view_text(page, note->second);
            view_raw(page, "</div>");
        }
        const ViewMismatch *group = nullptr; // the rows' element and header
        for (const ViewMismatch &row : rows.rows) {
            if (!group || group->header != row.header || group->element != row.element) {
                if (group)
                    view_raw(page, "</tbody></table>");
                group = &row;
                view_raw(page, "<table class=\"mismatch\">");
                if (!row.element.empty()) {
                    view_raw(page, "<caption>");
                    view_text_utf8(page, row.element);
                    view_raw(page, "</caption>");
                }
                view_raw(page, "<thead><tr>");
                for (const QString &cell : row.header) {
                    view_raw(page, "<th scope=\"col\">");
                    view_text(page, cell);
                    view_raw(page, "</th>");
                }
                view_raw(page, "</tr></thead><tbody>");
            }
            view_raw(page, "<tr>");
            for (const QString &cell : row.cells) {
                view_raw(page, "<td>");
                view_text(page, cell);
                view_raw(page, "</td>");
            }
            view_raw(page, "</tr>");
        }
        if (group)
            view_raw(page, "</tbody></table>");
        if (rows.more > 0) {
            view_raw(page, "<div class=\"where\">and ");
            view_number(page, rows.more);
            view_raw(page, " more failed rows</div>");
        }
        view_raw(page, "</li>\n");
        view_flush_block(page);
    }
    view_raw(page, any ? "</ol></noscript>\n" : "<p class=\"none\">No failed test.</p>\n");
    view_raw(page, "</div></details>\n</section>\n");
}

/// The verdict a pane row shows, as the tree's data holds it.
enum class PaneState : unsigned char { none, passed, failed, not_obtained };

/// Appends value to out in little-endian order, in bytes bytes.
void append_le(std::string &out, long long value, int bytes)
{
    for (int b = 0; b < bytes; ++b)
        out += static_cast<char>((static_cast<unsigned long long>(value) >> (8 * b)) & 0xFF);
}

/// The navigation pane.  Its tree is data, not markup: the script draws
/// the rows on screen from it, so that a report of millions of nodes
/// keeps a small document.  The data is one zlib stream in base64: the
/// node count (u32), the count of nodes with a sum (u32), those nodes
/// (u32 each, in order) and their sums (i32 each), then per node its name
/// (u32, an index into the names), its depth (u16), its kind, its verdict
/// (PaneState) and its icon (u8 each, the icon an index into the "icons"
/// list), then the count of names (u32) and the names, UTF-8, each ended
/// by a zero byte; all numbers little-endian.  Each name is there once,
/// in order of its first node: the many elements, variables and stubs of
/// one name share it, so that the page holds and searches a few names.
void write_pane(ViewPage &page, const ViewTree &tree)
{
    const std::size_t count = tree.nodes.size();
    std::vector<std::string_view> icons;
    std::string summed, sums, name_of, depths, kinds, states, icon_of, names;
    std::unordered_map<std::string_view, long long> name_index;
    std::vector<int> depth(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const ViewNode &node = tree.nodes[i];
        if (node.parent >= 0)
            depth[i] = depth[static_cast<std::size_t>(node.parent)] + 1;
        auto icon = std::find(icons.begin(), icons.end(), node.icon);
        if (icon == icons.end())
            icon = icons.insert(icons.end(), node.icon);
        const PaneState state = std::binary_search(tree.not_obtained.begin(),
                                                   tree.not_obtained.end(), static_cast<int>(i))
                                    ? PaneState::not_obtained
                                : node.state == ViewState::passed ? PaneState::passed
                                : node.state == ViewState::failed ? PaneState::failed
                                                                  : PaneState::none;
        if (node.sum >= 0) {
            append_le(summed, static_cast<long long>(i), 4);
            append_le(sums, node.sum, 4);
        }
        const auto name =
            name_index.try_emplace(node.name, static_cast<long long>(name_index.size()));
        append_le(name_of, name.first->second, 4);
        if (name.second) {
            names += node.name;
            names += '\0';
        }
        append_le(depths, std::min(depth[i], pane_deepest), 2);
        kinds += static_cast<char>(node.kind);
        states += static_cast<char>(state);
        icon_of += static_cast<char>(icon - icons.begin());
    }
    std::string data;
    append_le(data, static_cast<long long>(count), 4);
    append_le(data, static_cast<long long>(summed.size() / 4), 4);
    data += summed + sums + name_of + depths + kinds + states + icon_of;
    append_le(data, static_cast<long long>(name_index.size()), 4);
    data += names;
    const QByteArray packed =
        qCompress(reinterpret_cast<const uchar *>(data.data()), static_cast<qsizetype>(data.size()))
            .mid(qcompress_length_bytes)
            .toBase64();
    view_raw(page,
             "<nav aria-labelledby=\"tree-title\"><h2 id=\"tree-title\">Contents</h2>\n"
             "<noscript><p class=\"none\">The contents need scripting; the body below "
             "lists every test.</p></noscript>\n"
             "<div class=\"vtree\" id=\"tree\" role=\"tree\" aria-labelledby=\"tree-title\" "
             "hidden></div>\n"
             "<script type=\"application/json\" id=\"tree-data\">{\"icons\":[");
    for (std::size_t k = 0; k < icons.size(); ++k) {
        view_raw(page, k ? ",\"" : "\"");
        view_json_text(page, icons[k].substr(icons[k].size() > 2 ? 2 : 0));
        view_raw(page, "\"");
    }
    view_raw(page, "],\"kinds\":[");
    for (int k = 0; k <= static_cast<int>(ViewKind::other); ++k) {
        view_raw(page, k ? ",\"" : "\"");
        view_raw(page, view_kind_class(static_cast<ViewKind>(k)));
        view_raw(page, "\"");
    }
    view_raw(page, "],\"z\":\"");
    view_raw(page, std::string_view(packed.constData(), static_cast<std::size_t>(packed.size())));
    view_raw(page, "\"}</script>\n</nav>\n");
}

/// The index of the store: tests per group and the node of each test;
/// then, apart, as the script reads it only to follow a link, the test
/// that holds each target id: a JSON object of id and test, as one zlib
/// stream in base64 (a JSON string, empty for no id), which the script
/// keeps as bytes and inflates to look an id up.
void write_store_index(ViewPage &page, const BodyWriter &body)
{
    view_raw(page, "<script type=\"application/json\" id=\"body-index\">{\"groups\":[");
    for (std::size_t i = 0; i < body.group_counts.size(); ++i) {
        view_raw(page, i ? "," : "");
        view_number(page, body.group_counts[i]);
    }
    view_raw(page, "],\"tests\":[");
    for (std::size_t i = 0; i < body.tests.size(); ++i) {
        view_raw(page, i ? "," : "");
        view_number(page, body.tests[i]);
        view_flush_block(page);
    }
    view_raw(page, "]}</script>\n<script type=\"application/json\" id=\"body-ids\">\"");
    if (!body.test_ids.empty()) {
        std::string ids = "{";
        for (std::size_t i = 0; i < body.test_ids.size(); ++i) {
            ids += i ? ",\"" : "\"";
            view_json_text_append(ids, body.test_ids[i].first);
            ids += "\":";
            ids += std::to_string(body.test_ids[i].second);
        }
        ids += '}';
        const QByteArray packed = qCompress(reinterpret_cast<const uchar *>(ids.data()),
                                            static_cast<qsizetype>(ids.size()))
                                      .mid(qcompress_length_bytes)
                                      .toBase64();
        view_raw(page,
                 std::string_view(packed.constData(), static_cast<std::size_t>(packed.size())));
    }
    view_raw(page, "\"</script>\n");
}

QString located(const QString &input, const ViewReadError &error)
{
    // A line above 0 gives "r.xrd:12:5: message"; otherwise the error concerns the file as a whole
    // and no position is given.
    if (error.line > 0)
        return QStringLiteral("%1:%2:%3: %4")
            .arg(input)
            .arg(error.line)
            .arg(error.column)
            .arg(error.message);
    return QStringLiteral("%1: %2").arg(input, error.message);
}

} // namespace

QString view_report_page_title(const QString &file_name, ViewState state, const QString &title)
{
    const QString head = QStringLiteral("%1: %2").arg(file_name, view_state_word(state));
    return title == file_name ? head : QStringLiteral("%1 \u2014 %2").arg(head, title);
}

/// A report page being built, token by token.
struct ViewReportBuild {
    ViewPage page;
    ViewTree tree;
    ViewTreeBuilder builder{&tree};
    BodyWriter body{page, tree, tree.not_obtained};
    std::string page_path;
    QString shown; ///< the report's name as the page shows it
};

void ViewReportBuildEnd::operator()(ViewReportBuild *build) const { delete build; }

ViewReportBuilding view_report_begin(const std::string &name, const std::string &page_path,
                                     const ViewHistory *history, unsigned threads, QString *error)
{
    ViewReportBuilding build(new ViewReportBuild);
    build->body.packer.threads = threads;
    build->page.source = name;
    build->page_path = page_path;
    build->shown = view_shown_name(name);
    if (!view_page_open(build->page, page_path, error) || !view_spool_start(build->page, error))
        return nullptr;
    // The body goes to the spool as it is read; the tree, the summary and
    // the title, which come before it on the page, are known at its end.
    build->body.history = history;
    return build;
}

void view_report_token(ViewReportBuild &build, const ViewToken &token)
{
    ViewTreeBuilder &builder = build.builder;
    BodyWriter &body = build.body;
    switch (token.kind) {
    case ViewTokenKind::start: {
        const ViewElement element = view_element_of(token.name);
        builder.start(element, *token.attributes);
        body.start(element, *token.attributes);
        break;
    }
    case ViewTokenKind::end: builder.end(body.end()); break;
    case ViewTokenKind::characters:
        builder.characters(token.text);
        body.characters(token.text, token.whitespace);
        break;
    case ViewTokenKind::other: break;
    }
    if (!body.holding() && !body.in_test)
        body.flush_frame();
}

bool view_report_finish(ViewReportBuild &build, ViewCommit commit,
                        const std::vector<ViewGraphicsLink> &graphics, ViewSummary *summary,
                        QString *error)
{
    ViewPage &page = build.page;
    BodyWriter &body = build.body;
    const ViewTree &tree = build.tree;
    body.flush_frame();
    body.close_run();
    body.store_group();
    body.write_stored(true);
    view_spool_stop(page);
    const QString file_name = QFileInfo(build.shown).fileName();
    const QString title = tree.title.isEmpty() ? file_name : tree.title;
    const ViewState state = view_report_state(tree);
    view_page_start(page, view_report_page_title(file_name, state, title), "report");
    write_controls(page, title, build.page_path, graphics, body.history);
    view_raw(page, "<div class=\"layout\">\n<aside aria-label=\"Summary and contents\">\n");
    write_summary(page, tree);
    write_pane(page, tree);
    view_raw(page, "</aside>\n");
    // The script runs once the pane is read, so that the summary, the
    // failed tests and the contents answer while the body's store is
    // still being read.
    view_page_script(page);
    view_raw(page, "<main id=\"report\">\n");
    view_raw(page, body.frame);
    view_raw(page, "</main>\n</div>\n");
    write_store_index(page, body);
    view_raw(page, "<script type=\"application/json\" id=\"body-data\">[");
    view_spool_insert(page);
    view_raw(page, "]</script>\n");
    view_page_end(page, false);
    if (summary) {
        summary->title = title;
        summary->passed = tree.passed_tests;
        summary->failed = tree.failed_tests;
        summary->state = state;
    }
    return view_page_commit(page, commit, error);
}

bool view_report_write(const ViewSource &input, const std::string &page_path, ViewCommit commit,
                       ViewSummary *summary, QString *error,
                       const std::vector<ViewGraphicsLink> &graphics, const ViewHistory *history)
{
    const QString shown = view_shown_name(input.name);
    QFile file;
    QString why;
    if (!view_open_input(input, &file, &why)) {
        *error = QStringLiteral("%1: %2").arg(shown, why);
        return false;
    }
    const ViewReportBuilding build =
        view_report_begin(input.name, page_path, history, outfile_thread_count(), error);
    if (!build)
        return false;
    ViewReadError read_error;
    const bool read = view_read_xml_ahead(
        file, [&](const ViewToken &token) { view_report_token(*build, token); }, &read_error);
    if (!read) {
        *error = located(shown, read_error);
        return false; // the page goes with the build
    }
    return view_report_finish(*build, commit, graphics, summary, error);
}
