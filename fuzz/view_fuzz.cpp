// Fuzz target: any bytes, as a report, go to the browser view, which writes
// a page or says clearly why not, inside the process's private directory.
// When it says why not, the message names the report, and neither a page
// nor a temporary file is left; a report that is well-formed XML always
// gives a page.  Every page must be valid UTF-8 and read as markup the
// view writes itself: each '<' opens a tag or a comment, start and end
// tags pair up, attribute values are quoted, and every '&' begins a
// character reference.  A text of the report that reached the page without
// its escapes breaks one of these, since a report text may hold anything.

#include "fuzz_support.h"

#include "view/view.h"
#include "view/view_store.h"

#include <QString>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

/// Elements that have no end tag in HTML.
const char *const void_elements[] = {"area",  "base", "br",   "col",    "embed", "hr", "img",
                                     "input", "link", "meta", "source", "track", "wbr"};

/// Elements whose content is the view's own code, not markup.
const char *const raw_text_elements[] = {"script", "style"};

bool is_one_of(const std::string &name, const char *const *names, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (name == names[i])
            return true;
    return false;
}

std::string lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

/// Reads one page and fails on the first place where it is not markup of
/// the view's own.
class PageChecker {
  public:
    PageChecker(const std::string &path, const std::string &page) : path_(path), page_(page) {}

    void check()
    {
        while (at_ < page_.size()) {
            const char c = page_[at_];
            if (c == '<')
                markup();
            else if (c == '&')
                reference();
            else if (c == '>')
                fail("a '>' in text");
            else
                ++at_;
        }
        if (!open_.empty())
            fail("element " + open_.back() + " never closed");
    }

  private:
    [[noreturn]] void fail(const std::string &what) const
    {
        const std::size_t from = at_ < 40 ? 0 : at_ - 40;
        fuzz_fail("page text not escaped", path_ + ": " + what + " at byte " + std::to_string(at_) +
                                               " near '" + page_.substr(from, 80) + "'");
    }

    bool starts_with(const char *text) const
    {
        return page_.compare(at_, std::strlen(text), text) == 0;
    }

    /// Skips to just past end, which must follow.
    void skip_past(const char *end)
    {
        const std::size_t found = page_.find(end, at_);
        if (found == std::string::npos)
            fail(std::string("no ") + end);
        at_ = found + std::strlen(end);
    }

    static bool name_char(char c)
    {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' ||
               c == '.';
    }

    std::string name()
    {
        const std::size_t from = at_;
        if (at_ >= page_.size() || !std::isalpha(static_cast<unsigned char>(page_[at_])))
            fail("a '<' that opens no tag");
        while (at_ < page_.size() && name_char(page_[at_]))
            ++at_;
        return lower(page_.substr(from, at_ - from));
    }

    void skip_blanks()
    {
        while (at_ < page_.size() && std::isspace(static_cast<unsigned char>(page_[at_])))
            ++at_;
    }

    void markup()
    {
        if (starts_with("<!--"))
            return skip_past("-->");
        if (lower(page_.substr(at_, 9)) == "<!doctype") {
            if (at_ != 0)
                fail("a doctype inside the page");
            return skip_past(">");
        }
        ++at_;
        if (at_ < page_.size() && page_[at_] == '/') {
            ++at_;
            const std::string tag = name();
            skip_blanks();
            if (at_ >= page_.size() || page_[at_] != '>')
                fail("an end tag " + tag + " that does not end");
            ++at_;
            if (open_.empty() || open_.back() != tag)
                fail("end tag " + tag + " closes " + (open_.empty() ? "nothing" : open_.back()));
            open_.pop_back();
            return;
        }
        const std::string tag = name();
        bool self_closing = false;
        for (;;) {
            skip_blanks();
            if (at_ >= page_.size())
                fail("a tag " + tag + " that does not end");
            if (page_[at_] == '>') {
                ++at_;
                break;
            }
            if (starts_with("/>")) {
                at_ += 2;
                self_closing = true;
                break;
            }
            attribute(tag);
        }
        if (self_closing || is_one_of(tag, void_elements, std::size(void_elements)))
            return;
        if (is_one_of(tag, raw_text_elements, std::size(raw_text_elements))) {
            skip_past(("</" + tag + ">").c_str());
            return;
        }
        open_.push_back(tag);
    }

    void attribute(const std::string &tag)
    {
        const std::string attribute = name();
        skip_blanks();
        if (at_ >= page_.size() || page_[at_] != '=')
            return; // a boolean attribute
        ++at_;
        skip_blanks();
        if (at_ >= page_.size() || page_[at_] != '"')
            fail("an unquoted value of " + tag + " " + attribute);
        ++at_;
        while (at_ < page_.size() && page_[at_] != '"') {
            if (page_[at_] == '<' || page_[at_] == '>')
                fail(std::string("a '") + page_[at_] + "' in the value of " + tag + " " +
                     attribute);
            if (page_[at_] == '&')
                reference();
            else
                ++at_;
        }
        if (at_ >= page_.size())
            fail("a value of " + tag + " " + attribute + " that does not end");
        ++at_;
    }

    /// A character reference: &name; &#digits; &#xhex;
    void reference()
    {
        std::size_t end = at_ + 1;
        if (end < page_.size() && page_[end] == '#') {
            ++end;
            const bool hex = end < page_.size() && (page_[end] == 'x' || page_[end] == 'X');
            end += hex;
            const std::size_t digits = end;
            while (end < page_.size() &&
                   (hex ? std::isxdigit(static_cast<unsigned char>(page_[end]))
                        : std::isdigit(static_cast<unsigned char>(page_[end]))))
                ++end;
            if (end == digits)
                fail("a '&' that begins no reference");
        } else {
            const std::size_t letters = end;
            while (end < page_.size() && std::isalnum(static_cast<unsigned char>(page_[end])))
                ++end;
            if (end == letters)
                fail("a '&' that begins no reference");
        }
        if (end >= page_.size() || page_[end] != ';')
            fail("a '&' that begins no reference");
        at_ = end + 1;
    }

