// The test process monitor database as killed runs and shared directories
// leave it: a lock file whose creator is gone, a torn record, a run killed
// between its append and its index write, things planted at the database's
// names, and a user name that tries to leave the directory.  The report is
// always written, the exit status stays 0 and no run hangs.

#include "tool_run.h"
#include "tpm_test_support.h"
#include "tpm/tpm.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace {

using tpm_test::read_words;
using tpm_test::words;

const std::string tpm_prefix = "Tolvex - Test Process Monitor: ";
const std::string tpm_prefix_fr = "Tolvex - Moniteur de processus de test : ";

/// Longest a run may take here; a run still going then is killed (status
/// 137) and counts as hung.
const char *const run_limit_seconds = "30";

/// A results file of one service whose tests pass and fail as asked.
std::string results_file(int passed, int failed)
{
    std::string text = "KORVA Valdora ROD: 1.1.0\nMO calc\nNS compute\n";
    for (int i = 0; i < passed + failed; ++i)
        text +=
            "NT test" + std::to_string(i) + "\nRT " + (i < passed ? "CORRECT" : "INCORRECT") + "\n";
    return text;
}

/// A database directory "db" beside the results files, user "tester".
struct Db {
    TempDir dir;
    std::string root = dir.file("db");
    Db() { mkdir(root.c_str(), 0700); }
    std::string data() const { return root + "/UnitTesting.tester.2.tpm"; }
    std::string index() const { return root + "/UnitTesting.tester.2.idx"; }
    std::string lock() const { return root + "/UnitTesting.tester.2.lck"; }

    /// Writes <name>.rod and runs the tool on it, killed after run_limit_seconds.
    ToolResult run(const std::string &name, int passed, int failed, const std::string &lang = "C",
                   const std::string &user = "tester") const
    {
        write_file(dir.file(name + ".rod"), results_file(passed, failed));
        return run_program({"/usr/bin/timeout", "-s", "KILL", run_limit_seconds, TALLYREP_BIN,
                            dir.file(name + ".rod")},
                           {{"KORVA_TPM_ROOT", root}, {"KORVA_TPM_USER", user}, {"LANG", lang}});
    }
    std::uint32_t key(const std::string &name) const
    {
        return file_key(dir.file(name + ".xrd").c_str());
    }
};

