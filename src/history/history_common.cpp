/*
 * Turns a report tree into a run record, hands it to the store engine that serves the address, and
 * works out failing and flaky tests from the verdicts read back. Recording goes from
 * history_record_results through history_run_record to the engine's record call; reading goes from
 * history_read_past through the engine's queries to history_key_past. Both paths derive the report
 * key with key_of, so what is written under a base name is found under it again. The process keeps
 * one recording session, which history_recorded_past can read only while a store is open in it.
 * The digests built here let an engine recognise a run it already holds and group runs that
 * contain the same tests.
 */
#include "history/history.h"

#include "history/history_postgres.h"
#include "history/history_sqlite.h"
#include "messages/i18nutil.h"
#include "rod/rod.h"
#include "rod/rod_identity.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <utility>

namespace {

/// The engines, tried in order; the last serves every address.
const HistoryEngine *const engines[] = {&history_postgres_engine, &history_sqlite_engine};

/// The variable naming the store when --history names none.
const char store_variable[] = "TALLYREP_HISTORY";

/// Translation context of the recording's messages.
const char history_context[] = "History";

// Report text arrives in the local 8-bit encoding and leaves as UTF-8. Null becomes an empty
// string, so callers may pass optional report fields unchecked.
std::string utf8(const char *text)
{
    return text ? QString::fromLocal8Bit(text).toStdString() : std::string();
}

/// The digest's byte sequence, built as the header's block comment says.
class DigestInput {
  public:
    void tag(char letter) { bytes_.append(letter); }
    // A null value is the single byte 0, while a present one is the byte 1, a four-byte length and
    // the characters. Null and "" therefore differ, and "ab","c" cannot give the same bytes as
    // "a","bc".
    void text(const char *value)
    {
        if (!value) {
            bytes_.append('\0');
            return;
        }
        const auto length = static_cast<std::uint32_t>(std::strlen(value));
        bytes_.append('\1');
        // The length goes in with its highest byte first whatever the machine's byte order: 300
        // becomes 00 00 01 2c.
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes_.append(static_cast<char>((length >> shift) & 0xff));
        bytes_.append(value, static_cast<int>(length));
    }
    // Walks the sibling list from first; a null first adds nothing. Each variable contributes its
    // tag, name, expected and obtained value, so a changed value changes the digest even if the
    // verdict stays the same.
    void variables(const RodNode *first)
    {
        for (const RodNode *variable = first; variable; variable = rod_next(variable)) {
            tag('V');
            text(rod_name(variable));
            text(rod_expected_value(variable));
            text(rod_obtained_value(variable));
        }
    }
    const QByteArray &bytes() const { return bytes_; }

  private:
    QByteArray bytes_;
};

// Gives 64 lowercase hexadecimal digits, a form that can be stored and compared as plain text.
std::string sha256_hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

/// The header line row's text: name, vm and vp, as the report shows it.
std::string header_line(const RodNode *root)
{
    return utf8(rod_name(root)) + ", " + utf8(rod_header_vm(root)) + ", " +
           utf8(rod_header_vp(root));
}

QString tr(const char *source) { return QCoreApplication::translate(history_context, source); }

/// The recording store of this process: opened with the first results
/// file, kept until the process ends; after a failure nothing is tried.
struct RecordingSession {
    std::string address;
    std::unique_ptr<HistoryStore> store;
    bool failed = false;
};

// The static is built at the first call and destroyed at normal process exit, which closes a store
// that is still open through ~HistoryStore.
RecordingSession &session()
{
    static RecordingSession recording;
    return recording;
}

// The address passes through history_shown_address first, because a PostgreSQL URL may carry a
// password that does not belong on stderr.
void display_failure(const std::string &address, const std::string &why)
{
    print_text(QStringLiteral("tallyrep: %1\n")
                   .arg(tr("history store '%1' not written: %2")
                            .arg(QString::fromStdString(history_shown_address(address)),
                                 QString::fromStdString(why))),
               stderr);
}

using IdKey = std::tuple<std::string, std::string, int>;

// A tuple brings its own ordering, so it can serve as a map key. Maps keyed this way are walked by
// service, then test, then occurrence, and that order carries over into the lists built from them.
IdKey id_key(const HistoryTestId &id) { return {id.service, id.test, id.occurrence}; }

/// The verdicts of each test, in run order, by identity.
std::map<IdKey, std::vector<const HistoryVerdict *>>
verdicts_by_test(const std::vector<HistoryVerdict> &verdicts)
{
    // The map holds pointers into the caller's vector, which must stay alive and unchanged while
    // the map is used. An entry exists only once a verdict was added to it, so callers may take
    // front() and back() without checking for empty.
    std::map<IdKey, std::vector<const HistoryVerdict *>> tests;
    for (const HistoryVerdict &verdict : verdicts)
        tests[id_key(verdict.id)].push_back(&verdict);
    for (auto &entry : tests)
        std::stable_sort(
            entry.second.begin(), entry.second.end(),
            [](const HistoryVerdict *a, const HistoryVerdict *b) { return a->run < b->run; });
    return tests;
}

/// The run numbers of text, separated by blanks.
std::set<long long> run_numbers(const std::string &text)
{
    std::set<long long> numbers;
    const char *c = text.c_str();
    for (char *end = nullptr;; c = end) {
        // strtoll skips the blanks before a number and leaves end at c when no number follows,
        // which ends the loop. "3 7 12" gives {3, 7, 12}; an empty text gives an empty set.
        const long long number = std::strtoll(c, &end, 10);
        if (end == c)
            return numbers;
        numbers.insert(number);
    }
}

/// The report key of a report's base name: its file name part.
std::string key_of(const char *base)
{
    // Directories are dropped: "out/nightly/report" has the key "report", and so does
    // "old/report", so both add to the same history.
    return QFileInfo(QString::fromLocal8Bit(base)).fileName().toStdString();
}

} // namespace

