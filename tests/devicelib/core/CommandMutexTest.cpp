// The command lock: a second thread waits for it as for any mutex, the
// holder may take it again once it let it go, and a thread that locks it
// while holding it stops the program with a message instead of waiting
// for itself.
#include "devicelib/core/CommandMutex.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

// Whether another thread gets the lock with try_lock (and lets it go).
bool anotherThreadGetsIt(CommandMutex& mutex)
{
    bool got = false;
    std::thread other([&] {
        got = mutex.try_lock();
        if (got) {
            mutex.unlock();
        }
    });
    other.join();
    return got;
}

TEST(CommandMutex, ExcludesOtherThreadsUntilItsHolderLetsItGo)
{
    CommandMutex mutex;
    {
        const std::lock_guard<CommandMutex> lock(mutex);
        EXPECT_FALSE(anotherThreadGetsIt(mutex));
    }
    EXPECT_TRUE(anotherThreadGetsIt(mutex));
    // The holder of a moment ago takes it again, with lock and try_lock.
    {
        const std::lock_guard<CommandMutex> lock(mutex);
        EXPECT_FALSE(anotherThreadGetsIt(mutex));
    }
    ASSERT_TRUE(mutex.try_lock());
    EXPECT_FALSE(anotherThreadGetsIt(mutex));
    mutex.unlock();
    // A lock that another thread held and let go is free for this one.
    std::thread([&] { const std::lock_guard<CommandMutex> lock(mutex); }).join();
    std::unique_lock<CommandMutex> lock(mutex);
    EXPECT_TRUE(lock.owns_lock());
}

TEST(CommandMutexDeathTest, ALockByItsHolderStopsTheProgramWithAMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CommandMutex mutex;
    EXPECT_DEATH(
        {
            const std::lock_guard<CommandMutex> lock(mutex);
            mutex.lock();
        },
        "CommandMutex: a thread locked the command lock that it holds already");
    EXPECT_DEATH(
        {
            const std::lock_guard<CommandMutex> lock(mutex);
            static_cast<void>(mutex.try_lock());
        },
        "holds already");
}

} // namespace
