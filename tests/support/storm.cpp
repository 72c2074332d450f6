/*
 * Generates random results files, runs the tool on them from several threads while killing some
 * runs partway, and checks what is left on disk. storm_run draws the arguments of the runs before
 * any thread starts; the threads then take runs by an atomic counter, hand them to storm_execute
 * and add the outcome to one StormFigures under a mutex. When the threads have ended, one more run
 * without a kill follows, and only then are the reports and the database checked. The checks count
 * what is wrong and keep the text of the first problem.
 */
#include "storm.h"

#include "tool_run.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// These texts are matched byte for byte against the tool's standard error, so a message reworded
// in the tool counts as unexpected until it is changed here too.
const std::string tpm_prefix = "Tolvex - Test Process Monitor: ";
// Goes into the environment of the runs and into the database file names checked later, so both
// uses must agree.
const std::string storm_user = "storm";

/// The messages a finished run may show: the lock wait's, and the repairs.
const std::string in_use = tpm_prefix +
                           "File is currently in use.\n  Please break\n      or wait until "
                           "previous task has finished\n      or remove file: ";
const std::string available = tpm_prefix + "File is now available\n";
const std::string lock_removed = " was left by a process that has ended: removed\n";
const std::string torn_message =
    tpm_prefix + "A torn record was dropped from the end of the DataBase file\n";

// Reads through to the end because the parser reports an error only when it gets there; atEnd()
// also turns true on an error, so malformed input ends the loop. A file of no bytes counts as
// malformed whatever the parser says.
bool well_formed(const std::string &bytes)
{
    QXmlStreamReader reader(QByteArray::fromStdString(bytes));
    // With namespace processing off, an undeclared prefix is not an error.
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError() && !bytes.empty();
}

/// The text between the first from after at and the next to, or "".
std::string cut(const std::string &text, std::size_t at, const std::string &from,
                const std::string &to)
{
    const std::size_t start = text.find(from, at);
    if (start == std::string::npos)
        return "";
    // The search for the end starts behind from, so from may itself end in the closing character:
    // in TITLE="abc" with from TITLE=" and to ", seven characters are skipped and abc is returned.
    // An empty result can mean an empty value or no match.
    const std::size_t end = text.find(to, start + from.size());
    return end == std::string::npos ? ""
                                    : text.substr(start + from.size(), end - start - from.size());
}

// Joins four bytes, lowest first, whatever the byte order of the machine: 01 02 00 00 gives 513.
// The caller must make sure that four bytes follow at.
std::uint32_t word(const std::string &bytes, std::size_t at)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data() + at);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24);
}

/// A results file: one service of count tests whose statuses follow random.
std::string results_file(int index, int service, int count, std::mt19937 &random)
{
    std::string text = "KORVA Valdora ROD: 1.1.0\nMO storm\nPT scripts/r" + std::to_string(index) +
                       ".tst\nNS svc" + std::to_string(service) + "\n";
    // About one test in seven is INCORRECT. Each test takes one draw from the shared generator, so
    // a different count shifts all the random choices that follow.
    for (int t = 0; t < count; ++t)
        text += "NT t" + std::to_string(t) +
                (random() % 7 == 0 ? "\nRT INCORRECT\n" : "\nRT CORRECT\n");
    return text;
}

