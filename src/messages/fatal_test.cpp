/*
 * Pins down the exact stderr text and exit status with which fatal and internal errors end the
 * process: 7 for fatal errors and exhausted memory, 9 for internal ones. Each ending runs inside
 * EXPECT_EXIT, in a child process, so a heap hook or translator set there never reaches the parent
 * or later tests. The remaining tests check zero-filled allocation and the product and executable
 * names in-process.
 */
#include "messages/fatal.h"

#include "exhaust_heap.h"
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
#include <unistd.h>

namespace {

// Stands in for the heap through mem_heap_request, so that a 16-byte request fails without memory
// really running out.
void *failing_request(std::size_t) { return nullptr; }

TEST(MachineDeathTest, FatalErrorWritesLineAndExitsWithSeven)
{
    EXPECT_EXIT(fatal_error(QStringLiteral("disk on fire")), ::testing::ExitedWithCode(7),
                "^Tolvex <unnamed binary> - FATAL ERROR: disk on fire\n$");
}

TEST(MachineDeathTest, InternalErrorWithoutSourceEndsWithEmptyLine)
{
    // With a null source the bracketed location is left out but its line feed stays, hence the two
    // at the end.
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
    // The %2 in the source name must survive: QString::arg would take it for a place marker if the
    // name were inserted before a later argument.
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
    // The translator is static because installTranslator takes no ownership and the message is
    // looked up while the block is still running.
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
    // Statuses 1 (file not created) and 2 (thread returned) tell a broken set-up from the expected
    // 7. The bad_alloc leaves the lambda and is caught by outfile_start_thread's wrapper, which
    // calls outfile_out_of_memory.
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
    // Checked in the parent, after the child has ended: create() wrote under "r.xrd.tmp", and no
    // commit ever renamed it.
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
    // Freeing null must be accepted.
    mem_free(nullptr);
}

TEST(Machine, Names)
{
    EXPECT_EQ(product_name(), QStringLiteral("Tolvex"));
    EXPECT_EQ(executable_name(), QStringLiteral("<unnamed binary>"));
}

} // namespace
