// The records of a results file: what each one adds to the tree or fills in,
// and how it moves the reader's cursors.

#include "rod/rod_reader.h"

#include "messages/fatal.h"
#include "messages/i18nutil.h"

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

const char *const reader_context = "Error message for the qlmrod api";

/* ---- Texts -------------------------------------------------------------- */

/// A hash of the bytes of text (at most ROD_SHARED_MAX), taken eight at a
/// time.
std::size_t text_hash(std::string_view text)
{
    std::uint64_t hash = text.size() * 0x9E3779B97F4A7C15ULL;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        hash = (hash ^ word) * 0xFF51AFD7ED558CCDULL;
    }
    // The last 1 to 7 bytes as two overlapping reads, none past the text.
    const std::size_t left = text.size() - at;
    const char *tail = text.data() + at;
    std::uint64_t word = 0;
    if (left >= 4) {
        std::uint32_t low, high;
        std::memcpy(&low, tail, 4);
        std::memcpy(&high, tail + left - 4, 4);
        word = low | std::uint64_t(high) << 32;
    } else if (left >= 2) {
        std::uint16_t low, high;
        std::memcpy(&low, tail, 2);
        std::memcpy(&high, tail + left - 2, 2);
        word = low | std::uint64_t(high) << 16;
    } else if (left == 1) {
        word = static_cast<unsigned char>(tail[0]);
    }
    if (left)
        hash = (hash ^ word) * 0xFF51AFD7ED558CCDULL;
    // Every byte reaches the low bits, which pick the slot.
    hash ^= hash >> 33;
    hash *= 0xC4CEB9FE1A85EC53ULL;
    return static_cast<std::size_t>(hash ^ (hash >> 33));
}

/// A copy of the length bytes at text in arena, NUL-terminated and
/// 4-aligned; null when arena is full.
const char *try_copy(RodArena &arena, const char *text, std::size_t length)
{
    char *copy = static_cast<char *>(rod_arena_try_alloc(arena, length + 1, 4));
    if (copy && length)
        std::memcpy(copy, text, length);
    return copy;
}

} // namespace

const char *rod_store_shared(RodArena &arena, std::vector<RodSharedText> &shared,
                             std::string_view text)
{
    if (text.size() > ROD_SHARED_MAX)
        return try_copy(arena, text.data(), text.size());
    // Compared with the slot's own copy of the first bytes: the tree's
    // copy lies far back in a large tree, out of every cache.
    RodSharedText &slot = shared[text_hash(text) & (shared.size() - 1)];
    if (slot.length == text.size()) {
        const std::size_t kept = text.size() < ROD_SHARED_KEPT ? text.size() : ROD_SHARED_KEPT;
        if (std::memcmp(slot.bytes, text.data(), kept) == 0 &&
            std::memcmp(slot.text + kept, text.data() + kept, text.size() - kept) == 0)
            return slot.text;
    }
    const char *copy = try_copy(arena, text.data(), text.size());
    if (!copy)
        return nullptr;
    slot.text = copy;
    slot.length = static_cast<std::uint32_t>(text.size());
    std::memcpy(slot.bytes, text.data(),
                text.size() < ROD_SHARED_KEPT ? text.size() : ROD_SHARED_KEPT);
    return copy;
}

