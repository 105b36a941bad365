// The command lock: it excludes other threads as a mutex does, knows which
// thread holds it, and stops the program with a message, instead of
// deadlocking, when the thread holding it takes it again or a thread
// releases it without holding it.
#include "devicelib/core/CommandMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

TEST(CommandMutex, ExcludesOtherThreadsUntilReleased)
{
    // Each step checks ownership as this thread sees it, so heldByThisThread() has to be false
    // before the lock, true under it and false again after it.
    CommandMutex mutex;
    EXPECT_FALSE(mutex.heldByThisThread());
    std::unique_lock<CommandMutex> held(mutex);
    EXPECT_TRUE(mutex.heldByThisThread());

    // Both flags start at the value that would fail the checks, so a thread that never wrote them
    // cannot pass.
    bool triedWhileHeld = true;
    bool heldThere = true;
    std::thread other([&] {
        // The attempt has to come from a second thread, because on the holding thread try_lock()
        // stops the program instead of answering false.
        triedWhileHeld = mutex.try_lock();
        heldThere = mutex.heldByThisThread();
    });
    other.join();
    EXPECT_FALSE(triedWhileHeld);
    EXPECT_FALSE(heldThere);

    held.unlock();
    EXPECT_FALSE(mutex.heldByThisThread());
    bool triedWhenFree = false;
    std::thread taker([&] {
        triedWhenFree = mutex.try_lock();
        // Release only after a successful take, since unlock() without ownership stops the
        // program.
        if (triedWhenFree) {
            heldThere = mutex.heldByThisThread();
            mutex.unlock();
        }
    });
    taker.join();
    EXPECT_TRUE(triedWhenFree);
    EXPECT_TRUE(heldThere);
    EXPECT_FALSE(mutex.heldByThisThread());
}

TEST(CommandMutex, SerialisesThreadsThatCountUnderIt)
{
    CommandMutex mutex;
    int count = 0;
    const auto work = [&] {
        for (int k = 0; k < 10000; ++k) {
            // The counter is a plain int, so this lock alone keeps the increments apart; two
            // threads of 10000 rounds must give 20000, and a lost update would give less.
            const std::lock_guard<CommandMutex> lock(mutex);
            ++count;
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    EXPECT_EQ(count, 20000);
}

TEST(CommandMutexDeathTest, TakingItAgainOnTheHoldingThreadStopsTheProgram)
{
    // The threadsafe style runs the test binary anew for each death statement, which keeps threads
    // of the parent process out of it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            CommandMutex mutex;
            const std::lock_guard<CommandMutex> outer(mutex);
            const std::lock_guard<CommandMutex> inner(mutex);
        },
        "takes the command lock it already holds");
    EXPECT_DEATH(
        {
            CommandMutex mutex;
            const std::lock_guard<CommandMutex> outer(mutex);
            static_cast<void>(mutex.try_lock());
        },
        "tries the command lock it already holds");
}

TEST(CommandMutexDeathTest, ReleasingItWithoutHoldingItStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            CommandMutex mutex;
            mutex.unlock();
        },
        "releases the command lock it does not hold");
    // The mutex is locked here, but by another thread, so the check has to go by the owner and not
    // by the locked state.
    EXPECT_DEATH(
        {
            CommandMutex mutex;
            const std::lock_guard<CommandMutex> held(mutex);
            std::thread other([&] { mutex.unlock(); });
            other.join();
        },
        "releases the command lock it does not hold");
}

} // namespace
