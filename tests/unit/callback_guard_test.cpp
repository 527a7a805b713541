// The callback guard: a failure inside a callback is kept, ends the loop once, and comes back out on the
// UI thread.
#include <gtest/gtest.h>
#include <stdexcept>

#include "platform/callback_guard.hpp"

namespace zkm
{
namespace
{

TEST(CallbackGuard, KeepsTheFirstFailureEndsTheLoopOnceAndRethrowsIt)
{
    int loopEnds = 0;
    CallbackGuard guard([&] { ++loopEnds; });
    EXPECT_EQ(guard.run([] { return 7; }, -1), 7);
    EXPECT_FALSE(guard.failed());
    EXPECT_NO_THROW(guard.rethrowIfFailed());

    EXPECT_EQ(guard.run([]() -> int { throw std::runtime_error("first"); }, -1), -1);
    guard.run([] { throw 42; }); // a second failure, of another type
    EXPECT_EQ(loopEnds, 1);
    EXPECT_TRUE(guard.failed());
    try
    {
        guard.rethrowIfFailed();
        ADD_FAILURE() << "nothing was rethrown";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "first");
    }
    // Rethrown once: the guard is clear again.
    EXPECT_FALSE(guard.failed());
    EXPECT_NO_THROW(guard.rethrowIfFailed());
}

TEST(CallbackGuard, AThrowingLoopEndIsContained)
{
    CallbackGuard guard([] { throw std::runtime_error("cannot end"); });
    EXPECT_NO_THROW(guard.run([] { throw std::runtime_error("body"); }));
    EXPECT_THROW(guard.rethrowIfFailed(), std::runtime_error);
}

} // namespace
} // namespace zkm