/// Checks a final report and the split files it links to.
void check_report(const std::string &dir, const std::string &name, StormFigures &f)
{
    // A report that cannot be read comes back empty and so is counted as not well-formed.
    const std::string report = read_file(dir + "/" + name);
    ++f.reports;
    auto problem = [&f](const std::string &what) {
        if (f.first_problem.empty())
            f.first_problem = what;
    };
    if (!well_formed(report)) {
        ++f.reports_bad;
        problem(name + " is not well-formed");
        return;
    }
    const std::string title = cut(report, 0, "<DOCUMENT TITLE=\"", "\"");
    const std::string mark = "<LINK TARGET=\"xrdlink://";
    // Visits each link in turn; a split file that is linked twice is read and counted twice.
    for (std::size_t at = report.find(mark); at != std::string::npos;
         at = report.find(mark, at + 1)) {
        const std::string split_name = cut(report, at, mark, "\"");
        // The first TEXT element behind the link is taken as its range, so the report must write
        // the range after the link it belongs to.
        const std::string range = cut(report, at, "<TEXT>", "</TEXT>");
        ++f.split_files;
        bool ok = false;
        const std::string split = read_file(dir + "/" + split_name, &ok);
        // A split file that parses must still have the report's title, show the range its link
        // announced and link back to the report. The ">" and the closing tag make the range match
        // from its first character, so "50" is not found in "150".
        const bool consistent = ok && well_formed(split) &&
                                cut(split, 0, "<DOCUMENT TITLE=\"", "\"") == title &&
                                split.find(">" + range + "</TEXT>") != std::string::npos &&
                                split.find("xrdlink://" + name + "\"") != std::string::npos;
        if (!consistent) {
            ++f.split_bad;
            problem(split_name + " (linked from " + name + ") is " +
                    (ok ? "malformed or not of the same report" : "missing"));
        }
    }
}

/// Checks the database: whole records, and the last record's totals equal
/// to the sum of each key's latest values.
void check_database(const std::string &db, StormFigures &f)
{
    const std::string data = read_file(db + "/UnitTesting." + storm_user + ".2.tpm");
    const std::string index = read_file(db + "/UnitTesting." + storm_user + ".2.idx");
    // The offsets read below are the key at 4, the record's own counts at 8 and 16, and the
    // running totals at 12 and 20. A file of 72 bytes holds three records; one of 60 bytes is
    // torn, and totals_match then stays false.
    constexpr std::size_t record_size = 24;
    if (data.empty() || data.size() % record_size != 0) {
        f.first_problem = f.first_problem.empty() ? "torn data file" : f.first_problem;
        return;
    }
    f.records = static_cast<int>(data.size() / record_size);
    // Later records overwrite earlier ones, so each key ends up with the offset of its last
    // record.
    std::map<std::uint32_t, std::size_t> latest;
    for (std::size_t at = 0; at < data.size(); at += record_size)
        latest[word(data, at + 4)] = at;
    f.keys = static_cast<int>(latest.size());
    // Only the latest counts enter the sums: a key with 5 passed and later 3, beside another key
    // with 4, gives 7.
    std::uint32_t passed = 0, failed = 0;
    for (const auto &[key, at] : latest) {
        passed += word(data, at + 8);
        failed += word(data, at + 16);
    }
    const std::size_t last = data.size() - record_size;
    // The index holds eight bytes a key, the key and then the offset of its latest record, so
    // three keys need 24 bytes. The size test also keeps word() inside the string.
    bool index_right = index.size() == 8 * latest.size();
    for (std::size_t at = 0; index_right && at < index.size(); at += 8) {
        const auto found = latest.find(word(index, at));
        index_right = found != latest.end() && found->second == word(index, at + 4);
    }
    f.totals_match =
        index_right && word(data, last + 12) == passed && word(data, last + 20) == failed;
    if (!f.totals_match && f.first_problem.empty())
        f.first_problem =
            index_right ? "totals differ from the latest counts" : "index out of date";
}

/// What is left of err once the allowed messages are taken out; counts the
/// repairs into f.
std::string unexpected(std::string err, const std::string &lock, StormFigures &f)
{
    // Removes each occurrence of a whole message and returns how many there were. The text must
    // not be empty, or the search would succeed forever.
    auto take = [&err](const std::string &text) {
        int n = 0;
        for (std::size_t at; (at = err.find(text)) != std::string::npos; ++n)
            err.erase(at, text.size());
        return n;
    };
    // The runs share one database, so waiting for its lock is normal; these two messages are
    // removed without being counted.
    take(in_use + lock + "\n");
    take(available);
    f.torn_dropped += take(torn_message);
    f.locks_broken += take(tpm_prefix + "Lock file " + lock + lock_removed);
    return err;
}

} // namespace

