/*
 * Builds an HTML page as text in page.pending and writes it in blocks to an output file that is
 * put in place only on commit. The writers append to pending, and view_flush_block, called between
 * them, passes it on once it is large enough. While page.spooling is set the same text goes to a
 * second file, whose bytes view_spool_insert later copies into the page. Writers return no
 * failure: the first is kept in page.failure and told by view_page_commit, which then discards the
 * page.
 */
#include "view/view_page.h"

#include "outfile/outfile.h"
#include "pages/page_assets.h"
#include "pages/page_text.h"
#include "view/view_assets.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

/// Pending text handed to the file at once when it passes this size.
constexpr std::size_t page_block_size = 1 << 20;

/// Keeps why a write failed, errno (EIO when it says nothing), unless an
/// earlier write failed: that is the cause shown.
void note_failure(ViewPage &page)
{
    if (!page.failure)
        page.failure = errno ? errno : EIO;
}

// Pending goes wherever spooling points at this moment, so it must be handed over before that flag
// changes. It is cleared even when the write fails, as the failure is already kept.
void hand_to_file(ViewPage &page)
{
    if (page.pending.empty())
        return;
    std::FILE *out = page.spooling ? page.spool.stream() : page.file.stream();
    // A short write that sets no errno then counts as EIO rather than as some older, unrelated
    // error.
    errno = 0;
    if (!out ||
        std::fwrite(page.pending.data(), 1, page.pending.size(), out) != page.pending.size())
        note_failure(page);
    page.pending.clear();
}

} // namespace

namespace {

/// The name the spool of a page is held under in the output module; it
/// is never renamed into place.
std::string spool_name(const ViewPage &page) { return page.name + ".body"; }

/// Closes and removes the spool, if any.
void drop_spool(ViewPage &page) { page.spool.discard(); }

/// "cannot write NAME: why" for the page, errno telling why.
QString write_error(const ViewPage &page, int error_number)
{
    return QStringLiteral("cannot write %1: %2")
        .arg(view_shown_name(page.name), QString::fromLocal8Bit(std::strerror(error_number)));
}

} // namespace

ViewPage::~ViewPage() { view_page_cancel(*this); }

bool view_page_open(ViewPage &page, const std::string &path, QString *error)
{
    page.name = path;
    if (!page.file.create(page.name.c_str())) {
        *error = write_error(page, errno);
        return false;
    }
    // Pending is handed over only after it has reached 1 MiB, so it overshoots; the extra quarter
    // takes up to 256 KiB more without a reallocation.
    page.pending.reserve(page_block_size + page_block_size / 4);
    return true;
}

void view_page_cancel(ViewPage &page)
{
    drop_spool(page);
    page.file.discard();
}

// Spooling must have been stopped before this call, or the last pending text would be aimed at the
// spool just dropped.
bool view_page_commit(ViewPage &page, ViewCommit commit, QString *error)
{
    drop_spool(page); // it must not be put in place with the page
    hand_to_file(page);
    if (!page.file.close()) {
        // note_failure reads errno, so the error the file object kept is put there first.
        errno = page.file.error();
        note_failure(page);
    }
    if (page.failure) {
        page.file.discard();
        *error = write_error(page, page.failure);
        return false;
    }
    if (commit.with) {
        // The file moves into the caller's set, so true here means written and closed, not yet in
        // place.
        commit.with->add_after(std::move(page.file), page.source);
        return true;
    }
    errno = 0;
    if (!page.file.commit()) {
        *error = write_error(page, errno ? errno : EIO);
        return false;
    }
    return true;
}

bool view_spool_start(ViewPage &page, QString *error)
{
    if (!page.spool.create(spool_name(page).c_str())) {
        *error = write_error(page, errno);
        return false;
    }
    // Text still pending belongs to the page itself and must leave before the flag turns.
    hand_to_file(page);
    page.spooling = true;
    return true;
}

void view_spool_stop(ViewPage &page)
{
    hand_to_file(page);
    page.spooling = false;
}

// Call this after view_spool_stop; the spooled text lands behind everything written to the page so
// far. On the early returns the spool stays until commit or cancel drops it.
void view_spool_insert(ViewPage &page)
{
    hand_to_file(page);
    errno = 0;
    std::FILE *const spool = page.spool.stream();
    // The copy below reads through a descriptor, which does not see bytes still in the stream's
    // buffer.
    if (!spool || std::fflush(spool) != 0 || std::ferror(spool)) {
        note_failure(page);
        return;
    }
    // Through the descriptor the spool was created with: its name may have
    // been replaced since by whoever can write the page's directory.
    const int in = page.spool.read_back();
    if (in < 0) {
        note_failure(page);
        return;
    }
    std::vector<char> block(page_block_size);
    for (;;) {
        const ssize_t got = read(in, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            note_failure(page);
        if (got <= 0)
            break;
        const std::size_t size = static_cast<std::size_t>(got);
        if (std::fwrite(block.data(), 1, size, page.file.stream()) != size) {
            note_failure(page);
            break;
        }
    }
    close(in);
    drop_spool(page);
}

void view_flush_block(ViewPage &page)
{
    if (page.pending.size() >= page_block_size)
        hand_to_file(page);
}

void view_flush(ViewPage &page) { hand_to_file(page); }

void view_json_text_append(std::string &out, std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    for (char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') {
            out += "\\u00";
            out += hex[b >> 4];
            out += hex[b & 0xF];
        } else {
            out += c;
        }
    }
}

