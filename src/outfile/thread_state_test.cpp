#include "outfile/thread_state.h"

#include "outfile/outfile.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

/// The order the counted states were freed in, by their number.
std::vector<int> freed;

/// A piece of state that says when it is freed.
struct Counted : OutfileThreadState {
    int number = 0;
    ~Counted() { freed.push_back(number); }
};

/// A second kind of state, made after the first.
struct OtherCounted : Counted {};

TEST(ThreadState, AThreadKeepsOneOfEachUntilItsWorkEndsAndFreesTheNewestFirst)
{
    freed.clear();
    bool same = false;
    outfile_start_thread([&same] {
        Counted &first = outfile_thread_local<Counted>();
        first.number = 1;
        outfile_thread_local<OtherCounted>().number = 2;
        same = &outfile_thread_local<Counted>() == &first;
        EXPECT_TRUE(freed.empty());
    }).join();
    EXPECT_TRUE(same);
    EXPECT_EQ(freed, (std::vector<int>{2, 1}));
}

TEST(ThreadState, EachThreadHasItsOwn)
{
    Counted *mine = &outfile_thread_local<Counted>();
    Counted *theirs = nullptr;
    outfile_start_thread([&theirs] { theirs = &outfile_thread_local<Counted>(); }).join();
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(&outfile_thread_local<Counted>(), mine);
}

TEST(ThreadState, ReleasedStateIsMadeAfreshOnNextUse)
{
    outfile_start_thread([] {
        outfile_thread_local<Counted>().number = 7;
        outfile_thread_state_release();
        EXPECT_EQ(outfile_thread_local<Counted>().number, 0);
    }).join();
}

} // namespace