// Polls once a millisecond instead of blocking in waitpid, because two clocks run alongside: the
// time since the start for a hang, and the time since countdown for the kill. Death by a signal
// not sent here gives 1000 plus its number, such as 1009 for SIGKILL, which no exit status from 0
// to 255 can equal.
int storm_execute(const StormRun &run, const ToolEnv &env, const std::string &err_file,
                  int hang_seconds)
{
    std::vector<std::string> argv{TALLYREP_BIN};
    argv.insert(argv.end(), run.args.begin(), run.args.end());
    const pid_t pid = start_program(argv, env, err_file);
    const auto start = std::chrono::steady_clock::now();
    auto countdown = start;
    // Without kill_from the delay counts from the start; with it, counting stays off until the
    // condition first holds, and the condition is not asked again after that.
    bool counting = !run.kill_from;
    bool kill_sent = false;
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            if (WIFSIGNALED(status))
                return kill_sent ? -1 : 1000 + WTERMSIG(status);
            return WEXITSTATUS(status);
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
        if (!counting && run.kill_after_ms >= 0 && run.kill_from(pid)) {
            counting = true;
            countdown = std::chrono::steady_clock::now();
        }
        const auto counted = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - countdown)
                                 .count();
        if (!kill_sent && counting && run.kill_after_ms >= 0 && counted >= run.kill_after_ms) {
            // The loop goes on after the signal so that waitpid collects the process. A run that
            // exited by itself just before still returns its exit status and counts as finished.
            kill(pid, SIGKILL);
            kill_sent = true;
        }
        if (elapsed > hang_seconds * 1000L) {
            kill(pid, SIGKILL);
            // This wait may block, as SIGKILL cannot be caught; it keeps the ended process from
            // staying a zombie.
            waitpid(pid, &status, 0);
            return -2;
        }
        usleep(1000);
    }
}

bool StormFigures::clean() const
{
    // Removed locks, dropped records and leftover temporaries do not count against the storm,
    // since killed runs can cause them. The records may exceed the least number because a killed
    // run may have written its record before it died.
    return hung == 0 && failed_status == 0 && unexpected_messages == 0 && reports_bad == 0 &&
           split_bad == 0 && !lock_left && totals_match && records >= records_least;
}

std::string StormFigures::text() const
{
    std::ostringstream out;
    // Killed, finished and hung add up to runs; the final run is in none of them, though it can
    // raise the bad exit statuses, the messages and the least number of records.
    out << "runs " << runs << ", killed " << killed << ", finished " << finished << ", hung "
        << hung << ", bad exit status " << failed_status << "\n"
        << "unexpected messages " << unexpected_messages << ", stale locks removed " << locks_broken
        << ", torn records dropped " << torn_dropped << "\n"
        << "reports " << reports << " (bad " << reports_bad << "), linked split files "
        << split_files << " (bad " << split_bad << ")\n"
        << "temporary files left by killed runs " << leftover_temporaries
        << ", lock left after a clean run " << (lock_left ? "yes" : "no") << "\n"
        << "database records " << records << " (at least " << records_least << "), keys " << keys
        << ", totals " << (totals_match ? "equal to" : "DIFFERENT FROM")
        << " the latest counts per key\n"
        << "seconds " << seconds << "\n";
    if (!first_problem.empty())
        out << "first problem: " << first_problem << "\n";
    return out.str();
}