void view_json_text(ViewPage &page, std::string_view text)
{
    view_json_text_append(page.pending, text);
}

void view_raw(ViewPage &page, std::string_view markup)
{
    page.pending.append(markup.data(), markup.size());
}

void view_text(ViewPage &page, QStringView text) { page_append_escaped(page.pending, text); }

void view_text_utf8(ViewPage &page, std::string_view text) { view_append_utf8(page.pending, text); }

// Copies the runs between escaped characters whole: for "a<b", "a" and the entity are appended at
// index 1, from becomes 2, and the last append adds "b". When the text ends in an escaped
// character, that last run is empty.
void view_append_utf8(std::string &out, std::string_view text)
{
    std::size_t from = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (const char *entity = page_html_entity(static_cast<unsigned char>(text[at]))) {
            out.append(text, from, at - from);
            out += entity;
            from = at + 1;
        }
    }
    out.append(text, from, std::string_view::npos);
}

std::string view_escaped(QStringView text)
{
    std::string out;
    page_append_escaped(out, text);
    return out;
}

void view_number(ViewPage &page, long long value)
{
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room.
    char digits[24];
    const char *const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    page.pending.append(digits, static_cast<std::size_t>(end - digits));
}

// The underscore introduces an escape and is therefore escaped itself: "a b" gives t-a_20b, while
// "a_20b" gives t-a_5f20b. Percent is escaped because browsers decode percent sequences in a
// link's fragment. The result is already HTML-escaped and must not be escaped again.
std::string view_target_id(QStringView target)
{
    static const char hex[] = "0123456789abcdef";
    std::string id = "t-";
    const QByteArray bytes = target.toUtf8();
    for (char ch : bytes) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (b <= 0x20 || b == '_' || b == '%' || b == 0x7F) {
            id += '_';
            id += hex[b >> 4];
            id += hex[b & 0xF];
        } else if (const char *entity = page_html_entity(b)) {
            id += entity;
        } else {
            id += static_cast<char>(b);
        }
    }
    return id;
}

void view_url(ViewPage &page, QStringView path)
{
    // Slashes stay as separators; quotes, ampersands and angle brackets are encoded, so the result
    // fits an attribute without HTML escaping.
    const QByteArray encoded = path.toUtf8().toPercentEncoding("/");
    view_raw(page, std::string_view(encoded.constData(), static_cast<std::size_t>(encoded.size())));
}

// Judges the text alone, with both slashes as separators. "a/../b" runs through depths 1, 0, 1 and
// passes; "a/../../b" reaches -1 and fails, even though it descends again. Depth 0 at the end, as
// for "a/..", passes.
bool view_stays_below(QStringView name)
{
    if (name.isEmpty() || name.front() == u'/' || name.front() == u'\\')
        return false;
    int depth = 0;
    bool first = true;
    qsizetype from = 0;
    while (from <= name.size()) {
        qsizetype at = from;
        while (at < name.size() && name[at] != u'/' && name[at] != u'\\')
            ++at;
        const QStringView segment = name.mid(from, at - from);
        // A colon in the first segment could make it a URL scheme or a drive letter.
        if (first && segment.contains(u':'))
            return false;
        if (segment == u"..") {
            if (--depth < 0)
                return false;
        } else if (!segment.isEmpty() && segment != u".") {
            ++depth;
        }
        first = false;
        from = at + 1;
    }
    return true;
}

// The title is escaped, but body_class goes in as it is. The policy allows only inline styles,
// inline scripts and data: images, so the browser refuses anything else a page tries to load.
void view_page_start(ViewPage &page, QStringView title, std::string_view body_class)
{
    view_raw(page,
             "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
             "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
             "style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:\">\n"
             "<meta name=\"generator\" content=\"tallyrep-view\">\n<title>");
    view_text(page, title);
    view_raw(page, "</title>\n<style>\n");
    view_raw(page, page_style_sheet);
    page_append_icon_rules(page.pending);
    view_raw(page, "</style>\n</head>\n<body class=\"");
    view_raw(page, body_class);
    view_raw(page, "\">\n");
}

void view_page_script(ViewPage &page)
{
    view_raw(page, "<script>\n");
    view_raw(page, view_script);
    view_raw(page, "</script>\n");
}

// A caller that has already placed the script passes false, or the page would carry it twice.
void view_page_end(ViewPage &page, bool with_script)
{
    if (with_script)
        view_page_script(page);
    view_raw(page, "</body>\n</html>\n");
}

void view_icon(ViewPage &page, std::string_view symbol, QStringView label)
{
    view_raw(page, "<i class=\"icon ");
    view_raw(page, symbol);
    // An icon without a label is hidden from screen readers; one with a label is announced as an
    // image. Either branch first closes the class attribute left open above.
    if (label.isEmpty()) {
        view_raw(page, "\" aria-hidden=\"true\"></i>");
    } else {
        view_raw(page, "\" role=\"img\" aria-label=\"");
        view_text(page, label);
        view_raw(page, "\"></i>");
    }
}

void view_state_mark(ViewPage &page, bool ok)
{
    view_raw(page, ok ? "<span class=\"mark ok\">Passed</span>"
                      : "<span class=\"mark ko\">Failed</span>");
}
