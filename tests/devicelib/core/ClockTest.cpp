#include "devicelib/core/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

TEST(ManualClock, SleeperWakesOnlyWhenTimeReachesItsDeadline)
{
    ManualClock clock;
    std::atomic<bool> woke{false};
    std::thread t([&] {
        clock.sleepFor(2s);
        woke = true;
    });
    ASSERT_TRUE(clock.waitForBlockedThreads(1));
    clock.advance(1999ms);
    std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(woke);
    clock.advance(1ms);
    t.join();
    EXPECT_TRUE(woke);
    ASSERT_EQ(clock.sleepLog().size(), 1u);
    EXPECT_EQ(clock.sleepLog()[0], Clock::duration(2s));
}

TEST(ManualClock, TimedWaitEndsOnNotificationOrOnDeadline)
{
    ManualClock clock;
    std::mutex m;
    std::condition_variable cv;
    bool flag = false;

    auto notified = std::async(std::launch::async, [&] {
        std::unique_lock<std::mutex> lk(m);
        return clock.waitFor(lk, cv, 10s, [&] { return flag; });
    });
    ASSERT_TRUE(clock.waitForBlockedThreads(1));
    {
        std::lock_guard<std::mutex> g(m);
        flag = true;
    }
    cv.notify_all();
    EXPECT_TRUE(notified.get());
    EXPECT_EQ(clock.now().time_since_epoch(), Clock::duration(0));

    flag = false;
    auto timedOut = std::async(std::launch::async, [&] {
        std::unique_lock<std::mutex> lk(m);
        return clock.waitFor(lk, cv, 200ms, [&] { return flag; });
    });
    ASSERT_TRUE(clock.waitForBlockedThreads(1));
    EXPECT_TRUE(clock.advanceToNextDeadline());
    EXPECT_FALSE(timedOut.get());
    EXPECT_EQ(clock.now().time_since_epoch(), Clock::duration(200ms));
}

// A device deletes the condition variable it waited on as soon as its wait
// has ended (a failed connection deletes the whole device): the clock's
// wake-up must not reach it afterwards.
TEST(ManualClock, AWaiterMayDestroyItsConditionAsSoonAsItsWaitEnds)
{
    ManualClock clock;
    for (int round = 0; round < 50; ++round) {
        std::mutex m;
        auto cv = std::make_unique<std::condition_variable>();
        std::thread waiter([&] {
            {
                std::unique_lock<std::mutex> lk(m);
                EXPECT_FALSE(clock.waitFor(lk, *cv, 1ms, [] { return false; }));
            }
            cv.reset();
        });
        ASSERT_TRUE(clock.waitForBlockedThreads(1));
        clock.advance(1ms);
        waiter.join();
    }
}

// A waiter the clock woke, by its deadline or by a notification through the
// clock, counts as about to run until it has run: however long the
// scheduler leaves it (here: until the test lets go of the waiter's lock),
// the clock is not settled, so a driver does not move the time past a
// window the woken thread still has to act in.
TEST(ManualClock, AWokenWaiterHoldsTheClockUntilItRuns)
{
    for (const bool byDeadline : {false, true}) {
        SCOPED_TRACE(byDeadline ? "woken by its deadline" : "notified through the clock");
        ManualClock clock;
        std::mutex m;
        std::condition_variable cv;
        bool flag = false;
        auto waiter = std::async(std::launch::async, [&] {
            std::unique_lock<std::mutex> lk(m);
            return clock.waitFor(lk, cv, 200ms, [&] { return flag; });
        });
        ASSERT_TRUE(clock.waitForBlockedThreads(1));
        EXPECT_TRUE(clock.settled(1));
        {
            std::lock_guard<std::mutex> g(m);
            if (byDeadline) {
                clock.advance(200ms);
            } else {
                flag = true;
                clock.notifyAll(cv);
            }
            EXPECT_EQ(clock.blockedThreads(), 0u);
            EXPECT_FALSE(clock.settled(0));
        }
        EXPECT_EQ(waiter.get(), !byDeadline);
        EXPECT_TRUE(clock.settled(0));
        EXPECT_FALSE(clock.advanceToNextDeadline());
    }
}

TEST(ManualClock, RunDrivenCompletesLongSequencesAtOnce)
{
    ManualClock clock;
    const auto elapsed = clock.runDriven([&] {
        clock.sleepFor(24s);
        clock.sleepFor(500ms);
        clock.sleepFor(2s);
    });
    EXPECT_EQ(elapsed, Clock::duration(26500ms));
}

TEST(ClockTest, SaturatingAddClampsAtTheLargestTimePoint)
{
    const auto nearMax = Clock::time_point::max() - Clock::duration(5);
    EXPECT_EQ(Clock::saturatingAdd(nearMax, Clock::duration(10)), Clock::time_point::max());
    EXPECT_EQ(Clock::saturatingAdd(Clock::time_point(Clock::duration(1)), Clock::duration(2)),
        Clock::time_point(Clock::duration(3)));
}

TEST(ClockTest, ScopedManualClockReplacesAndRestoresTheDeviceClock)
{
    Clock* before = &deviceClock();
    {
        ScopedManualClock manual;
        EXPECT_EQ(&deviceClock(), &manual.clock());
        manual->advance(3s);
        EXPECT_EQ(deviceClock().now().time_since_epoch(), Clock::duration(3s));
    }
    EXPECT_EQ(&deviceClock(), before);
}

// The connecting thread's waits for the hardware end at once while the board
// reports ready, and last their whole time while it does not; other threads
// are not touched, and the thread's clock comes back afterwards.
TEST(ClockTest, ReadyShortcutSkipsOnlyTheCallingThreadsSleepsWhileTheBoardIsReady)
{
    ScopedManualClock manual;
    std::atomic<bool> ready{true};
    Clock* inScope = nullptr;
    Clock* seenByOther = nullptr;
    Clock* afterScope = nullptr;
    Clock::duration skippedTook{};
    const Clock::duration took = manual->runDriven([&] {
        {
            const ScopedReadyShortcut shortcut([&] { return ready.load(); });
            inScope = &deviceClock();
            const Clock::time_point start = deviceClock().now();
            deviceClock().sleepFor(23s);
            skippedTook = deviceClock().now() - start;
            std::thread([&] { seenByOther = &deviceClock(); }).join();
            // A board that does not report ready gets the whole wait.
            ready = false;
            deviceClock().sleepFor(1s);
        }
        afterScope = &deviceClock();
    });
    EXPECT_NE(inScope, &manual.clock());
    EXPECT_EQ(skippedTook, Clock::duration(0));
    EXPECT_EQ(seenByOther, &manual.clock());
    EXPECT_EQ(afterScope, &manual.clock());
    EXPECT_EQ(took, Clock::duration(1s));
    EXPECT_EQ(manual->sleepLog(), (std::vector<Clock::duration>{1s}));
}
