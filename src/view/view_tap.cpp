// Report pages built from the markup writer's tap while the report is
// written.

#include "view/view_tap.h"

#include "outfile/outfile.h"

#include <QStringDecoder>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

namespace {

/// A batch of tokens is handed to the page's thread once it holds this
/// many tokens or this many bytes of their names, values and text.
constexpr std::size_t batch_tokens = 4096;
constexpr std::size_t batch_bytes = 256 * 1024;
/// Batches handed on and not yet handled, at most: the writer waits past
/// that.
constexpr std::size_t batches_ahead = 4;

/// One attribute of a start as the writer told it: name and value UTF-8.
struct TapAttribute {
    std::string_view name;
    std::string_view utf8;
};

/// Where tokens go, their names, values and text still UTF-8.
struct TokenSink {
    virtual ~TokenSink() = default;
    virtual void start(std::string_view name, const TapAttribute *attributes,
                       std::size_t count) = 0;
    virtual void characters(std::string_view text) = 0;
    virtual void end(std::string_view name) = 0;
    virtual void other() = 0;
    /// The root element ended.
    virtual void ended() {}
};

/// Decodes tokens, in buffers reused from token to token, and hands them
/// to on_token.
struct TokenDecoder : TokenSink, ViewTokenBuffers {
    std::function<void(const ViewToken &)> on_token;

    void start(std::string_view name, const TapAttribute *given, std::size_t count) override
    {
        attributes.entries.clear();
        for (std::size_t i = 0; i < count; ++i)
            attributes.entries.push_back({given[i].name, given[i].utf8, 0, 0});
        decode_values();
        ViewToken token;
        token.kind = ViewTokenKind::start;
        token.name = name;
        token.attributes = &attributes;
        on_token(token);
    }

    void characters(std::string_view text) override
    {
        ViewToken token;
        token.kind = ViewTokenKind::characters;
        token.text = decode_text(text);
        token.whitespace = text.find_first_not_of(" \t\n\r") == std::string_view::npos;
        on_token(token);
    }

    void end(std::string_view name) override
    {
        ViewToken token;
        token.kind = ViewTokenKind::end;
        token.name = name;
        on_token(token);
    }

    void other() override { on_token(ViewToken()); }
};

/// Tokens on their way to the page's thread.
struct TapBatch {
    struct Token {
        ViewTokenKind kind = ViewTokenKind::other;
        std::size_t at = 0, length = 0;   ///< its name or text in bytes
        std::size_t first = 0, count = 0; ///< its attributes in attributes
    };
    struct Attribute {
        std::size_t name_at, name_length, value_at, value_length;
    };
    std::vector<Token> tokens;
    std::vector<Attribute> attributes;
    std::string bytes;

    bool full() const { return tokens.size() >= batch_tokens || bytes.size() >= batch_bytes; }

    void clear()
    {
        tokens.clear();
        attributes.clear();
        bytes.clear();
    }

    std::size_t keep(const char *text, std::size_t length)
    {
        const std::size_t at = bytes.size();
        bytes.append(text, length);
        return at;
    }

    Token &add(ViewTokenKind kind, const char *text, std::size_t length)
    {
        Token &token = tokens.emplace_back();
        token.kind = kind;
        token.length = length;
        token.at = keep(text, length);
        return token;
    }

    std::string_view view(std::size_t at, std::size_t length) const
    {
        return std::string_view(bytes.data() + at, length);
    }

    /// Hands every token to sink.
    void handle(TokenSink &sink) const
    {
        std::vector<TapAttribute> given;
        for (const Token &token : tokens) {
            switch (token.kind) {
            case ViewTokenKind::start:
                given.clear();
                for (std::size_t a = token.first; a < token.first + token.count; ++a)
                    given.push_back({view(attributes[a].name_at, attributes[a].name_length),
                                     view(attributes[a].value_at, attributes[a].value_length)});
                sink.start(view(token.at, token.length), given.data(), given.size());
                break;
            case ViewTokenKind::end: sink.end(view(token.at, token.length)); break;
            case ViewTokenKind::characters: sink.characters(view(token.at, token.length)); break;
            case ViewTokenKind::other: sink.other(); break;
            }
        }
    }
};

/// The hand-over between the writer's thread and the page's.
struct TapQueue {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::unique_ptr<TapBatch>> ready;
    std::vector<std::unique_ptr<TapBatch>> spare;
    bool ended = false;     ///< the report ended: ready holds its last tokens
    bool told = false;      ///< view_tap_page_finish gave how to finish
    bool cancelled = false; ///< the page is dropped
};

/// Makes tokens of what a tap hears, as a reading of the written file
/// gives them: the text between two pieces of markup in one token, none
/// outside the root element; hands them to sink.
struct Tokenizer {
    XmlTap tap{};
    TokenSink *sink = nullptr;
    int depth = 0;    ///< elements open
    std::string text; ///< text since the last markup

