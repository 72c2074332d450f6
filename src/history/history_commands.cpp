/*
 * Runs the tallyrep-history command line, from argument parsing to exit status.
 * history_command_main has read_request turn the arguments into a Request, finds the command in a
 * table, opens the store, lets choose_key settle the report key, and hands all three to the
 * command's function as a Context. The command word and the number of words are checked before the
 * store is opened; anything else a command needs it checks itself. Commands fetch rows through the
 * store's engine table and leave streaks and flips to the history functions. Answers go to stdout,
 * as text lines or one JSON document, and errors to stderr.
 */
#include "history/history_commands.h"

#include "history/history.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Kept in step by hand with the commands table and with the options read_request accepts; neither
// is generated from the other.
const char usage_text[] =
    "Usage: tallyrep-history [--json] [--key=KEY] STORE COMMAND\n"
    "Answers what a run history store (a file, or postgresql://...) holds.\n"
    "\n"
    "Commands:\n"
    "  runs                 the runs of the report key, oldest first\n"
    "  trend                passed, failed and total tests per run\n"
    "  failing              tests failing now, since when, for how many runs\n"
    "  flaky                tests whose verdict flipped between runs of one build\n"
    "  test SERVICE/TEST    one test's verdict per run (--occurrence=N: its Nth of that name)\n"
    "  prune --keep=N       remove all but the N latest runs of the report key\n"
    "\n"
    "  --json               print one JSON document\n"
    "  --key=KEY            the report key (a report's base name); needed when the\n"
    "                       store holds more than one\n"
    "  --help               show this help and exit\n"
    "  --version            show the version and exit\n";

/// What the command line asks.
struct Request {
    bool json = false;
    std::string key;
    // Set only along with a non-empty key, since a bare "--key=" is refused as a bad option.
    bool key_given = false;
    // 0 is a valid request (keep nothing), so the mark for "not given" has to be negative.
    int keep = -1;                  ///< --keep=N, -1 when not given
    int occurrence = 1;             ///< --occurrence=N
    // Filled in the order given, with options allowed anywhere between: words[0] is the store,
    // words[1] the command, words[2] its argument.
    std::vector<std::string> words; ///< STORE, COMMAND and its argument
};

/// What a command has to work with: the store and the key's runs.
struct Context {
    // Borrowed: history_command_main owns the store and outlives the command's call.
    HistoryStore *store;
    // Empty when the store holds no report key at all and none was given.
    std::string key;
    const Request *request;
};

// Goes to stderr so that stdout carries nothing but the answer and its JSON stays parseable.
void print_error(const std::string &text)
{
    std::fprintf(stderr, "tallyrep-history: %s\n", text.c_str());
}

// Expects an array or an object, the two forms a JSON document can have at its top; any other
// value would come out as an empty object.
void print_json(const QJsonValue &value)
{
    const QByteArray bytes = value.isArray()
                                 ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented)
                                 : QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented);
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
}

QString q(const std::string &text) { return QString::fromStdString(text); }

// The first test of a name is shown bare and later ones get their number: occurrence 1 gives
// "svc/init", occurrence 2 gives "svc/init #2".
std::string test_name(const HistoryTestId &id)
{
    std::string name = id.service + "/" + id.test;
    if (id.occurrence > 1)
        name += " #" + std::to_string(id.occurrence);
    return name;
}

// Unlike test_name, always writes the occurrence, so a JSON reader need not treat the first one
// specially.
void add_id(QJsonObject *object, const HistoryTestId &id)
{
    (*object)[QStringLiteral("service")] = q(id.service);
    (*object)[QStringLiteral("test")] = q(id.test);
    (*object)[QStringLiteral("occurrence")] = id.occurrence;
}

// Shared by runs and trend, so a run has the same count fields in both; runs adds the build's
// fields on top.
QJsonObject run_counts(const HistoryRun &run)
{
    // The run number is stored as a double, which is exact for whole numbers up to 2^53.
    return {{QStringLiteral("run"), static_cast<double>(run.run)},
            {QStringLiteral("time"), q(run.time)},
            {QStringLiteral("passed"), run.passed},
            {QStringLiteral("failed"), run.failed},
            {QStringLiteral("total"), run.total}};
}

