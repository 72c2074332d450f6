#include "graphics/grx.h"

#include "graphics/grx_values.h"
#include "messages/i18nutil.h"
#include "outfile/outfile.h"
#include "outfile/thread_owner.h"
#include "rod/rod.h"
#include "settings/run_log.h"
#include "settings/run_options.h"
#include "xml/xml_close.h"

#include <QCoreApplication>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <vector>

namespace {

/// Which line of a graphic results file is being built.
enum LineKind { HEADER_LINE, DATA_LINE };

/// A header line or a data line being built: its text and what it holds.
struct Line {
    LineKind kind;
    std::string text;
    bool empty = true;

    /// Appends one column, after a tab unless it is the first.
    void add(const std::string &column)
    {
        if (!empty)
            text += '\t';
        text += column;
        empty = false;
    }
};

/// The prefixes of one reading, in column order: initial, lower bound,
/// upper bound, obtained.
struct Prefixes {
    const char *init, *min, *max, *obtained;
};

const Prefixes signed_prefixes = {"ini_", "min_", "max_", "obt_"};
const Prefixes unsigned_prefixes = {"uchar_ini_", "uchar_min_", "uchar_max_", "uchar_obt_"};

/// Appends the columns of one reading of variable: its header names or
/// its value texts.
void add_reading(const RodNode *variable, const Prefixes &prefixes, bool unsigned_reading,
                 Line &line)
{
    std::string utf8_name;
    if (line.kind == HEADER_LINE) {
        const char *name = rod_name(variable);
        utf8_name = QString::fromLatin1(name ? name : "").toUtf8().toStdString();
    }
    auto add = [&](const char *prefix, const char *value) {
        line.add(line.kind == HEADER_LINE ? prefix + utf8_name
                                          : grx_numeric_text(value, unsigned_reading));
    };
    const char *init = rod_init_value(variable);
    const char *expected = rod_expected_value(variable);
    const char *obtained = rod_obtained_value(variable);
    if (grx_is_numeric(init))
        add(prefixes.init, init);
    if (grx_is_numeric(expected)) {
        std::string lower, upper;
        if (grx_range_bounds(expected, &lower, &upper)) {
            add(prefixes.min, lower.c_str());
            add(prefixes.max, upper.c_str());
        } else {
            add(prefixes.min, expected);
            add(prefixes.max, expected);
        }
    }
    if (grx_is_numeric(obtained))
        add(prefixes.obtained, obtained);
}

/// Appends the columns of every variable of the chain starting at first.
void add_variables(const RodNode *first, Line &line)
{
    for (const RodNode *variable = first; variable; variable = rod_next(variable)) {
        add_reading(variable, signed_prefixes, false, line);
        if (grx_is_char_literal(rod_init_value(variable)) ||
            grx_is_char_literal(rod_expected_value(variable)) ||
            grx_is_char_literal(rod_obtained_value(variable)))
            add_reading(variable, unsigned_prefixes, true, line);
    }
}

/// Appends the header line or a data line of test to bytes, from the
/// test's own values: each element's variables, then those of each of its
/// environments.
void add_line(std::string &bytes, const RodNode *test, LineKind kind)
{
    Line line{kind, std::string()};
    for (const RodNode *element = rod_elements(test); element; element = rod_next(element)) {
        add_variables(rod_variables(element), line);
        for (const RodNode *environment = rod_environments(element); environment;
             environment = rod_next(environment))
            add_variables(rod_variables(environment), line);
    }
    bytes += line.text;
    bytes += '\n';
}

/// "(qlmgrx) Error : Unable to open the file <name>." on standard error.
void open_error(const std::string &file_name)
{
    const QString text = QCoreApplication::translate(
        "Error message for the tallyrep tool", "(%1) Error : Unable to open the file %2.",
        "%1 is the name of the tool, %2 is the name of the file to open");
    print_text(text.arg(QStringLiteral("qlmgrx"), QString::fromLocal8Bit(file_name.c_str())) + '\n',
               stderr);
}

/// Tells the user which file is written for which series.
void generation_message(const std::string &file_name, const char *service,
                        const std::string &series)
{
    const QString text = QCoreApplication::translate(
        "Warning message for the tallyrep tool",
        "(%1) Generation of graphic results \"%2\" for %3/%4.",
        "%1 is the name of the tool, %2 is the name of the file to open, %3 "
        "and %4 the name of specific section of the test script file");
    print_text(text.arg(QStringLiteral("tallyrep"), QString::fromLocal8Bit(file_name.c_str()),
                        QString::fromLocal8Bit(service), QString::fromLocal8Bit(series.c_str())) +
                   '\n',
               stderr);
}

/// Appends "GRX <file_name>" to log_file, when there is one.
void log_file_name(const char *log_file, const std::string &file_name)
{
    if (!run_log_append(log_file, {{"GRX", file_name}}))
        open_error(log_file);
}

/// True when a directory takes the name: no file can be created there.
bool is_directory(const std::string &name)
{
    struct stat st;
    return stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/// One graphic results file, built: the service and series it is
/// announced with, and its bytes.
struct BuiltFile {
    const char *service = nullptr;
    std::string series;
    std::string bytes;
    OutfileHandle made; ///< made ahead under its temporary name, complete
    bool ready = false; ///< made holds the file
};

/// The files of every test series of file, in the order met.
std::vector<BuiltFile> build_files(const RodNode *file)
{
    std::vector<BuiltFile> files;
    for (const RodNode *service = rod_services(file); service; service = rod_next(service)) {
        const char *service_name = rod_name(service) ? rod_name(service) : "";
        const RodNode *test = rod_tests(service);
        while (test) {
            GrxSeriesStart start;
            if (!grx_series_start(rod_name(test), &start)) {
                test = rod_next(test);
                continue;
            }
            BuiltFile built;
            built.service = service_name;
            built.series = grx_series_name(start.first_word);
            add_line(built.bytes, test, HEADER_LINE);
            for (int line = 0; line < start.count && test; ++line, test = rod_next(test))
                add_line(built.bytes, test, DATA_LINE);
            files.push_back(std::move(built));
        }
    }
    return files;
}

/// The name of graphic results file number (from 1) of base_name.
std::string file_name_of(const char *base_name, std::size_t number)
{
    return std::string(base_name) + '_' + std::to_string(number) + ".grx";
}

} // namespace

struct GrxBuild {
    const RodNode *file = nullptr;  // the tree whose files are built
    std::vector<BuiltFile> files;
    std::atomic<bool> built{false}; // files holds every file
    std::size_t made_ahead = 0;     // files made ahead, from the first
    bool making_ahead = true;       // false once one could not be
    OutfileThreadOwner owner;       // the report's thread: makes and writes the files
};

namespace {

/// The thread that builds graphic results, started by the first build that
/// wants it and kept for the process, waiting for the next build.
struct Builder {
    std::mutex mutex;
    std::condition_variable work; // a build is handed over
    std::condition_variable done; // a build is done
    std::deque<GrxBuild *> builds; // handed over, not built yet, oldest first
    std::thread thread;
    bool started = false; // the thread runs
};

/// Never destroyed: its thread waits on it until the process ends.  A
/// child process of a fork has none of it, and starts its own.
Builder *builder = nullptr;

/// The builder of the parent process in a child of a fork: still referred
/// to, as its memory stays.
Builder *parents_builder = nullptr;

/// In a child process of a fork: the builder's thread is the parent's.
void forget_builder()
{
    if (builder)
        parents_builder = builder;
    builder = nullptr;
}

/// The work of the builder thread: every build handed over, in turn.
void builder_thread(Builder *own)
{
    std::unique_lock<std::mutex> lock(own->mutex);
    for (;;) {
        own->work.wait(lock, [own] { return !own->builds.empty(); });
        GrxBuild *const build = own->builds.front();
        lock.unlock();
        build->files = build_files(build->file);
        lock.lock();
        own->builds.pop_front();
        // Once told, the build may be freed: it is not touched again.
        build->built.store(true, std::memory_order_release);
        own->done.notify_all();
    }
}

/// Hands build over to the builder thread, started when there is none;
/// false when no thread can be had.
bool hand_to_builder(GrxBuild *build)
{
    if (!builder) {
        builder = new Builder;
        static const int forget_in_child = pthread_atfork(nullptr, nullptr, forget_builder);
        (void)forget_in_child;
    }
    if (!builder->started) {
        try {
            Builder *const own = builder;
            builder->thread = outfile_start_thread([own] { builder_thread(own); });
        } catch (const std::system_error &) {
            return false;
        }
        builder->started = true;
    }
    const std::lock_guard<std::mutex> lock(builder->mutex);
    builder->builds.push_back(build);
    builder->work.notify_one();
    return true;
}

/// Waits until build's files are built.
void wait_built(GrxBuild *build)
{
    if (build->built.load(std::memory_order_acquire))
        return;
    std::unique_lock<std::mutex> lock(builder->mutex);
    builder->done.wait(lock, [build] { return build->built.load(std::memory_order_acquire); });
}

} // namespace

GrxBuild *grx_build_start(const RodNode *file, bool on_thread)
{
    if (!file)
        return nullptr;
    auto *build = new GrxBuild;
    build->file = file;
    outfile_owner_take(build->owner);
    // No thread to be had: built here.
    if (on_thread && hand_to_builder(build))
        return build;
    build->files = build_files(file);
    build->built.store(true, std::memory_order_relaxed);
    return build;
}

GrxAhead grx_build_make_ahead(GrxBuild *build, const char *base_name)
{
    if (!build || !base_name)
        return GRX_AHEAD_DONE;
    outfile_owner_check(build->owner, "grx_build_make_ahead");
    if (!build->making_ahead)
        return GRX_AHEAD_DONE;
    if (!build->built.load(std::memory_order_acquire))
        return GRX_AHEAD_LATER;
    if (build->made_ahead == build->files.size())
        return GRX_AHEAD_DONE;
    BuiltFile &built = build->files[build->made_ahead];
    const std::string file_name = file_name_of(base_name, build->made_ahead + 1);
    // Whatever goes wrong here is met again, and told, in its turn.
    if (is_directory(file_name) || !built.made.create(file_name.c_str())) {
        build->making_ahead = false;
        return GRX_AHEAD_DONE;
    }
    std::fwrite(built.bytes.data(), 1, built.bytes.size(), built.made.stream());
    if (!built.made.close()) {
        built.made.discard();
        build->making_ahead = false;
        return GRX_AHEAD_DONE;
    }
    built.ready = true;
    ++build->made_ahead;
    return GRX_AHEAD_MADE;
}

std::vector<GrxFile> grx_build_files(GrxBuild *build, const char *base_name)
{
    std::vector<GrxFile> files;
    if (!build || !base_name)
        return files;
    outfile_owner_check(build->owner, "grx_build_files");
    wait_built(build);
    for (const BuiltFile &built : build->files)
        files.push_back({file_name_of(base_name, files.size() + 1), built.service, built.series});
    return files;
}

void grx_build_write(GrxBuild *build, const char *base_name, const RunOptions &options,
                     std::vector<GrxFile> *written)
{
    if (!build)
        return;
    outfile_owner_check(build->owner, "grx_build_write");
    const std::unique_ptr<GrxBuild> owner(build);
    wait_built(build);
    std::size_t file_count = 0;
    // The files made ahead and not reached go with their handles.
    if (!base_name)
        return;
    for (BuiltFile &built : build->files) {
        const std::string file_name = file_name_of(base_name, ++file_count);
        if (built.ready && is_directory(file_name)) {
            // Taken by a directory since: told as in its turn.
            built.made.discard();
            built.ready = false;
        }
        if (built.ready) {
            generation_message(file_name, built.service, built.series);
            if (!built.made.commit()) {
                open_error(file_name);
                return;
            }
        } else {
            // Written under a temporary name and renamed over an older file
            // only once complete; a file that could not be written goes, and
            // is not logged.
            OutfileHandle out;
            if (is_directory(file_name) || !out.create(file_name.c_str())) {
                open_error(file_name);
                return;
            }
            generation_message(file_name, built.service, built.series);
            std::fwrite(built.bytes.data(), 1, built.bytes.size(), out.stream());
            if (!xml_close_file(out, file_name.c_str()))
                return;
            if (!out.commit()) {
                open_error(file_name);
                return;
            }
        }
        log_file_name(options.log_file, file_name);
        if (written)
            written->push_back({file_name, built.service, built.series});
    }
}

void grx_write_results(const RodNode *file, const char *base_name, const RunOptions &options,
                       std::vector<GrxFile> *written)
{
    if (file && base_name)
        grx_build_write(grx_build_start(file, false), base_name, options, written);
}