    void flush_text()
    {
        if (text.empty())
            return;
        sink->characters(text);
        text.clear();
    }
};

Tokenizer &tokenizer_of(void *context) { return *static_cast<Tokenizer *>(context); }

void tap_start(void *context, const char *name, const XmlTapAttribute *attributes, int count)
{
    Tokenizer &tokenizer = tokenizer_of(context);
    tokenizer.flush_text();
    ++tokenizer.depth;
    TapAttribute given[xml_tap_attributes_most];
    for (int i = 0; i < count; ++i)
        given[i] = {attributes[i].name,
                    std::string_view(attributes[i].value, attributes[i].length)};
    tokenizer.sink->start(name, given, static_cast<std::size_t>(count));
}

void tap_text(void *context, const char *text, std::size_t length)
{
    // The line feed after the root element stays here: the tap hears
    // nothing after it that would hand it on, as a reader is told no text
    // outside the root element.
    tokenizer_of(context).text.append(text, length);
}

void tap_end(void *context, const char *name)
{
    Tokenizer &tokenizer = tokenizer_of(context);
    tokenizer.flush_text();
    tokenizer.sink->end(name);
    if (--tokenizer.depth == 0)
        tokenizer.sink->ended();
}

void tap_comment(void *context)
{
    Tokenizer &tokenizer = tokenizer_of(context);
    tokenizer.flush_text();
    tokenizer.sink->other();
}

/// Points tokenizer's tap at it and its tokens at sink.
void tokenizer_start(Tokenizer &tokenizer, TokenSink *sink)
{
    tokenizer.tap = {&tokenizer, tap_start, tap_text, tap_end, tap_comment};
    tokenizer.sink = sink;
}

} // namespace

struct ViewTapReader {
    Tokenizer tokenizer;
    TokenDecoder decoder;
};

void ViewTapReaderEnd::operator()(ViewTapReader *reader) const { delete reader; }

ViewTapReaderOwner view_tap_reader(std::function<void(const ViewToken &)> on_token)
{
    ViewTapReaderOwner reader(new ViewTapReader);
    reader->decoder.on_token = std::move(on_token);
    tokenizer_start(reader->tokenizer, &reader->decoder);
    return reader;
}

const XmlTap *view_tap_reader_tap(ViewTapReader &reader) { return &reader.tokenizer.tap; }

namespace {

/// The tokens of a page built on the writer's thread: decoded and handed
/// to the page as they come.
struct PageDecoder : TokenDecoder {
    ViewTapPage *page = nullptr;
    void ended() override;
};

/// The tokens of a page built on a thread of its own: batched, undecoded.
struct PageBatcher : TokenSink {
    ViewTapPage *page = nullptr;
    void start(std::string_view name, const TapAttribute *attributes, std::size_t count) override;
    void characters(std::string_view text) override;
    void end(std::string_view name) override;
    void other() override;
    void ended() override;
};

} // namespace

struct ViewTapPage {
    Tokenizer tokenizer;
    PageDecoder decoder;
    PageBatcher batcher;
    ViewTapFinish finish = ViewTapFinish::at_end;
    ViewReportBuilding build;
    QString shown;                   ///< the report's name as messages show it
    QString begin_error;             ///< why the page could not be started
    bool ended = false;              ///< the report's root element ended
    std::unique_ptr<TapQueue> queue; ///< with a page thread: the hand-over
    std::unique_ptr<TapBatch> batch; ///< with a page thread: the batch being filled
    std::thread thread;
    // How to finish, once told (under the queue's lock with a page thread).
    ViewCommit commit;
    const std::vector<ViewGraphicsLink> *graphics = nullptr;
    OutfileSet own; ///< a page written at its report's end waits here
    ViewResult result;

    /// Writes the page as told (or into own, at its report's end).
    void write()
    {
        if (!build) {
            result.error = begin_error;
            return;
        }
        static const std::vector<ViewGraphicsLink> none;
        const ViewCommit into = finish == ViewTapFinish::at_end ? ViewCommit{&own} : commit;
        result.ok = view_report_finish(*build, into, graphics ? *graphics : none, &result.summary,
                                       &result.error);
        build.reset(); // its buffers go now: a run may hold many split files' pages
    }

    /// Hands the batch being filled to the page's thread.
    void hand_on()
    {
        std::unique_ptr<TapBatch> next;
        {
            std::unique_lock<std::mutex> hold(queue->lock);
            queue->changed.wait(
                hold, [this] { return queue->cancelled || queue->ready.size() < batches_ahead; });
            if (!queue->cancelled)
                queue->ready.push_back(std::move(batch));
            if (!queue->spare.empty()) {
                next = std::move(queue->spare.back());
                queue->spare.pop_back();
            }
        }
        queue->changed.notify_all();
        batch = next ? std::move(next) : std::make_unique<TapBatch>();
    }

    void recorded()
    {
        if (batch->full())
            hand_on();
    }

    /// The report's root element ended.
    void report_ended()
    {
        ended = true;
        if (queue) {
            hand_on();
            {
                std::lock_guard<std::mutex> hold(queue->lock);
                queue->ended = true;
            }
            queue->changed.notify_all();
            return;
        }
        if (finish == ViewTapFinish::at_end)
            write();
    }