// The handle is opaque here, so it goes back to the engine that opened it.
HistoryStore::~HistoryStore()
{
    if (engine && handle)
        engine->close(handle);
}

std::unique_ptr<HistoryStore> history_open(const std::string &address, HistoryAccess access,
                                           std::string *error)
{
    for (const HistoryEngine *engine : engines) {
        // The first engine that serves the address decides alone. If its open fails, the result is
        // null with the engine's message in *error, and no later engine is tried; otherwise a
        // mistyped PostgreSQL address could end up as a store of another kind.
        if (!engine->serves(address))
            continue;
        void *handle = engine->open(address, access, error);
        if (!handle)
            return nullptr;
        auto store = std::make_unique<HistoryStore>();
        store->engine = engine;
        store->handle = handle;
        return store;
    }
    *error = "no engine serves this address";
    return nullptr;
}

std::string history_shown_address(const std::string &address)
{
    if (!history_postgres_engine.serves(address))
        return address;
    const QUrl url(QString::fromStdString(address));
    if (!url.isValid())
        return address;
    // Only the password is removed; user, host and database stay visible, so the message still
    // tells which store is meant.
    return url.toDisplayString(QUrl::RemovePassword).toStdString();
}

std::vector<HistoryTestId> history_test_ids(const RodNode *root)
{
    std::vector<HistoryTestId> ids;
    // One number per test, in the same service-by-service order as the loops below. The argument
    // of push_back is evaluated before the vector grows, so ids.size() is the index of the test
    // being added.
    const std::vector<int> occurrences = rod_test_occurrences(root);
    for (const RodNode *service = rod_services(root); service; service = rod_next(service))
        for (const RodNode *test = rod_tests(service); test; test = rod_next(test))
            ids.push_back({utf8(rod_name(service)), utf8(rod_name(test)), occurrences[ids.size()]});
    return ids;
}

// Covers names and values only, not the verdict, which history_run_record adds separately. The
// walk order and the tag letters are part of the result: changing either gives new digests for old
// results, so a results file already in a store would be recorded again as a new run.
std::string history_value_digest(const RodNode *test)
{
    DigestInput input;
    // The tag letters mark where each element, environment, stub and call begins. Without them, a
    // variable moved from an element to its environment could leave the same sequence of texts.
    for (const RodNode *element = rod_elements(test); element; element = rod_next(element)) {
        input.tag('B');
        input.text(rod_name(element));
        input.variables(rod_variables(element));
        for (const RodNode *environment = rod_environments(element); environment;
             environment = rod_next(environment)) {
            input.tag('E');
            input.text(rod_name(environment));
            input.variables(rod_variables(environment));
        }
        for (const RodNode *stub = rod_stubs(element); stub; stub = rod_next(stub)) {
            input.tag('S');
            input.text(rod_name(stub));
            input.text(rod_expected_value(stub));
            input.text(rod_obtained_value(stub));
            for (const RodNode *call = rod_calls(stub); call; call = rod_next(call)) {
                input.tag('C');
                input.text(rod_name(call));
                input.variables(rod_variables(call));
            }
        }
    }
    return sha256_hex(input.bytes());
}