/// Reads a number >= minimum after prefix in arg; false when arg has another form.
bool read_number(const char *arg, const char *prefix, int minimum, int *value)
{
    const std::size_t length = std::strlen(prefix);
    // *value is left alone on every false return, which lets read_request try one prefix after
    // another on the same argument.
    if (std::strncmp(arg, prefix, length) != 0)
        return false;
    char *end = nullptr;
    const long number = std::strtol(arg + length, &end, 10);
    // Refuses no digits ("--keep="), trailing text ("--keep=5x") and numbers out of range. The
    // upper limit also makes the cast to int sound, and catches overflow without errno, because
    // strtol then returns LONG_MAX, which is above it.
    if (end == arg + length || *end != '\0' || number < minimum || number > 1000000000)
        return false;
    *value = static_cast<int>(number);
    return true;
}

// Displays the engine's error itself, so callers only have to return HISTORY_EXIT_STORE.
bool load_runs(const Context &context, std::vector<HistoryRun> *runs)
{
    std::string error;
    if (context.store->engine->runs(context.store->handle, context.key, runs, &error))
        return true;
    print_error(error);
    return false;
}

/// The engine's verdict fetches: every verdict, or those of the tests that
/// ever failed (enough for streaks and flips, and far fewer).
using VerdictFetch = decltype(HistoryEngine::verdicts) HistoryEngine::*;

// fetch names a member of the engine table with the signature of verdicts; failed_verdicts fits,
// while recent_verdicts does not because it also takes a run number.
bool load_verdicts(const Context &context, VerdictFetch fetch,
                   std::vector<HistoryVerdict> *verdicts)
{
    std::string error;
    // The parentheses are needed: a call binds tighter than ->*, so the function pointer must be
    // picked out first.
    if ((context.store->engine->*fetch)(context.store->handle, context.key, verdicts, &error))
        return true;
    print_error(error);
    return false;
}

// A key without runs is not an error: text output is then empty, JSON is an empty array, and the
// status is HISTORY_EXIT_OK.
int command_runs(const Context &context)
{
    std::vector<HistoryRun> runs;
    if (!load_runs(context, &runs))
        return HISTORY_EXIT_STORE;
    QJsonArray array;
    for (const HistoryRun &run : runs) {
        if (!context.request->json) {
            std::printf("run %lld  %s  %d passed, %d failed, %d total  (generated %s; %s; %s)\n",
                        run.run, run.time.c_str(), run.passed, run.failed, run.total,
                        run.build.generation_time.c_str(), run.build.compiler.c_str(),
                        run.build.header_line.c_str());
            continue;
        }
        QJsonObject object = run_counts(run);
        object[QStringLiteral("generation_time")] = q(run.build.generation_time);
        object[QStringLiteral("compiler")] = q(run.build.compiler);
        object[QStringLiteral("header_line")] = q(run.build.header_line);
        array.append(object);
    }
    // Printed once after the loop, so that the output is one document rather than one per run.
    if (context.request->json)
        print_json(array);
    return HISTORY_EXIT_OK;
}

int command_trend(const Context &context)
{
    std::vector<HistoryRun> runs;
    if (!load_runs(context, &runs))
        return HISTORY_EXIT_STORE;
    QJsonArray array;
    for (const HistoryRun &run : runs) {
        if (context.request->json)
            array.append(run_counts(run));
        else
            std::printf("run %lld  %s  passed %d  failed %d  total %d\n", run.run, run.time.c_str(),
                        run.passed, run.failed, run.total);
    }
    if (context.request->json)
        print_json(array);
    return HISTORY_EXIT_OK;
}

// failed_verdicts is enough here, since a test failing in the latest run has failed at least once.
int command_failing(const Context &context)
{
    std::vector<HistoryRun> runs;
    std::vector<HistoryVerdict> verdicts;
    if (!load_runs(context, &runs) ||
        !load_verdicts(context, &HistoryEngine::failed_verdicts, &verdicts))
        return HISTORY_EXIT_STORE;
    QJsonArray array;
    for (const HistoryFailing &test : history_failing(runs, verdicts)) {
        if (!context.request->json) {
            // With runs 5, 7, 8 and 9 and a test failing from run 7 on, this reads "failing since
            // run 7 (3 runs)": the streak counts recorded runs, not the difference of run numbers.
            std::printf("%s  failing since run %lld (%d run%s)\n", test_name(test.id).c_str(),
                        test.since, test.streak, test.streak == 1 ? "" : "s");
            continue;
        }
        QJsonObject object;
        add_id(&object, test.id);
        object[QStringLiteral("since")] = static_cast<double>(test.since);
        object[QStringLiteral("streak")] = test.streak;
        array.append(object);
    }
    if (context.request->json)
        print_json(array);
    return HISTORY_EXIT_OK;
}