StormFigures storm_run(const StormPlan &plan, const std::string &work_dir, bool keep)
{
    const auto start = std::chrono::steady_clock::now();
    std::string root = work_dir + "/storm-XXXXXX";
    // The default figures have totals_match false, so clean() is false for a storm that could not
    // start.
    if (!mkdtemp(root.data()))
        return StormFigures{};
    const std::string in = root + "/in", out = root + "/out", db = root + "/db",
                      errs = root + "/err";
    for (const std::string &d : {in, out, db, errs})
        mkdir(d.c_str(), 0755);
    // One generator, used by this thread alone, makes the files, arguments and kill delays repeat
    // for the same seed; only the timing of the runs varies.
    std::mt19937 random(plan.seed);
    for (int i = 0; i < plan.results_files; ++i) {
        // Gives 1 to max_tests tests; max_tests must not be 0, as it is the divisor.
        const int count = 1 + static_cast<int>(random() % plan.max_tests);
        // Files 0, 4 and 8 share the service name svc0 but differ in their script name.
        write_file(in + "/r" + std::to_string(i) + ".rod", results_file(i, i % 4, count, random));
    }
    std::vector<StormRun> runs(static_cast<std::size_t>(plan.runs));
    for (StormRun &run : runs) {
        const int name = static_cast<int>(random() % plan.report_names);
        run.args = {"-o" + out + "/rep" + std::to_string(name) + ".xrd",
                    "-s" + std::to_string(plan.split_count)};
        if (plan.jobs > 0)
            run.args.push_back("--jobs=" + std::to_string(plan.jobs));
        for (int k = 0; k < plan.files_per_run; ++k)
            run.args.push_back(
                in + "/r" + std::to_string(random() % static_cast<unsigned>(plan.results_files)) +
                ".rod");
        // With kill_percent 33 the draws 0 to 32 select a run, which is then killed after 0 to 39
        // milliseconds; the others keep -1 and are left to end.
        if (static_cast<int>(random() % 100) < plan.kill_percent)
            run.kill_after_ms = static_cast<int>(random() % 40);
    }
    const ToolEnv env{{"KORVA_TPM_ROOT", db}, {"KORVA_TPM_USER", storm_user}};
    // Must be spelled exactly as the tool prints it, because unexpected() builds the messages it
    // removes from this path.
    const std::string lock = db + "/UnitTesting." + storm_user + ".2.lck";

    StormFigures f;
    f.runs = plan.runs;
    std::mutex figures;
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < plan.parallel; ++w)
        workers.emplace_back([&] {
            // The increment is atomic, so each index goes to one thread; a thread ends when its
            // index reaches plan.runs.
            for (int i; (i = next++) < plan.runs;) {
                const StormRun &run = runs[static_cast<std::size_t>(i)];
                const std::string err_file = errs + "/" + std::to_string(i);
                const int result = storm_execute(run, env, err_file, plan.hang_seconds);
                const std::string err = read_file(err_file);
                // Taken only after the run has ended, so the tools really run side by side; it is
                // held to the end of the iteration, also when that continues early.
                const std::lock_guard<std::mutex> hold(figures);
                // A killed run may have stopped in the middle of a message, so the rest of its
                // output is not judged and no records are expected of it.
                if (result == -1) {
                    ++f.killed;
                    unexpected(err, lock, f); // counts its repairs
                    continue;
                }
                if (result == -2) {
                    ++f.hung;
                    continue;
                }
                ++f.finished;
                // Ten finished runs of two files each demand at least 20 records.
                f.records_least += plan.files_per_run;
                if (result != 0)
                    ++f.failed_status;
                if (!unexpected(err, lock, f).empty()) {
                    ++f.unexpected_messages;
                    if (f.first_problem.empty())
                        f.first_problem = "run " + std::to_string(i) + " said: " + err;
                }
            }
        });
    // From here on the figures are used without the mutex, which needs all threads ended.
    for (std::thread &t : workers)
        t.join();

    // A last clean run repairs what the last killed ones left and must not
    // wait for a dead lock beyond its timeout.
    StormRun final_run;
    final_run.args = {"-o" + out + "/rep0.xrd", "-s" + std::to_string(plan.split_count),
                      in + "/r0.rod"};
    const int final_result = storm_execute(final_run, env, errs + "/final", plan.hang_seconds);
    // The final run reads a single results file whatever files_per_run says, so it adds one.
    ++f.records_least;
    if (final_result != 0) {
        ++f.failed_status;
        f.first_problem = f.first_problem.empty() ? "the final run failed" : f.first_problem;
    }
    if (!unexpected(read_file(errs + "/final"), lock, f).empty())
        ++f.unexpected_messages;
    // Looked at only after a run that was not to be killed, since a lock left by a killed run is
    // expected before that.
    f.lock_left = file_exists(lock);

    for (const auto &entry : std::filesystem::directory_iterator(out)) {
        // A name such as rep3.xrd is checked as a report; one with an underscore is passed over
        // here, as split files are reached through the links of their report.
        const std::string file = entry.path().filename().string();
        if (file.find(".tmp") != std::string::npos)
            ++f.leftover_temporaries;
        else if (file.rfind("rep", 0) == 0 && file.find('_') == std::string::npos)
            check_report(out, file, f);
    }
    check_database(db, f);
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!keep) {
        // The error is dropped because a failed removal does not change the figures.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    return f;
}