    /// The page thread's work: the tokens, then the page.
    void run()
    {
        TokenDecoder on_thread;
        on_thread.on_token = [this](const ViewToken &token) { view_report_token(*build, token); };
        for (;;) {
            std::unique_ptr<TapBatch> next;
            {
                std::unique_lock<std::mutex> hold(queue->lock);
                queue->changed.wait(hold, [this] {
                    return queue->cancelled || queue->ended || !queue->ready.empty();
                });
                if (queue->cancelled)
                    return;
                if (queue->ready.empty())
                    break;
                next = std::move(queue->ready.front());
                queue->ready.pop_front();
            }
            queue->changed.notify_all();
            next->handle(on_thread);
            next->clear();
            std::lock_guard<std::mutex> hold(queue->lock);
            queue->spare.push_back(std::move(next));
        }
        if (finish == ViewTapFinish::when_told) {
            std::unique_lock<std::mutex> hold(queue->lock);
            queue->changed.wait(hold, [this] { return queue->cancelled || queue->told; });
            if (queue->cancelled)
                return;
        }
        write();
    }

    /// Stops the page's thread, if any, and waits for it.
    void stop(bool cancel)
    {
        if (!thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> hold(queue->lock);
            queue->cancelled = queue->cancelled || cancel;
        }
        queue->changed.notify_all();
        thread.join();
        batch.reset();
        queue->ready.clear();
        queue->spare.clear();
    }
};

namespace {

void PageDecoder::ended() { page->report_ended(); }

void PageBatcher::start(std::string_view name, const TapAttribute *attributes, std::size_t count)
{
    TapBatch &batch = *page->batch;
    TapBatch::Token &token = batch.add(ViewTokenKind::start, name.data(), name.size());
    token.first = batch.attributes.size();
    token.count = count;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t name_at =
            batch.keep(attributes[i].name.data(), attributes[i].name.size());
        const std::size_t value_at =
            batch.keep(attributes[i].utf8.data(), attributes[i].utf8.size());
        batch.attributes.push_back(
            {name_at, attributes[i].name.size(), value_at, attributes[i].utf8.size()});
    }
    page->recorded();
}

void PageBatcher::characters(std::string_view text)
{
    page->batch->add(ViewTokenKind::characters, text.data(), text.size());
    page->recorded();
}

void PageBatcher::end(std::string_view name)
{
    page->batch->add(ViewTokenKind::end, name.data(), name.size());
    page->recorded();
}

void PageBatcher::other()
{
    page->batch->add(ViewTokenKind::other, "", 0);
    page->recorded();
}

void PageBatcher::ended() { page->report_ended(); }

} // namespace

void ViewTapPageEnd::operator()(ViewTapPage *page) const
{
    page->stop(true);
    delete page;
}

ViewTapPageOwner view_tap_page_start(const std::string &name, const ViewHistory *history,
                                     ViewTapFinish finish, unsigned threads)
{
    ViewTapPageOwner page(new ViewTapPage);
    page->finish = finish;
    page->shown = view_shown_name(name);
    page->result.page = view_page_path(name, std::string());
    page->result.report = true;
    page->build = view_report_begin(name, page->result.page, history, threads, &page->begin_error);
    page->decoder.page = page.get();
    page->batcher.page = page.get();
    ViewTapPage *const own = page.get();
    page->decoder.on_token = [own](const ViewToken &token) {
        if (own->build)
            view_report_token(*own->build, token);
    };
    tokenizer_start(page->tokenizer, &page->decoder);
    if (threads < 2 || !page->build)
        return page;
    page->queue = std::make_unique<TapQueue>();
    page->batch = std::make_unique<TapBatch>();
    try {
        page->thread = outfile_start_thread([own] { own->run(); });
        page->tokenizer.sink = &page->batcher;
    } catch (const std::system_error &) {
        page->queue.reset(); // no thread to spare: built as the tokens come
        page->batch.reset();
    }
    return page;
}

const XmlTap *view_tap_page_tap(ViewTapPage &page) { return &page.tokenizer.tap; }

void view_tap_page_settle(ViewTapPage &page)
{
    if (page.ended && page.finish == ViewTapFinish::at_end)
        page.stop(false);
}

ViewResult view_tap_page_finish(ViewTapPage &page, ViewCommit commit,
                                const std::vector<ViewGraphicsLink> &graphics)
{
    if (!page.ended) {
        // Cut short: what a reading of the file would say of it.
        page.stop(true);
        page.result.error = QStringLiteral("%1: Premature end of document.").arg(page.shown);
        return page.result;
    }
    if (page.finish == ViewTapFinish::when_told) {
        if (page.thread.joinable()) {
            {
                std::lock_guard<std::mutex> hold(page.queue->lock);
                page.commit = commit;
                page.graphics = &graphics;
                page.queue->told = true;
            }
            page.queue->changed.notify_all();
            page.stop(false);
        } else {
            page.commit = commit;
            page.graphics = &graphics;
            page.write();
        }
    } else {
        page.stop(false);
        if (page.result.ok)
            commit.with->take(std::move(page.own));
    }
    return page.result;
}