HistoryRunRecord history_run_record(const RodNode *root, const std::string &key,
                                    const std::string &recorded)
{
    HistoryRunRecord run;
    run.key = key;
    run.recorded = recorded;
    const char *executed = rod_execution_time(root);
    // A report without an execution time, or with an empty one, takes the recording time, so
    // run.time is filled whenever recorded is.
    run.time = executed && *executed ? utf8(executed) : recorded;
    run.build = {utf8(rod_generation_time(root)), utf8(rod_compiler_version(root)),
                 header_line(root)};
    const std::vector<HistoryTestId> ids = history_test_ids(root);
    // Counts across services and is not reset for each of them, matching the flat list that
    // history_test_ids builds with the same two loops.
    std::size_t index = 0;
    for (const RodNode *service = rod_services(root); service; service = rod_next(service))
        for (const RodNode *test = rod_tests(service); test; test = rod_next(test)) {
            HistoryTestRecord record;
            record.id = ids[index++];
            record.passed = rod_status(test) != 0;
            const char *cause = rod_test_abort_cause(test);
            // The test's own abort cause comes first, then that of its service; when neither
            // exists, utf8 turns the null into an empty text.
            record.abort_cause = utf8(cause ? cause : rod_service_abort_cause(test));
            record.value_digest = history_value_digest(test);
            (record.passed ? run.passed : run.failed) += 1;
            run.tests.push_back(std::move(record));
        }
    // The run's digest: every field above but the recording time, each
    // test's fields in order, as length-prefixed texts.
    // The execution time is taken as written (none when absent), so that
    // a results file without one still counts once however often recorded.
    const std::string executed_text = utf8(executed);
    const std::string *run_texts[] = {&run.key, &executed_text, &run.build.generation_time,
                                      &run.build.compiler, &run.build.header_line};
    DigestInput input;
    for (const std::string *text : run_texts)
        input.text(text->c_str());
    for (const HistoryTestRecord &test : run.tests) {
        // The verdict is part of the run's digest, so two runs with equal values but different
        // verdicts count as two runs.
        input.tag(test.passed ? 'P' : 'F');
        for (const std::string *text :
             {&test.id.service, &test.id.test, &test.abort_cause, &test.value_digest})
            input.text(text->c_str());
        input.text(std::to_string(test.id.occurrence).c_str());
    }
    run.digest = sha256_hex(input.bytes());
    return run;
}

bool history_record_results(const char *address, const char *base, const RodNode *root)
{
    RecordingSession &recording = session();
    // One failure ends recording for the whole process, so a run over many results files prints a
    // single message instead of one for each file.
    if (recording.failed)
        return false;
    if (!recording.store) {
        // The variable is read only when address is null. An empty address does not fall back to
        // it and ends in the message below. Once a store is open, address is no longer looked at,
        // so later calls write to the same store.
        const char *named = address ? address : std::getenv(store_variable);
        if (!named || !*named) {
            recording.failed = true;
            print_text(QStringLiteral("tallyrep: %1\n")
                           .arg(tr("no history store: give --history=STORE or set %1")
                                    .arg(QLatin1String(store_variable))),
                       stderr);
            return false;
        }
        recording.address = named;
        std::string error;
        recording.store = history_open(recording.address, HistoryAccess::record, &error);
        if (!recording.store) {
            recording.failed = true;
            display_failure(recording.address, error);
            return false;
        }
    }
    const std::string key = key_of(base);
    const std::string now =
        QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    const HistoryRunRecord run = history_run_record(root, key, now);
    std::string error;
    // True means that the engine reported no error, not that a row was added: a run whose digest
    // is already stored may be left as it is.
    if (!recording.store->engine->record(recording.store->handle, run, &error)) {
        recording.failed = true;
        display_failure(recording.address, error);
        // Closes the store, which also makes history_recorded_past return false from here on.
        recording.store.reset();
        return false;
    }
    return true;
}

// Expects runs in ascending order, as the last one is taken for the latest. The verdicts must
// include the passed ones of the tests in question, since a pass is what ends a streak.
std::vector<HistoryFailing> history_failing(const std::vector<HistoryRun> &runs,
                                            const std::vector<HistoryVerdict> &verdicts)
{
    std::vector<HistoryFailing> failing;
    if (runs.empty())
        return failing;
    const long long latest = runs.back().run;
    for (const auto &entry : verdicts_by_test(verdicts)) {
        const std::vector<const HistoryVerdict *> &test = entry.second;
        // A test that is missing from the latest run is not reported as failing, even if its last
        // verdict was a failure.
        if (test.back()->run != latest || test.back()->passed)
            continue;
        HistoryFailing now{test.back()->id, latest, 0};
        // Walks back from the latest run to the last pass. Passed in run 3 and failed in 5 and 6
        // gives since 5 and streak 2. Runs without the test have no verdict here, so they neither
        // lengthen nor break the streak.
        for (auto it = test.rbegin(); it != test.rend() && !(*it)->passed; ++it) {
            now.since = (*it)->run;
            ++now.streak;
        }
        failing.push_back(now);
    }
    return failing;
}