namespace {

/// A tree copy of text; short texts that were stored a moment ago are
/// shared instead of copied again (texts never change once stored).
const char *store(RodReader &reader, std::string_view text)
{
    if (text.empty()) {
        if (!reader.empty_text)
            reader.empty_text = rod_arena_text(reader.root->arena, "", 0);
        return reader.empty_text;
    }
    const char *copy = rod_store_shared(reader.root->arena, reader.shared, text);
    if (!copy)
        mem_exhausted();
    return copy;
}

/// The tree copy of text, the payload of line: the one stored ahead, else
/// a new one.
const char *store_payload(RodReader &reader, const RodLine &line, std::string_view text)
{
    return line.stored ? line.stored : store(reader, text);
}

/// The payload of line as a tree text; null when there is none.
const char *rest(RodReader &reader, const RodLine &line, bool keep_blanks = false)
{
    if (line.stored)
        return line.stored;
    const std::string_view payload = rod_rest_view(line.text, line.length, keep_blanks);
    return payload.empty() ? nullptr : store(reader, payload);
}

/// A tree copy of a translated message in the local 8-bit encoding.
const char *store_message(RodReader &reader, const QString &message)
{
    const QByteArray bytes = message.toLocal8Bit();
    return store(reader,
                 std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

/* ---- Linking ------------------------------------------------------------- */

/// The list a node that follows cursor joins: the cursor's own list, else
/// the parent's list given (null when the record has nowhere to go).
template <class T> RodList *target_list(const RodCursor<T> &cursor, RodList *parent)
{
    return cursor.node ? cursor.list : parent;
}

/// Appends a new node of type T to list and makes it the cursor's node.
template <class T> T *add(RodReader &reader, RodCursor<T> &cursor, RodList *list, int kind)
{
    T *node = rod_new_node<T>(reader.root, kind);
    rod_list_append(*list, node);
    cursor.node = node;
    cursor.list = list;
    return node;
}

template <class T> void reset(RodCursor<T> &cursor) { cursor = RodCursor<T>(); }

/// Closes every level inside a service (a test and all it holds) and the
/// service's comment and TF lists: what a new service, a BG and an MO
/// record have in common.
void close_service_levels(RodReader &reader)
{
    reset(reader.cur_test);
    reset(reader.cur_element);
    reset(reader.cur_environment);
    reset(reader.cur_stub);
    reset(reader.cur_call);
    reset(reader.cur_variable);
    reset(reader.last_comment);
    reset(reader.last_tf_line);
}

/// Takes decl_file and decl_line from the position slot FP<number>.
template <class T> void take_position(RodReader &reader, T *node, RodPositionSlot number)
{
    const RodSlot &slot = reader.position(number);
    if (slot.line == 0)
        return;
    node->decl_line = slot.line;
    rod_ref_set(node->decl_file, rod_file_slot(reader.root, slot.index));
}

/// The element that element-level records go to: cur_element, else a new
/// element named name at the end of cur_test's elements; null with no test.
RodElement *element_for(RodReader &reader, const char *name)
{
    if (reader.cur_element.node)
        return reader.cur_element.node;
    if (!reader.cur_test.node)
        return nullptr;
    RodElement *element =
        add(reader, reader.cur_element, &reader.cur_test.node->elements, ROD_ELEMENT);
    rod_ref_set(element->name, store(reader, name));
    return element;
}

/// The list a new variable joins (after cur_variable, else the current
/// environment's, else the element's, the element made as name when
/// needed); null when there is no test to hold it.
RodList *variable_list(RodReader &reader, const char *element_name)
{
    if (reader.cur_variable.node)
        return reader.cur_variable.list;
    if (reader.cur_environment.node)
        return &reader.cur_environment.node->variables;
    RodElement *element = element_for(reader, element_name);
    return element ? &element->variables : nullptr;
}

/// Appends a new note (CO RQ AS AT line) to list and makes it last_note.
RodText *add_note(RodReader &reader, RodList *list, char letter, const char *text)
{
    RodText *note = add(reader, reader.last_note, list, ROD_TEXT);
    note->mark = static_cast<std::uint8_t>(letter);
    rod_ref_set(note->text, text);
    return note;
}

/// The notes list of the innermost open level (variable, element, test,
/// service), else the root's.  pending is returned in place of the test's
/// notes when given.
RodList *innermost_notes(RodReader &reader, RodList *pending)
{
    if (reader.cur_variable.node)
        return &reader.cur_variable.node->notes;
    if (reader.cur_element.node)
        return &reader.cur_element.node->notes;
    if (pending)
        return pending;
    if (reader.cur_test.node)
        return &reader.cur_test.node->notes;
    if (reader.cur_service)
        return &reader.cur_service->notes;
    return &reader.root->notes;
}

/// Gives the pending notes to a new test or service.
void adopt_pending_notes(RodReader &reader, RodList &notes)
{
    rod_ref_set(notes.head, rod_list_last(*reader.pending_notes));
    rod_ref_set(reader.pending_notes->head, nullptr);
    reader.last_note.node = static_cast<RodText *>(rod_list_last(notes));
    reader.last_note.list = rod_ref_is_set(notes.head) ? &notes : nullptr;
}

/* ---- Records that open a level -------------------------------------------- */

void duplicate_service_warning(std::string_view name, int line, int first_line)
{
    const QString message =
        QCoreApplication::translate(
            reader_context, "Duplicate service name %1: line %2. first declaration at line %3.",
            "%1 is the service name, %2 & %3 are line number in the test script")
            .arg(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())),
                 QString::number(line), QString::number(first_line));
    print_text(QStringLiteral("Tolvex-W-DUPSRVNAM: ") + message + QLatin1Char('\n'), stderr);
}

void record_ns(RodReader &reader, const RodLine &line)
{
    close_service_levels(reader);
    reader.between_tests = false;
    const std::string_view name = rod_rest_view(line.text, line.length, false);
    RodSlot &fp7 = reader.position(ROD_FP_SERVICE);
    if (!name.empty()) {
        if (RodService *found = rod_find_service(reader.services_by_name, name)) {
            if (fp7.line == 0) {
                reader.cur_service = found;
                return;
            }
            duplicate_service_warning(name, fp7.line, found->decl_line);
        }
    }
    RodService *service = rod_new_node<RodService>(reader.root, ROD_SERVICE);
    rod_list_append(reader.root->services, service);
    reader.cur_service = service;
    if (!name.empty()) {
        rod_ref_set(service->name, store_payload(reader, line, name));
        rod_index_service(reader.services_by_name, service);
    }
    take_position(reader, service, ROD_FP_SERVICE);
    fp7.line = 0;
    adopt_pending_notes(reader, service->notes);
}

void record_nt(RodReader &reader, const RodLine &line)
{
    reset(reader.cur_environment);
    reset(reader.cur_element);
    reset(reader.cur_stub);
    reset(reader.cur_call);
    reset(reader.cur_variable);
    reset(reader.last_comment);
    reader.between_tests = false;
    RodList *list =
        target_list(reader.cur_test, reader.cur_service ? &reader.cur_service->tests : nullptr);
    if (!list)
        return;
    RodTest *test = add(reader, reader.cur_test, list, ROD_TEST);
    rod_ref_set(test->name, rest(reader, line));
    take_position(reader, test, ROD_FP_TEST);
    adopt_pending_notes(reader, test->notes);
}

/// The list a new environment or stub joins: after cursor's node, else
/// member of the element that element-level records go to (made as
/// element_name when needed); null with no test.
template <class T>
RodList *element_list(RodReader &reader, const RodCursor<T> &cursor, RodList RodElement::*member,
                      const char *element_name)
{
    if (cursor.node)
        return cursor.list;
    RodElement *element = element_for(reader, element_name);
    return element ? &(element->*member) : nullptr;
}

/// NB EN MN MC MP: a new node of type T named by the payload of line at the
/// end of list (nothing when null), made cursor's node and placed by slot.
template <RodPositionSlot slot, class T>
void open_named(RodReader &reader, const RodLine &line, RodCursor<T> &cursor, RodList *list,
                int kind)
{
    if (!list)
        return;
    T *node = add(reader, cursor, list, kind);
    rod_ref_set(node->name, rest(reader, line));
    if constexpr (slot != ROD_FP_NONE)
        take_position(reader, node, slot);
}

void record_nb(RodReader &reader, const RodLine &line)
{
    reset(reader.cur_environment);
    reset(reader.cur_variable);
    reset(reader.last_note);
    reset(reader.cur_stub);
    reset(reader.cur_call);
    RodList *list = target_list(reader.cur_element,
                                reader.cur_test.node ? &reader.cur_test.node->elements : nullptr);
    open_named<ROD_FP_ELEMENT>(reader, line, reader.cur_element, list, ROD_ELEMENT);
}

void record_en(RodReader &reader, const RodLine &line)
{
    reset(reader.cur_variable);
    reset(reader.last_note);
    reset(reader.cur_stub);
    reset(reader.cur_call);
    RodList *list =
        element_list(reader, reader.cur_environment, &RodElement::environments, "Environment");
    open_named<ROD_FP_ENVIRONMENT>(reader, line, reader.cur_environment, list, ROD_ENVIRONMENT);
}

void record_mn(RodReader &reader, const RodLine &line)
{
    reset(reader.cur_call);
    reset(reader.cur_variable);
    RodList *list = element_list(reader, reader.cur_stub, &RodElement::stubs, "Stub");
    open_named<ROD_FP_STUB>(reader, line, reader.cur_stub, list, ROD_STUB);
}

void record_mc(RodReader &reader, const RodLine &line)
{
    reset(reader.cur_variable);
    reset(reader.last_note);
    RodList *list =
        target_list(reader.cur_call, reader.cur_stub.node ? &reader.cur_stub.node->calls : nullptr);
    open_named<ROD_FP_NONE>(reader, line, reader.cur_call, list, ROD_CALL);
}

void record_mp(RodReader &reader, const RodLine &line)
{
    reset(reader.last_note);
    RodList *list = target_list(reader.cur_variable,
                                reader.cur_call.node ? &reader.cur_call.node->parameters : nullptr);
    open_named<ROD_FP_NONE>(reader, line, reader.cur_variable, list, ROD_VARIABLE);
}

/// The start of the name of a coverage result.
const char coverage_prefix[] = "KRVCOV_";

void record_nv(RodReader &reader, const RodLine &line)
{
    if (reader.cur_call.node || reader.cur_stub.node) {
        reset(reader.cur_stub);
        reset(reader.cur_call);
        reset(reader.cur_variable);
    }
    reset(reader.last_note);
    RodList *list = variable_list(reader, "Exception");
    if (!list)
        return;
    RodVariable *variable = add(reader, reader.cur_variable, list, ROD_VARIABLE);
    const std::string_view name = rod_rest_view(line.text, line.length, false);
    if (name.substr(0, 7) == coverage_prefix) {
        rod_ref_set(variable->name, store(reader, "Coverage " + std::string(name.substr(7))));
        variable->mark |= ROD_MARK_COVERAGE;
    } else if (!name.empty()) {
        rod_ref_set(variable->name, store_payload(reader, line, name));
    }
    take_position(reader, variable, ROD_FP_VARIABLE);
}

/// The next whitespace-separated word of text from at on, as a tree text
/// (empty when there is none); at moves past it.
const char *next_word(RodReader &reader, std::string_view text, std::size_t &at)
{
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    const std::size_t start = at;
    while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    return store(reader, text.substr(start, at - start));
}

void record_bd(RodReader &reader, const RodLine &line)
{
    reset(reader.cur_stub);
    reset(reader.cur_call);
    reset(reader.last_note);
    RodList *list = variable_list(reader, "sql table");
    if (!list)
        return;
    RodVariable *marker = add(reader, reader.cur_variable, list, ROD_VARIABLE);
    marker->mark |= ROD_MARK_TABLE_BEGIN;
    if (line.length > 2) {
        const std::string_view words(line.text + 2, line.length - 2);
        std::size_t at = 0;
        rod_ref_set(marker->name, next_word(reader, words, at));
        rod_ref_set(marker->init_value, next_word(reader, words, at));
        rod_ref_set(marker->expected_value, next_word(reader, words, at));
    }
}

void record_fb(RodReader &reader, const RodLine &)
{
    reset(reader.last_note);
    RodList *list = variable_list(reader, "End of sql table");
    if (!list)
        return;
    RodVariable *marker = add(reader, reader.cur_variable, list, ROD_VARIABLE);
    marker->mark |= ROD_MARK_TABLE_END;
    rod_ref_set(marker->name, store(reader, "End of sql table"));
}

void record_bg(RodReader &reader, const RodLine &)
{
    close_service_levels(reader);
    reader.cur_service = nullptr;
    reset(reader.last_note);
}

void record_mo(RodReader &reader, const RodLine &line)
{
    close_service_levels(reader);
    reader.cur_service = nullptr;
    rod_ref_set(reader.root->name, rest(reader, line));
}

void record_vi(RodReader &reader, const RodLine &line)
{
    if (reader.cur_test.node)
        rod_ref_set(reader.cur_test.node->failed_variables, rest(reader, line));
    reset(reader.last_note);
    reader.between_tests = true;
    reset(reader.cur_element);
    reset(reader.cur_variable);
}

/* ---- Value records -------------------------------------------------------- */

/// VA V1 V2 RV: the stub while one is current without a call, else the
/// current variable.
template <RodRef RodStub::*StubField, RodRef RodVariable::*VariableField>
void record_value(RodReader &reader, const RodLine &line)
{
    if (reader.cur_stub.node && !reader.cur_call.node)
        rod_ref_set(reader.cur_stub.node->*StubField, rest(reader, line));
    else if (reader.cur_variable.node)
        rod_ref_set(reader.cur_variable.node->*VariableField, rest(reader, line));
}

void record_in(RodReader &reader, const RodLine &line)
{
    if (reader.cur_variable.node)
        rod_ref_set(reader.cur_variable.node->init_value, rest(reader, line));
}

template <RodRef RodTest::*Field> void record_test_field(RodReader &reader, const RodLine &line)
{
    if (reader.cur_test.node)
        rod_ref_set(reader.cur_test.node->*Field, rest(reader, line));
}

void record_rt(RodReader &reader, const RodLine &line)
{
    if (reader.cur_test.node && !rod_ref_is_set(reader.cur_test.node->status))
        rod_ref_set(reader.cur_test.node->status, rest(reader, line));
}

void record_rs(RodReader &reader, const RodLine &line)
{
    if (reader.cur_service && !rod_ref_is_set(reader.cur_service->status))
        rod_ref_set(reader.cur_service->status, rest(reader, line));
}

void record_ts(RodReader &reader, const RodLine &line)
{
    if (reader.cur_service)
        rod_ref_set(reader.cur_service->type, rest(reader, line));
}

/// TE TV TC TI: the current service's field, else the root's.
template <RodRef RodService::*ServiceField, RodRef RodFile::*RootField>
void record_count_field(RodReader &reader, const RodLine &line)
{
    if (reader.cur_service)
        rod_ref_set(reader.cur_service->*ServiceField, rest(reader, line));
    else
        rod_ref_set(reader.root->*RootField, rest(reader, line));
}

void record_li(RodReader &reader, const RodLine &line)
{
    const std::string_view payload = rod_rest_view(line.text, line.length, false);
    if (!reader.cur_service || payload.empty())
        return;
    std::string &joined = reader.li_texts[reader.cur_service];
    if (!joined.empty())
        joined += ", ";
    joined += payload;
}

template <RodRef RodFile::*Field> void record_root_field(RodReader &reader, const RodLine &line)
{
    rod_ref_set(reader.root->*Field, rest(reader, line));
}

void record_db(RodReader &reader, const RodLine &) { reader.position(ROD_FP_SERVICE).line = 0; }

void record_di(RodReader &, const RodLine &) {}

/* ---- Text lines ----------------------------------------------------------- */

void record_co(RodReader &reader, const RodLine &line)
{
    RodList *list =
        target_list(reader.last_note,
                    innermost_notes(reader, reader.between_tests ? reader.pending_notes : nullptr));
    add_note(reader, list, line.text[0], rest(reader, line, true));
}

void record_kl(RodReader &reader, const RodLine &line)
{
    RodList *parent = reader.cur_test.node ? &reader.cur_test.node->comments
                      : reader.cur_service ? &reader.cur_service->comments
                                           : &reader.root->comments;
    RodText *comment =
        add(reader, reader.last_comment, target_list(reader.last_comment, parent), ROD_TEXT);
    comment->mark = 'K';
    rod_ref_set(comment->text, rest(reader, line, true));
}

void record_tf(RodReader &reader, const RodLine &line)
{
    RodList *list = target_list(reader.last_tf_line,
                                reader.cur_service ? &reader.cur_service->tf_lines : nullptr);
    if (!list)
        return;
    RodText *tf_line = add(reader, reader.last_tf_line, list, ROD_TEXT);
    tf_line->mark = 'T';
    rod_ref_set(tf_line->text, rest(reader, line));
}

/// AS and AT: an abort note, the cause on the current test, and both the
/// test and the service marked failed.
template <bool ServiceAbort> void record_abort(RodReader &reader, const RodLine &line)
{
    const std::string_view payload = rod_rest_view(line.text, line.length, true);
    const char *cause = store_payload(reader, line, payload);
    const QString shown =
        payload.empty()
            ? QCoreApplication::translate("Warning  message for the qlmrod api", "Warning")
            : QString::fromLocal8Bit(payload.data(), static_cast<qsizetype>(payload.size()));
    const QString message =
        ServiceAbort
            ? QCoreApplication::translate(reader_context, "%1: *** SERVICE EXECUTION ABORTED ***",
                                          "%1 is the cause of the failure in the service")
            : QCoreApplication::translate(reader_context, "%1: *** TEST EXECUTION ABORTED ***",
                                          "%1 is the cause of the failure in the test");
    add_note(reader, target_list(reader.last_note, innermost_notes(reader, nullptr)),
             ServiceAbort ? 'S' : 'A', store_message(reader, message.arg(shown)));
    const char *incorrect = store(reader, "INCORRECT");
    if (RodTest *test = reader.cur_test.node) {
        rod_ref_set(ServiceAbort ? test->service_abort_cause : test->test_abort_cause, cause);
        rod_ref_set(test->status, incorrect);
    }
    if (reader.cur_service)
        rod_ref_set(reader.cur_service->status, incorrect);
}

/* ---- Includes ------------------------------------------------------------- */

void record_fi(RodReader &reader, const RodLine &line)
{
    RodInclude *include =
        add(reader, reader.last_include, target_list(reader.last_include, &reader.root->includes),
            ROD_INCLUDE);
    rod_ref_set(include->name, rest(reader, line));
}

template <RodRef RodInclude::*Field>
void record_include_field(RodReader &reader, const RodLine &line)
{
    if (reader.last_include.node)
        rod_ref_set(reader.last_include.node->*Field, rest(reader, line));
}

/* ---- File-name table and positions ---------------------------------------- */

/// The text of line from its fifth character on (empty for shorter lines).
const char *from_fifth(const RodLine &line) { return line.length >= 4 ? line.text + 4 : ""; }

void record_fx(RodReader &reader, const RodLine &line)
{
    if (line.length < 3)
        return;
    long long index = 0;
    if (!rod_scan_long(from_fifth(line), &index) || index < 0)
        return;
    std::size_t at = 2;
    while (at < line.length && line.text[at] == ' ')
        ++at;
    while (at < line.length && std::isdigit(static_cast<unsigned char>(line.text[at])))
        ++at;
    while (at < line.length && line.text[at] == ' ')
        ++at;
    const char *name = rod_arena_text(reader.root->arena, line.text + at, line.length - at);
    rod_set_file_slot(reader.root, index, name);
}

void record_fp(RodReader &reader, const RodLine &line)
{
    const int number = line.length >= 3 ? line.text[2] - '0' : 0;
    if (number < ROD_FP_FIRST || number > ROD_FP_LAST)
        return;
    RodSlot &slot = reader.position(static_cast<RodPositionSlot>(number));
    long long index = 0, line_number = 0;
    const char *after = rod_scan_long(from_fifth(line), &index);
    if (after && rod_scan_long(after, &line_number) && line_number >= 0 &&
        line_number <= INT32_MAX && rod_file_slot(reader.root, index)) {
        slot.index = static_cast<std::int32_t>(index);
        slot.line = static_cast<std::int32_t>(line_number);
    } else {
        slot = RodSlot();
    }
}

/* ---- Dispatch -------------------------------------------------------------- */

/// The value of a two-byte record code: first byte x 128 + second byte, both
/// read as signed 8-bit numbers.
constexpr int code_value(unsigned char first, unsigned char second)
{
    return static_cast<signed char>(first) * 128 + static_cast<signed char>(second);
}

using Handler = void (*)(RodReader &, const RodLine &);

/// Which payload of its line a record's handler stores, whatever the
/// reader's state: none (or one that depends on it), the payload without
/// its leading blanks, with them, or a variable's name (none for a
/// coverage result's, which is stored changed).
enum class Payload : std::uint8_t { none, trimmed, kept, variable_name };

struct Record {
    int code;
    Handler handler;
    Payload payload;
};

constexpr int code_of(const char (&code)[3]) { return code_value(code[0], code[1]); }

/// Every known record, in the order of their code values.
constexpr Record records[] = {
    {code_of("AS"), record_abort<true>, Payload::kept},
    {code_of("AT"), record_abort<false>, Payload::kept},
    {code_of("BD"), record_bd, Payload::none},
    {code_of("BG"), record_bg, Payload::none},
    {code_of("CI"), record_root_field<&RodFile::ci>, Payload::trimmed},
    {code_of("CO"), record_co, Payload::kept},
    {code_of("CP"), record_root_field<&RodFile::cp>, Payload::trimmed},
    {code_of("DB"), record_db, Payload::none},
    {code_of("DE"), record_root_field<&RodFile::execution_time>, Payload::trimmed},
    {code_of("DI"), record_di, Payload::none},
    {code_of("DP"), record_root_field<&RodFile::generation_time>, Payload::trimmed},
    {code_of("DT"), record_test_field<&RodTest::time>, Payload::trimmed},
    {code_of("EI"), record_test_field<&RodTest::ei>, Payload::trimmed},
    {code_of("EN"), record_en, Payload::trimmed},
    {code_of("FA"), record_include_field<&RodInclude::location>, Payload::trimmed},
    {code_of("FB"), record_fb, Payload::none},
    {code_of("FI"), record_fi, Payload::trimmed},
    {code_of("FO"), record_root_field<&RodFile::language>, Payload::trimmed},
    {code_of("FP"), record_fp, Payload::none},
    {code_of("FT"), record_test_field<&RodTest::family>, Payload::trimmed},
    {code_of("FX"), record_fx, Payload::none},
    {code_of("IC"), record_test_field<&RodTest::ic>, Payload::trimmed},
    {code_of("IN"), record_in, Payload::trimmed},
    {code_of("KL"), record_kl, Payload::kept},
    {code_of("LI"), record_li, Payload::none},
    {code_of("MC"), record_mc, Payload::trimmed},
    {code_of("MN"), record_mn, Payload::trimmed},
    {code_of("MO"), record_mo, Payload::trimmed},
    {code_of("MP"), record_mp, Payload::trimmed},
    {code_of("NB"), record_nb, Payload::trimmed},
    {code_of("NI"), record_include_field<&RodInclude::file_name>, Payload::trimmed},
    {code_of("NS"), record_ns, Payload::trimmed},
    {code_of("NT"), record_nt, Payload::trimmed},
    {code_of("NV"), record_nv, Payload::variable_name},
    {code_of("OP"), record_root_field<&RodFile::op>, Payload::trimmed},
    {code_of("PT"), record_root_field<&RodFile::test_script>, Payload::trimmed},
    {code_of("RQ"), record_co, Payload::kept},
    {code_of("RS"), record_rs, Payload::trimmed},
    {code_of("RT"), record_rt, Payload::trimmed},
    {code_of("RV"), record_value<&RodStub::status, &RodVariable::status>, Payload::trimmed},
    {code_of("SO"), record_root_field<&RodFile::so>, Payload::trimmed},
    {code_of("TC"), record_count_field<&RodService::tc, &RodFile::tc>, Payload::trimmed},
    {code_of("TE"), record_count_field<&RodService::te, &RodFile::te>, Payload::trimmed},
    {code_of("TF"), record_tf, Payload::trimmed},
    {code_of("TG"), record_root_field<&RodFile::tg>, Payload::trimmed},
    {code_of("TI"), record_count_field<&RodService::ti, &RodFile::ti>, Payload::trimmed},
    {code_of("TS"), record_ts, Payload::trimmed},
    {code_of("TV"), record_count_field<&RodService::tv, &RodFile::tv>, Payload::trimmed},
    {code_of("V1"), record_value<&RodStub::obtained_value, &RodVariable::obtained_value>,
     Payload::trimmed},
    {code_of("V2"), record_value<&RodStub::comparison_value, &RodVariable::comparison_value>,
     Payload::trimmed},
    {code_of("VA"), record_value<&RodStub::expected_value, &RodVariable::expected_value>,
     Payload::trimmed},
    {code_of("VI"), record_vi, Payload::trimmed},
    {code_of("VM"), record_root_field<&RodFile::vm>, Payload::trimmed},
    {code_of("VO"), record_root_field<&RodFile::compiler_version>, Payload::trimmed},
    {code_of("VP"), record_root_field<&RodFile::vp>, Payload::trimmed},
    {code_of("VS"), record_root_field<&RodFile::vs>, Payload::trimmed},
};

constexpr bool records_sorted()
{
    for (std::size_t i = 1; i < sizeof records / sizeof records[0]; ++i)
        if (records[i - 1].code >= records[i].code)
            return false;
    return true;
}
static_assert(records_sorted(), "the record table must be sorted by code value");
static_assert(sizeof records / sizeof records[0] == 56, "56 record codes are known");

constexpr std::size_t record_count = sizeof records / sizeof records[0];

/// The records of two ASCII bytes, whose code value first * 128 + second is
/// the place in entry: the record's place in records plus 1, or 0 for none.
struct AsciiRecords {
    std::uint8_t entry[128 * 128] = {};
    constexpr AsciiRecords()
    {
        for (std::size_t i = 0; i < record_count; ++i)
            if (records[i].code >= 0)
                entry[records[i].code] = static_cast<std::uint8_t>(i + 1);
    }
};

constexpr AsciiRecords ascii_records;

} // namespace

