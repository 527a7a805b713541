// The dispatch queue: posting order, wake-ups, the take-all, and posting from other threads.
#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "window/dispatch_queue.hpp"

namespace zkm
{
namespace
{

// Actions go in through post, which calls the wake-up given to the constructor, and run when
// runPending is called, on the calling thread. The tests count wake-ups and record what ran, first
// on one thread, then with several posting at once. Closing the queue ends both running and
// waking.
TEST(DispatchQueue, RunsTheTakenActionsInPostingOrderAndWakesOncePerPost)
{
    int wakes = 0;
    DispatchQueue queue([&] { ++wakes; });
    std::vector<std::string> ran;
    queue.post([&] { ran.push_back("a"); });
    queue.post([&] { ran.push_back("b"); });
    queue.post([&] { ran.push_back("c"); });
    EXPECT_EQ(wakes, 3);
    EXPECT_TRUE(ran.empty()); // nothing runs until the UI thread takes the queue
    queue.runPending();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
    queue.runPending();
    EXPECT_EQ(ran.size(), 3u); // taken means gone
}

TEST(DispatchQueue, AnActionPostedByAnActionWaitsForTheNextWakeUp)
{
    DispatchQueue queue([] {});
    std::vector<std::string> ran;
    queue.post([&] {
        ran.push_back("first");
        // This lands in the queue after runPending has taken its batch, so an action that keeps
        // posting cannot hold the UI thread in one call.
        queue.post([&] { ran.push_back("later"); });
    });
    queue.post([&] { ran.push_back("second"); });
    queue.runPending();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    queue.runPending();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "later"}));
}

TEST(DispatchQueue, OnceClosedItDropsWhatIsQueuedAndEveryLaterPostWithoutWakingAnyone)
{
    int wakes = 0;
    DispatchQueue queue([&] { ++wakes; });
    std::vector<std::string> ran;
    queue.post([&] { ran.push_back("queued"); });
    queue.close();
    queue.post([&] { ran.push_back("late"); });
    queue.runPending();
    EXPECT_TRUE(ran.empty());
    // The one wake-up belongs to the post made before close.
    EXPECT_EQ(wakes, 1);
}

TEST(DispatchQueue, NeitherTheWakeUpNorTheActionsRunUnderTheLock)
{
    // The wake-up reaches the queue through this pointer, which has to be set before the first
    // post calls it.
    DispatchQueue* self = nullptr;
    bool wakeFoundLockFree = false;
    DispatchQueue queue([&] {
        wakeFoundLockFree = self->mutex().try_lock();
        if (wakeFoundLockFree)
            self->mutex().unlock();
    });
    self = &queue;
    bool actionFoundLockFree = false;
    queue.post([&] {
        actionFoundLockFree = queue.mutex().try_lock();
        if (actionFoundLockFree)
            queue.mutex().unlock();
    });
    queue.runPending();
    EXPECT_TRUE(wakeFoundLockFree);
    EXPECT_TRUE(actionFoundLockFree);
}

TEST(DispatchQueue, PostsFromOtherThreadsAllRunOnTheTakingThreadInEachThreadsOrder)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::atomic<int> wakes = 0;
    DispatchQueue queue([&] { ++wakes; });
    std::vector<std::vector<int>> seen(kThreads);
    std::thread::id uiThread = std::this_thread::get_id();
    // Neither this flag nor seen needs a lock, as the actions that write them run inside
    // runPending on this thread.
    bool allOnUiThread = true;

    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                queue.post([&, t, i] {
                    allOnUiThread = allOnUiThread && std::this_thread::get_id() == uiThread;
                    seen[t].push_back(i);
                });
        });
    // The UI thread keeps taking while the others post.
    std::atomic<bool> done = false;
    // Joining on a separate thread leaves this one free to take actions while the posters are
    // still running.
    std::thread joiner([&] {
        for (auto& poster : posters)
            poster.join();
        done = true;
    });
    while (!done)
        queue.runPending();
    joiner.join();
    // Posts made between the loop's last take and done becoming true are still queued, so one more
    // take is needed.
    queue.runPending();

    // Each post wakes, even when the queue already holds actions: 4 threads times 500 posts give
    // 2000.
    EXPECT_EQ(wakes, kThreads * kPerThread);
    EXPECT_TRUE(allOnUiThread);
    for (int t = 0; t < kThreads; ++t)
    {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kPerThread));
        for (int i = 0; i < kPerThread; ++i)
            EXPECT_EQ(seen[t][i], i);
    }
}

} // namespace
} // namespace zkm