// A flip is a verdict that differs from the previous one of an equal build; a change is one that
// differs from the verdict just before it, across two different builds. Build A passes, A fails, B
// fails, A passes: the second and fourth verdicts are flips and the fourth is also a change,
// giving flips 2 and changes 1.
std::vector<HistoryFlaky> history_flaky(const std::vector<HistoryRun> &runs,
                                        const std::vector<HistoryVerdict> &verdicts)
{
    // Points into runs, which must outlive the map. Each run has its own build object, so builds
    // are compared by value below, never by address.
    std::map<long long, const HistoryBuild *> build_of;
    for (const HistoryRun &run : runs)
        build_of[run.run] = &run.build;
    std::vector<HistoryFlaky> flaky;
    for (const auto &entry : verdicts_by_test(verdicts)) {
        HistoryFlaky counts{entry.second.front()->id, 0, 0};
        std::vector<std::pair<const HistoryBuild *, bool>> last_of_build;
        const HistoryVerdict *previous = nullptr;
        for (const HistoryVerdict *verdict : entry.second) {
            const auto found = build_of.find(verdict->run);
            // A verdict whose run is not in runs has no known build and is skipped. It does not
            // become previous either, so the lookup of previous->run below finds an existing
            // entry.
            if (found == build_of.end())
                continue;
            const HistoryBuild *build = found->second;
            auto same = std::find_if(last_of_build.begin(), last_of_build.end(),
                                     [build](const auto &last) { return *last.first == *build; });
            if (same == last_of_build.end())
                last_of_build.emplace_back(build, verdict->passed);
            else if (same->second != verdict->passed) {
                // Storing the new verdict makes the next comparison start from it: pass, fail,
                // pass on one build is two flips.
                ++counts.flips;
                same->second = verdict->passed;
            }
            if (previous && previous->passed != verdict->passed &&
                !(*build_of[previous->run] == *build))
                ++counts.changes;
            previous = verdict;
        }
        // Changes alone do not make a test flaky, since a different build can explain a different
        // verdict.
        if (counts.flips > 0)
            flaky.push_back(counts);
    }
    // Most flips first; the stable sort leaves ties in the identity order of the map.
    std::stable_sort(flaky.begin(), flaky.end(), [](const HistoryFlaky &a, const HistoryFlaky &b) {
        return a.flips > b.flips;
    });
    return flaky;
}

// Gives copies in run order; an identity without verdicts gives an empty list.
std::vector<HistoryVerdict> history_test_verdicts(const std::vector<HistoryVerdict> &verdicts,
                                                  const HistoryTestId &id)
{
    std::vector<HistoryVerdict> test;
    for (const HistoryVerdict &verdict : verdicts)
        if (id_key(verdict.id) == id_key(id))
            test.push_back(verdict);
    std::stable_sort(
        test.begin(), test.end(),
        [](const HistoryVerdict &a, const HistoryVerdict &b) { return a.run < b.run; });
    return test;
}

// Leaves verdicts and values out, so runs of the same tests share a digest however they ended.
std::string history_tests_digest(const HistoryRunRecord &run)
{
    std::vector<IdKey> ids;
    ids.reserve(run.tests.size());
    for (const HistoryTestRecord &test : run.tests)
        ids.push_back(id_key(test.id));
    // Sorting makes the digest independent of the order in which the report lists its tests.
    std::sort(ids.begin(), ids.end());
    DigestInput input;
    for (const auto &[service, test, occurrence] : ids) {
        input.text(service.c_str());
        input.text(test.c_str());
        input.text(std::to_string(occurrence).c_str());
    }
    return sha256_hex(input.bytes());
}