// Lists tests with at least one flip. If build A passes then fails and build B then passes, that
// is one flip within a build and one change across builds; a test with changes alone is not
// listed.
int command_flaky(const Context &context)
{
    std::vector<HistoryRun> runs;
    std::vector<HistoryVerdict> verdicts;
    if (!load_runs(context, &runs) ||
        !load_verdicts(context, &HistoryEngine::failed_verdicts, &verdicts))
        return HISTORY_EXIT_STORE;
    QJsonArray array;
    for (const HistoryFlaky &test : history_flaky(runs, verdicts)) {
        if (!context.request->json) {
            std::printf("%s  %d flip%s within a build, %d change%s across builds\n",
                        test_name(test.id).c_str(), test.flips, test.flips == 1 ? "" : "s",
                        test.changes, test.changes == 1 ? "" : "s");
            continue;
        }
        QJsonObject object;
        add_id(&object, test.id);
        object[QStringLiteral("flips")] = test.flips;
        object[QStringLiteral("changes")] = test.changes;
        array.append(object);
    }
    if (context.request->json)
        print_json(array);
    return HISTORY_EXIT_OK;
}

int command_test(const Context &context)
{
    const std::vector<std::string> &words = context.request->words;
    // Splits at the first slash, so "core/io/read" means service "core" and test "io/read". The
    // size check guards words[2], and a missing argument and a missing slash end in the same
    // message.
    const std::size_t slash = words.size() == 3 ? words[2].find('/') : std::string::npos;
    if (slash == std::string::npos) {
        print_error("test needs SERVICE/TEST");
        return HISTORY_EXIT_USAGE;
    }
    const HistoryTestId id{words[2].substr(0, slash), words[2].substr(slash + 1),
                           context.request->occurrence};
    std::vector<HistoryRun> runs;
    std::vector<HistoryVerdict> verdicts;
    // Needs every verdict: a test that always passed has no rows in failed_verdicts and would seem
    // never to have run.
    if (!load_runs(context, &runs) || !load_verdicts(context, &HistoryEngine::verdicts, &verdicts))
        return HISTORY_EXIT_STORE;
    QJsonArray array;
    // An identity the store does not know yields no verdicts, hence no lines or an empty array,
    // and still HISTORY_EXIT_OK.
    for (const HistoryVerdict &verdict : history_test_verdicts(verdicts, id)) {
        const char *text = verdict.passed ? "passed" : "failed";
        if (context.request->json)
            array.append(QJsonObject{{QStringLiteral("run"), static_cast<double>(verdict.run)},
                                     {QStringLiteral("verdict"), QLatin1String(text)}});
        else
            std::printf("run %lld  %s\n", verdict.run, text);
    }
    if (context.request->json)
        print_json(array);
    return HISTORY_EXIT_OK;
}

int command_prune(const Context &context)
{
    // Only the -1 default can be negative here, as read_number refuses values below 0; --keep=0
    // passes and asks for every run of the key to go.
    if (context.request->keep < 0) {
        print_error("prune needs --keep=N");
        return HISTORY_EXIT_USAGE;
    }
    long long removed = 0;
    std::string error;
    if (!context.store->engine->prune(context.store->handle, context.key, context.request->keep,
                                      &removed, &error)) {
        print_error(error);
        return HISTORY_EXIT_STORE;
    }
    if (context.request->json)
        print_json(QJsonObject{{QStringLiteral("removed"), static_cast<double>(removed)}});
    else
        std::printf("%lld run%s removed\n", removed, removed == 1 ? "" : "s");
    return HISTORY_EXIT_OK;
}

/// One command: its name, how many words follow it, what it does.
struct Command {
    const char *name;
    // Matched exactly by history_command_main, so a surplus word brings up the usage text instead
    // of being ignored.
    std::size_t arguments;
    // Returns the process's exit status.
    int (*run)(const Context &context);
};