/// Makes path look last changed seconds ago.
void age(const std::string &path, int seconds)
{
    const std::time_t then = std::time(nullptr) - seconds;
    const struct utimbuf times = {then, then};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

std::string in_use(const std::string &line, const std::string &lock, bool french)
{
    return line +
           (french ? "Le fichier est en cours d'utilisation.\n  Veuillez interrompre\n      ou "
                     "attendre la fin de la tâche précédente\n      ou supprimer le fichier : "
                   : "File is currently in use.\n  Please break\n      or wait until previous "
                     "task has finished\n      or remove file: ") +
           lock + "\n";
}

TEST(TpmDamage, LockOfAKilledRunIsRemovedOnce)
{
    struct Case {
        const char *lang;
        std::string line, removed, available;
    } cases[] = {
        {"C", tpm_prefix, "Lock file <lock> was left by a process that has ended: removed",
         "File is now available"},
        {"fr_FR.UTF-8", tpm_prefix_fr,
         "Le fichier de verrou <lock> a été laissé par un processus terminé : supprimé",
         "Le fichier est maintenant disponible"},
    };
    for (const Case &c : cases) {
        Db db;
        write_file(db.lock(), "");
        age(db.lock(), 11);
        const ToolResult r = db.run("x", 2, 1, c.lang);
        EXPECT_EQ(r.status, 0) << c.lang;
        std::string removed = c.removed;
        removed.replace(removed.find("<lock>"), 6, db.lock());
        const bool french = std::string(c.lang) != "C";
        EXPECT_EQ(r.err, in_use(c.line, db.lock(), french) + c.line + removed + "\n" + c.line +
                             c.available + "\n")
            << c.lang;
        EXPECT_EQ(read_words(read_file(db.data())).size(), 6u) << c.lang;
        EXPECT_FALSE(file_exists(db.lock())) << c.lang;
    }
}

TEST(TpmDamage, LiveHolderIsNeverBrokenHoweverOld)
{
    Db db;
    // Another process holds the lock (this one), and its file is old.
    const int held = open(db.lock().c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    age(db.lock(), 60);
    write_file(db.dir.file("x.rod"), results_file(2, 1));
    const std::string err = db.dir.file("err");
    // The run starts in the background, waits, and is let go once the
    // holder removes its lock after two seconds.
    const std::string script = "timeout -s KILL 30 '" + std::string(TALLYREP_BIN) + "' '" +
                               db.dir.file("x.rod") + "' 2>'" + err + "' & sleep 2; ls '" +
                               db.lock() +
                               "' >/dev/null && echo still-held; kill -0 $! && "
                               "echo still-waiting; rm '" +
                               db.lock() + "'; wait $!; echo $?";
    const ToolResult r = run_program({"/bin/sh", "-c", script},
                                     {{"KORVA_TPM_ROOT", db.root}, {"KORVA_TPM_USER", "tester"}});
    close(held);
    EXPECT_EQ(r.out, "still-held\nstill-waiting\n0\n");
    EXPECT_EQ(read_file(err),
              in_use(tpm_prefix, db.lock(), false) + tpm_prefix + "File is now available\n");
    EXPECT_EQ(read_words(read_file(db.data())).size(), 6u);
}

TEST(TpmDamage, TornRecordIsDroppedWithOneLine)
{
    Db db;
    ASSERT_EQ(db.run("x", 2, 1).err, "");
    // A run killed while appending left six bytes of its record.
    write_file(db.data(), read_file(db.data()) + words({0x12345678}) + "ab");
    const ToolResult r = db.run("y", 4, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, tpm_prefix + "A torn record was dropped from the end of the DataBase file\n");
    const std::vector<std::uint32_t> data = read_words(read_file(db.data()));
    ASSERT_EQ(data.size(), 12u);
    EXPECT_EQ(std::vector<std::uint32_t>(data.begin() + 7, data.end()),
              (std::vector<std::uint32_t>{db.key("y"), 4, 6, 0, 1}));
    EXPECT_EQ(read_words(read_file(db.index())),
              (std::vector<std::uint32_t>{db.key("x"), 0, db.key("y"), 24}));
    // A torn index entry alone loses nothing and says nothing.
    write_file(db.index(), read_file(db.index()) + words({db.key("x")}));
    EXPECT_EQ(db.run("y", 1, 1).err, "");
    EXPECT_EQ(read_words(read_file(db.index())),
              (std::vector<std::uint32_t>{db.key("x"), 0, db.key("y"), 48}));
    EXPECT_EQ(read_words(read_file(db.data())).back(), 2u); // failed total: 1 + 1
}

TEST(TpmDamage, RunKilledBetweenAppendAndIndexIsCountedOnce)
{
    struct Case {
        const char *what;
        bool known; ///< the killed run's report was in the index before
    } cases[] = {{"report recorded before", true}, {"new report", false}};
    for (const Case &c : cases) {
        Db db;
        ASSERT_EQ(db.run("x", 2, 1).err, "") << c.what;
        // The killed run recorded y (new) or x again as (5, 0): its record
        // is there, with correct totals, but the index was not written.
        const std::uint32_t killed = db.key(c.known ? "x" : "y");
        const std::vector<std::uint32_t> record =
            c.known ? std::vector<std::uint32_t>{7, killed, 5, 5, 0, 0}
                    : std::vector<std::uint32_t>{7, killed, 5, 7, 0, 1};
        write_file(db.data(), read_file(db.data()) + words(record));
        // y is recorded (again) as (1, 1): it replaces the killed run's
        // counts when they were y's, and x's otherwise.
        const ToolResult r = db.run(c.known ? "x" : "y", 1, 1);
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        const std::vector<std::uint32_t> data = read_words(read_file(db.data()));
        ASSERT_EQ(data.size(), 18u) << c.what;
        const std::vector<std::uint32_t> totals =
            c.known ? std::vector<std::uint32_t>{1, 1} : std::vector<std::uint32_t>{3, 2};
        EXPECT_EQ(data[15], totals[0]) << c.what;
        EXPECT_EQ(data[17], totals[1]) << c.what;
        const std::vector<std::uint32_t> index =
            c.known ? std::vector<std::uint32_t>{db.key("x"), 48}
                    : std::vector<std::uint32_t>{db.key("x"), 0, db.key("y"), 48};
        EXPECT_EQ(read_words(read_file(db.index())), index) << c.what;
    }
}

TEST(TpmDamage, PlantedLinksAndFifosAreRefused)
{
    struct Case {
        const char *what;
        int file;             ///< 0 data, 1 index, 2 lock
        bool fifo;            ///< a FIFO, else a link to a victim file
        bool recorded_before; ///< a sound database exists already
    } cases[] = {
        {"link at the data file", 0, false, false}, {"link at the index", 1, false, true},
        {"link at the lock", 2, false, false},      {"FIFO at the data file", 0, true, false},
        {"FIFO at the index", 1, true, true},       {"FIFO at the lock", 2, true, false},
    };
    for (const Case &c : cases) {
        Db db;
        if (c.recorded_before) {
            ASSERT_EQ(db.run("first", 1, 0).err, "") << c.what;
        }
        const std::string names[] = {db.data(), db.index(), db.lock()};
        const std::string &name = names[c.file];
        std::remove(name.c_str());
        const std::string victim = db.dir.file("victim");
        write_file(victim, "precious");
        const int planted =
            c.fifo ? mkfifo(name.c_str(), 0600) : symlink(victim.c_str(), name.c_str());
        ASSERT_EQ(planted, 0) << c.what;
        // (The data file is read back only when it is not the FIFO.)
        const std::string data_before = c.file != 0 ? read_file(db.data()) : "";
        const ToolResult r = db.run("x", 2, 1);
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.err, tpm_prefix + "Unable to create TPM file\n") << c.what;
        EXPECT_EQ(read_file(victim), "precious") << c.what;
        EXPECT_TRUE(file_exists(db.dir.file("x.xrd"))) << c.what;
        if (c.file != 0) {
            EXPECT_EQ(read_file(db.data()), data_before) << c.what;
        }
    }
}

TEST(TpmDamage, SlashesInTheUserStayInTheDirectory)
{
    Db db;
    // With the planted directory, "UnitTesting.x/../../y" would lead out.
    ASSERT_EQ(mkdir((db.root + "/UnitTesting.x").c_str(), 0700), 0);
    const ToolResult r = db.run("x", 2, 1, "C", "x/../../y");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_words(read_file(db.root + "/UnitTesting.x_.._.._y.2.tpm")).size(), 6u);
    EXPECT_FALSE(file_exists(db.dir.file("y.2.tpm")));
    EXPECT_FALSE(file_exists(db.dir.file("y.2.idx")));
}

} // namespace