// Rebuilds the verdicts without a stored row for each pass. Take runs 1, 2 and 3 with digests a, b
// and a, so groups 1, 2 and 1, and a test with failed_runs "3" and present_in "1". It gets a pass
// in run 1 and a failure in run 3; run 2 gets no verdict, as the test was not in it.
std::vector<HistoryVerdict>
history_failed_test_verdicts(const std::vector<HistoryRunTests> &runs,
                             const std::vector<HistoryFailedTest> &tests)
{
    // Each run's group: the first run of the key with the same digest.
    std::map<std::string, long long> first_of_digest;
    std::vector<long long> group;
    group.reserve(runs.size());
    // emplace keeps an existing entry, so each run gets the first run number seen for its digest.
    // The runs must come in ascending order, because present_in names the lowest run of each
    // digest.
    for (const HistoryRunTests &run : runs)
        group.push_back(first_of_digest.emplace(run.tests_digest, run.run).first->second);
    std::vector<HistoryVerdict> verdicts;
    for (const HistoryFailedTest &test : tests) {
        const std::set<long long> failed = run_numbers(test.failed_runs);
        const std::set<long long> present = run_numbers(test.present_in);
        for (std::size_t i = 0; i < runs.size(); ++i)
            if (present.count(group[i]))
                verdicts.push_back({runs[i].run, test.id, failed.count(runs[i].run) == 0});
    }
    return verdicts;
}

// The failed argument holds the full verdicts of tests that ever failed, so streaks and flips can
// reach back beyond the recent runs. Only tests with a recent verdict get an entry in past.tests.
HistoryKeyPast history_key_past(const std::string &key, std::vector<HistoryRun> runs,
                                const std::vector<HistoryVerdict> &recent,
                                const std::vector<HistoryVerdict> &failed)
{
    HistoryKeyPast past;
    past.key = key;
    past.failing = history_failing(runs, failed);
    past.flaky = history_flaky(runs, failed);
    // Moved only after both analyses above have read runs.
    past.runs = std::move(runs);
    // Points into past.failing, so that vector must not be reordered until the loop over the
    // recent verdicts is done; this is why its sort comes last.
    std::map<IdKey, const HistoryFailing *> failing_of;
    for (const HistoryFailing &test : past.failing)
        failing_of[id_key(test.id)] = &test;
    std::map<IdKey, int> flips_of;
    for (const HistoryFlaky &test : past.flaky)
        flips_of[id_key(test.id)] = test.flips;
    for (const auto &entry : verdicts_by_test(recent)) {
        HistoryTestPast test;
        test.id = entry.second.front()->id;
        for (const HistoryVerdict *verdict : entry.second)
            test.recent.push_back(*verdict);
        if (const auto found = failing_of.find(entry.first); found != failing_of.end()) {
            test.since = found->second->since;
            test.streak = found->second->streak;
        }
        if (const auto found = flips_of.find(entry.first); found != flips_of.end())
            test.flips = found->second;
        past.tests.push_back(std::move(test));
    }
    // Puts the tests that began to fail most recently first.
    std::stable_sort(
        past.failing.begin(), past.failing.end(),
        [](const HistoryFailing &a, const HistoryFailing &b) { return a.since > b.since; });
    return past;
}

bool history_read_past(const HistoryStore &store, const char *base, int recent,
                       HistoryKeyPast *past, std::string *error)
{
    const std::string key = key_of(base);
    std::vector<HistoryRun> runs;
    std::vector<HistoryVerdict> latest, failed;
    if (!store.engine->runs(store.handle, key, &runs, error))
        return false;
    // Run numbers may be shared among keys and have gaps, so the start is looked up by position
    // and not by subtraction. With 30 runs and recent 20 it is the number of runs[10], which
    // leaves 20 runs; with no more than recent runs, 0 takes them all.
    const long long from_run = runs.size() > static_cast<std::size_t>(recent)
                                   ? runs[runs.size() - static_cast<std::size_t>(recent)].run
                                   : 0;
    if (!store.engine->recent_verdicts(store.handle, key, from_run, &latest, error) ||
        !store.engine->failed_verdicts(store.handle, key, &failed, error))
        return false;
    *past = history_key_past(key, std::move(runs), latest, failed);
    // *past is assigned only after all three queries succeeded; on failure it keeps what it held.
    return true;
}

bool history_recorded_past(const char *base, int recent, HistoryKeyPast *past)
{
    RecordingSession &recording = session();
    // Needs an earlier history_record_results call that opened the store and did not fail since.
    // Without one it returns false silently, as that failure already had its message.
    if (!recording.store)
        return false;
    std::string error;
    if (history_read_past(*recording.store, base, recent, past, &error))
        return true;
    // Unlike a failed write, a failed read leaves the session open, so later results files are
    // still recorded.
    print_text(QStringLiteral("tallyrep: %1\n")
                   .arg(tr("history store '%1' not read: %2")
                            .arg(QString::fromStdString(history_shown_address(recording.address)),
                                 QString::fromStdString(error))),
               stderr);
    return false;
}
