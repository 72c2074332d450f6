#include "messages/fatal.h"

#include "outfile/outfile.h"
#include "sanitizers.h"
#include "tool_run.h"

#include <QCoreApplication>
#include <QTranslator>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/resource.h>
#include <unistd.h>

namespace {

void *failing_request(std::size_t) { return nullptr; }

TEST(MachineDeathTest, FatalErrorWritesLineAndExitsWithSeven)
{
    EXPECT_EXIT(fatal_error(QStringLiteral("disk on fire")), ::testing::ExitedWithCode(7),
                "^Tolvex <unnamed binary> - FATAL ERROR: disk on fire\n$");
}

TEST(MachineDeathTest, InternalErrorWithoutSourceEndsWithEmptyLine)
{
    EXPECT_EXIT(internal_error(QStringLiteral("bad state"), nullptr, 0),
                ::testing::ExitedWithCode(9),
                "^Tolvex <unnamed binary> - INTERNAL ERROR: bad state\n\n$");
}

TEST(MachineDeathTest, InternalErrorWithSourceNamesFileAndLine)
{
    EXPECT_EXIT(internal_error(QStringLiteral("bad state"), "f", 12), ::testing::ExitedWithCode(9),
                "^Tolvex <unnamed binary> - INTERNAL ERROR: bad state\n\\[f:12\\]\n$");
}

TEST(MachineDeathTest, InternalErrorSourceNameWithMarkerIsShownAsItIs)
{
    EXPECT_EXIT(internal_error(QStringLiteral("bad state"), "a%2.cpp", 12),
                ::testing::ExitedWithCode(9),
                "^Tolvex <unnamed binary> - INTERNAL ERROR: bad state\n\\[a%2\\.cpp:12\\]\n$");
}

TEST(MachineDeathTest, ExhaustedHeapIsFatal)
{
    EXPECT_EXIT(
        {
            mem_heap_request = failing_request;
            mem_alloc(16);
        },
        ::testing::ExitedWithCode(7), "^Tolvex <unnamed binary> - FATAL ERROR: No memory left\n$");
}

TEST(MachineDeathTest, ExhaustedHeapInFrench)
{
    EXPECT_EXIT(
        {
            static QTranslator french;
            if (french.load(QStringLiteral(TALLYREP_STAGE_DIR "/lib/locale/tallyrep_fr.qm")))
                QCoreApplication::installTranslator(&french);
            mem_heap_request = failing_request;
            mem_alloc(16);
        },
        ::testing::ExitedWithCode(7),
        "^Tolvex <unnamed binary> - ERREUR FATALE : Plus de mémoire disponible\n$");
}

/// Room the address space keeps beyond what the process has taken.
constexpr std::size_t address_room = std::size_t(64) << 20;

/// The blocks exhaust_heap took, in a chain.
void *volatile kept_blocks = nullptr;

/// Takes every byte the heap can give, largest blocks first, and keeps
/// them: after it, nothing can be allocated.
void exhaust_heap()
{
    long pages = 0;
    if (std::FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                       address_room;
    const struct rlimit limit = {cap, cap};
    setrlimit(RLIMIT_AS, &limit);
    // Each block is kept in the one before it, so that none is freed.
    void *kept = nullptr;
    for (std::size_t size = std::size_t(1) << 20; size >= sizeof(void *); size /= 2)
        while (void *block = std::malloc(size)) {
            *static_cast<void **>(block) = kept;
            kept = block;
        }
    kept_blocks = kept;
}

TEST(MachineDeathTest, MemoryRunningOutOnAThreadIsFatalAndRemovesThePendingFiles)
{
#if defined(TALLYREP_SANITIZER_BUILD)
    GTEST_SKIP() << TALLYREP_SANITIZER_SKIP_REASON;
#endif
    // The thread has taken the last byte when it gives up: telling why
    // takes none.
    // Forked, not run again: the child's file is made in this directory.
    ::testing::GTEST_FLAG(death_test_style) = "fast";
    TempDir dir;
    const std::string report = dir.file("r.xrd");
    EXPECT_EXIT(
        {
            mem_exhausted_prepare();
            OutfileHandle file;
            if (!file.create(report.c_str()))
                std::_Exit(1);
            outfile_start_thread([] {
                exhaust_heap();
                throw std::bad_alloc();
            }).join();
            std::_Exit(2);
        },
        ::testing::ExitedWithCode(7), "^Tolvex <unnamed binary> - FATAL ERROR: No memory left\n$");
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    EXPECT_FALSE(file_exists(report + ".tmp"));
}

TEST(Machine, MessageWithPercentSignIsWrittenUnchanged)
{
    EXPECT_EXIT(fatal_error(QStringLiteral("file 100%.rod %1")), ::testing::ExitedWithCode(7),
                "FATAL ERROR: file 100%.rod %1\n$");
}

TEST(Machine, AllocationIsZeroFilled)
{
    auto *block = static_cast<unsigned char *>(mem_alloc(4096));
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(block[i], 0) << i;
    mem_free(block);
    mem_free(nullptr);
}

TEST(Machine, Names)
{
    EXPECT_EQ(product_name(), QStringLiteral("Tolvex"));
    EXPECT_EQ(executable_name(), QStringLiteral("<unnamed binary>"));
}

} // namespace