const Command commands[] = {
    {"runs", 0, command_runs},   {"trend", 0, command_trend}, {"failing", 0, command_failing},
    {"flaky", 0, command_flaky}, {"test", 1, command_test},   {"prune", 0, command_prune},
};

const Command *find_command(const std::string &name)
{
    for (const Command &command : commands)
        if (name == command.name)
            return &command;
    return nullptr;
}

/// Reads the arguments into request; false (with a line said) when they are bad.
bool read_request(int argc, char **argv, Request *request, bool *answered)
{
    // Arguments are taken left to right: a repeated option's last value wins, and --help or
    // --version answers at once without looking at what follows, though a bad option before it is
    // still refused.
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--help") == 0) {
            std::fputs(usage_text, stdout);
            *answered = true;
            return true;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("tallyrep-history %s\n", TALLYREP_VERSION_TEXT);
            *answered = true;
            return true;
        }
        if (std::strcmp(arg, "--json") == 0)
            request->json = true;
        else if (std::strncmp(arg, "--key=", 6) == 0 && arg[6] != '\0') {
            request->key = arg + 6;
            request->key_given = true;
        } else if (read_number(arg, "--keep=", 0, &request->keep) ||
                   read_number(arg, "--occurrence=", 1, &request->occurrence))
            continue;
        else if (std::strncmp(arg, "--", 2) == 0) {
            // Also reached by known options with unusable values, such as "--key=", "--keep=-1" or
            // "--occurrence=0". An argument with a single dash is taken as a word.
            print_error(std::string("bad option ") + arg);
            return false;
        } else
            request->words.emplace_back(arg);
    }
    return true;
}

/// The key the command works on: the one given, or the store's only one;
/// false (with a line said) when the store holds several and none is given.
bool choose_key(HistoryStore *store, const Request &request, std::string *key, int *status)
{
    // A given key is not checked against the store's keys. *status is written only on the false
    // returns.
    if (request.key_given) {
        *key = request.key;
        return true;
    }
    std::vector<std::string> keys;
    std::string error;
    if (!store->engine->keys(store->handle, &keys, &error)) {
        print_error(error);
        *status = HISTORY_EXIT_STORE;
        return false;
    }
    // An empty store is let through with an empty key rather than refused, so the command itself
    // decides what to answer.
    if (keys.size() <= 1) {
        *key = keys.empty() ? std::string() : keys.front();
        return true;
    }
    std::string list;
    for (const std::string &known : keys)
        list += (list.empty() ? "" : ", ") + known;
    // Lists the known keys, so the user can repeat the command with one of them.
    print_error("the store holds several report keys; give --key=KEY (" + list + ")");
    *status = HISTORY_EXIT_USAGE;
    return false;
}

} // namespace

int history_command_main(int argc, char **argv)
{
    Request request;
    bool answered = false;
    if (!read_request(argc, argv, &request, &answered))
        return HISTORY_EXIT_USAGE;
    if (answered)
        return HISTORY_EXIT_OK;
    const Command *command = request.words.size() >= 2 ? find_command(request.words[1]) : nullptr;
    // The null test must come first, as the word count is read through command.
    if (!command || request.words.size() != 2 + command->arguments) {
        // Said only when a command word was given but not found; too few or too many words get the
        // usage text alone.
        if (request.words.size() >= 2 && !command)
            print_error("unknown command " + request.words[1]);
        std::fputs(usage_text, stderr);
        return HISTORY_EXIT_USAGE;
    }
    std::string error;
    // Read access makes a mistyped file name an error instead of creating an empty store. It does
    // not mean the store stays unchanged: an older schema is brought forward, and prune removes
    // runs.
    const std::unique_ptr<HistoryStore> store =
        history_open(request.words[0], HistoryAccess::read, &error);
    if (!store) {
        // The address may be a connection address with a password, so it is displayed only through
        // history_shown_address.
        print_error(history_shown_address(request.words[0]) + ": " + error);
        return HISTORY_EXIT_STORE;
    }
    int status = HISTORY_EXIT_OK;
    std::string key;
    if (!choose_key(store.get(), request, &key, &status))
        return status;
    return command->run({store.get(), key, &request});
}