int rod_record_of(const RodLine &line)
{
    // A one-byte line has its NUL terminator as second byte.
    const auto first = static_cast<unsigned char>(line.text[0]);
    const auto second = static_cast<unsigned char>(line.text[1]);
    if (first < 0x80 && second < 0x80)
        return ascii_records.entry[first * 128 + second];
    // Bytes above 0x7F count as negative and can still give a known
    // value ('B' and 0xD3 give that of AS).
    const int code = code_value(first, second);
    const Record *end = records + record_count;
    const Record *found = std::lower_bound(
        records, end, code, [](const Record &record, int value) { return record.code < value; });
    return found == end || found->code != code ? 0 : static_cast<int>(found - records) + 1;
}

std::string_view rod_record_payload(const RodLine &line, int record)
{
    if (record <= 0)
        return std::string_view();
    const Payload payload = records[record - 1].payload;
    if (payload == Payload::none)
        return std::string_view();
    const std::string_view text = rod_rest_view(line.text, line.length, payload == Payload::kept);
    if (payload == Payload::variable_name && text.substr(0, 7) == coverage_prefix)
        return std::string_view();
    return text;
}

bool rod_handle_record(RodReader &reader, const RodLine &line)
{
    const int record = line.record == ROD_RECORD_NOT_LOOKED_UP ? rod_record_of(line) : line.record;
    if (record == 0)
        return false;
    records[record - 1].handler(reader, line);
    return true;
}

void rod_finish_reading(RodReader &reader, unsigned threads)
{
    for (const auto &entry : reader.li_texts)
        rod_ref_set(entry.first->li,
                    rod_arena_text(reader.root->arena, entry.second.data(), entry.second.size()));
    rod_close_tree(reader.root, threads);
}