    const std::string &path_;
    const std::string &page_;
    std::size_t at_ = 0;
    std::vector<std::string> open_; ///< elements open at at_, outermost first
};

/// The code point of the UTF-8 character at data[at] and its length in
/// bytes; length 0 when the bytes are no character.
std::pair<char32_t, std::size_t> utf8_at(const std::uint8_t *data, std::size_t size,
                                         std::size_t at)
{
    const std::uint8_t c = data[at];
    const std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (length == 0 || at + length > size || (c >= 0xF5))
        return {0, 0};
    char32_t code = length == 1 ? c : c & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((data[at + i] & 0xC0) != 0x80)
            return {0, 0};
        code = (code << 6) | (data[at + i] & 0x3F);
    }
    return {code, length};
}

/// True when code may stand in an XML name; first: may begin one.
bool name_char(char32_t code, bool first)
{
    static const char32_t start_ranges[][2] = {
        {':', ':'},         {'A', 'Z'},         {'_', '_'},         {'a', 'z'},
        {0xC0, 0xD6},       {0xD8, 0xF6},       {0xF8, 0x2FF},      {0x370, 0x37D},
        {0x37F, 0x1FFF},    {0x200C, 0x200D},   {0x2070, 0x218F},   {0x2C00, 0x2FEF},
        {0x3001, 0xD7FF},   {0xF900, 0xFDCF},   {0xFDF0, 0xFFFD},   {0x10000, 0xEFFFF}};
    static const char32_t more_ranges[][2] = {
        {'-', '.'}, {'0', '9'}, {0xB7, 0xB7}, {0x300, 0x36F}, {0x203F, 0x2040}};
    for (const auto &range : start_ranges)
        if (code >= range[0] && code <= range[1])
            return true;
    if (first)
        return false;
    for (const auto &range : more_ranges)
        if (code >= range[0] && code <= range[1])
            return true;
    return false;
}

/// True when a start or end tag of data (comments, CDATA sections,
/// instructions and declarations aside) holds, outside its quoted values,
/// a byte XML does not take there: a name with a byte no name may hold or
/// begin with, or any other character but blanks, '=', '/' and quotes.  No
/// reader may take such a tag, and none of the page's replacements (made
/// for text and values) mends it, whatever a lenient reader says.
bool tag_refused(const std::uint8_t *data, std::size_t size)
{
    const auto skip_to = [&](std::size_t from, const char *end) {
        const std::string_view text(reinterpret_cast<const char *>(data), size);
        const std::size_t found = text.find(end, from);
        return found == std::string_view::npos ? size : found + std::strlen(end);
    };
    for (std::size_t i = 0; i < size;) {
        if (data[i] != '<') {
            ++i;
            continue;
        }
        const std::string_view rest(reinterpret_cast<const char *>(data) + i, size - i);
        if (rest.rfind("<!--", 0) == 0) {
            i = skip_to(i + 4, "-->");
            continue;
        }
        if (rest.rfind("<![CDATA[", 0) == 0) {
            i = skip_to(i + 9, "]]>");
            continue;
        }
        if (rest.rfind("<?", 0) == 0) {
            i = skip_to(i + 2, "?>");
            continue;
        }
        if (rest.rfind("<!", 0) == 0) {
            i = skip_to(i + 2, ">");
            continue;
        }
        std::size_t at = i + 1 + (i + 1 < size && data[i + 1] == '/');
        bool in_name = false;
        for (; at < size && data[at] != '>'; ++at) {
            const std::uint8_t c = data[at];
            if (c == '"' || c == '\'') {
                at = skip_to(at + 1, c == '"' ? "\"" : "'") - 1;
                in_name = false;
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '=' || c == '/') {
                in_name = false;
            } else {
                const auto [code, length] = utf8_at(data, size, at);
                if (length == 0 || !name_char(code, !in_name))
                    return true;
                at += length - 1;
                in_name = true;
            }
        }
        i = at + 1;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz_isolate();
    fuzz_clear_dir();
    const std::string input = fuzz_dir() + "/run.xrd";
    const std::string page_path = fuzz_dir() + "/run.html";
    fuzz_write_file(input, data, size);

    QString error;
    const bool written = view_report_write({input}, page_path, ViewCommit::now, nullptr, &error);
    const std::vector<std::string> files = fuzz_dir_files();
    if (!written) {
        if (!error.startsWith(QString::fromStdString(input) + QLatin1Char(':')))
            fuzz_fail("message does not name the report", error.toStdString());
        if (files != std::vector<std::string>{"run.xrd"})
            fuzz_fail("files left behind without a page", error.toStdString());
        if (fuzz_read_report(input).well_formed && !tag_refused(data, size))
            fuzz_fail("well-formed report gives no page", error.toStdString());
        return 0;
    }
    if (files != std::vector<std::string>{"run.html", "run.xrd"})
        fuzz_fail("files besides the page", std::to_string(files.size()) + " files");
    std::string page;
    if (!fuzz_read_file(page_path, &page))
        fuzz_fail("page not readable", page_path);
    fuzz_require_utf8(page_path, page);
    PageChecker(page_path, page).check();
    // The tests the page's script puts in place are markup of the view's
    // own too, their texts escaped.
    std::string body;
    if (!view_store_body(page, &body, &error))
        fuzz_fail("store unreadable", error.toStdString());
    const std::string body_path = page_path + " (body)";
    PageChecker(body_path, body).check();
    return 0;
}
