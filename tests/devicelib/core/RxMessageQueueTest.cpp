// The received-message queue both device families keep between their
// receive side and getNextMessage: appending (one at a time and in
// batches), claiming and releasing, the lapping producer, the purge that
// waits for a claim, and the consumer's wait, which ends on entries, on
// its deadline or on a stop. The waits run on the manual clock.
#include "devicelib/core/RxMessageQueue.h"

#include "devicelib/core/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Entry {
    uint32_t id = 0;
};

// A ring of 8 entries, the producer appending 3 at a time when it batches.
using Queue = RxMessageQueue<Entry, 8, 3>;

// The ids of the queued entries, oldest first.
std::vector<uint32_t> queuedIds(Queue& queue)
{
    Queue::Locked locked = queue.lock();
    std::vector<Entry> copied(locked.queued());
    locked.copy(locked.readOffset(), copied.data(), locked.queued());
    std::vector<uint32_t> ids;
    for (const Entry& e : copied) {
        ids.push_back(e.id);
    }
    return ids;
}

void pushIds(Queue& queue, uint32_t from, uint32_t to)
{
    for (uint32_t id = from; id < to; ++id) {
        queue.push(Entry{id});
    }
}

TEST(RxMessageQueue, AllocationEmptiesTheQueueAndFreeingDropsTheRing)
{
    Queue queue;
    EXPECT_FALSE(queue.allocated());
    ASSERT_TRUE(queue.lock().allocate());
    EXPECT_TRUE(queue.allocated());
    EXPECT_NE(queue.entries(), nullptr);
    pushIds(queue, 0, 5);
    queue.pushBatched(Entry{99});

    // A new allocation starts from the start of the ring, the entry held
    // back forgotten.
    ASSERT_TRUE(queue.lock().allocate());
    EXPECT_EQ(queue.lock().queued(), 0u);
    EXPECT_EQ(queue.lock().readOffset(), 0u);
    queue.flush();
    EXPECT_EQ(queue.lock().queued(), 0u);
    queue.push(Entry{7});
    EXPECT_EQ(queue.entries()[0].id, 7u);

    queue.lock().free();
    EXPECT_FALSE(queue.allocated());
    EXPECT_EQ(queue.lock().queued(), 0u);
}

TEST(RxMessageQueue, ClaimedEntriesStayQueuedUntilTheConsumedOnesAreDropped)
{
    Queue queue;
    ASSERT_TRUE(queue.lock().allocate());
    pushIds(queue, 0, 5);
    EXPECT_EQ(queuedIds(queue), (std::vector<uint32_t>{0, 1, 2, 3, 4}));

    {
        Queue::Locked locked = queue.lock();
        locked.claim();
        EXPECT_TRUE(locked.claimed());
    }
    EXPECT_TRUE(queue.claimed());
    // The producer goes on appending while the claim is held.
    pushIds(queue, 5, 7);
    {
        Queue::Locked locked = queue.lock();
        EXPECT_EQ(locked.queued(), 7u);
        locked.skip(3);
        locked.release();
    }
    EXPECT_FALSE(queue.claimed());
    EXPECT_EQ(queuedIds(queue), (std::vector<uint32_t>{3, 4, 5, 6}));
    EXPECT_EQ(queue.lock().readOffset(), 3u);

    // Across the end of the ring the order holds.
    pushIds(queue, 7, 11);
    EXPECT_EQ(queuedIds(queue), (std::vector<uint32_t>{3, 4, 5, 6, 7, 8, 9, 10}));
    {
        Queue::Locked locked = queue.lock();
        locked.skip(6);
        EXPECT_EQ(locked.readOffset(), 1u);
        EXPECT_EQ(locked.at(locked.readOffset()).id, 9u);
        // An index past the end of the ring wraps round.
        EXPECT_EQ(locked.at(Queue::Size + 1).id, 9u);
    }
    EXPECT_EQ(queuedIds(queue), (std::vector<uint32_t>{9, 10}));
}

TEST(RxMessageQueue, BatchedEntriesAppearAFullBatchOrAFlushAtATime)
{
    Queue queue;
    ASSERT_TRUE(queue.lock().allocate());
    queue.pushBatched(Entry{0});
    queue.pushBatched(Entry{1});
    EXPECT_EQ(queue.lock().queued(), 0u);
    queue.pushBatched(Entry{2});
    EXPECT_EQ(queuedIds(queue), (std::vector<uint32_t>{0, 1, 2}));

    queue.pushBatched(Entry{3});
    EXPECT_EQ(queue.lock().queued(), 3u);
    queue.flush();
    EXPECT_EQ(queuedIds(queue), (std::vector<uint32_t>{0, 1, 2, 3}));
    // Nothing held back: a flush appends nothing.
    queue.flush();
    EXPECT_EQ(queue.lock().queued(), 4u);

    // Entries pushed one at a time go between the batches in order.
    queue.pushBatched(Entry{4});
    queue.push(Entry{5});
    queue.flush();
    EXPECT_EQ(queuedIds(queue), (std::vector<uint32_t>{0, 1, 2, 3, 5, 4}));
}

TEST(RxMessageQueue, ALappedConsumerKeepsTheNewestEntriesAndCountsTheLost)
{
    Queue queue;
    ASSERT_TRUE(queue.lock().allocate());
    pushIds(queue, 0, 6);
    // Not lapped: nothing is dropped.
    EXPECT_EQ(queue.lock().skipLapped(), 6u);
    EXPECT_EQ(queue.lock().queued(), 6u);

    // 13 entries in a ring of 8: the 5 oldest were overwritten.
    pushIds(queue, 6, 13);
    {
        Queue::Locked locked = queue.lock();
        EXPECT_EQ(locked.queued(), 13u);
        const uint32_t before = locked.skipLapped();
        EXPECT_EQ(before, 13u);
        EXPECT_EQ(before - locked.queued(), 5u);
        EXPECT_EQ(locked.queued(), Queue::Size);
    }
    EXPECT_EQ(queuedIds(queue), (std::vector<uint32_t>{5, 6, 7, 8, 9, 10, 11, 12}));

    // A lap of more than one turn keeps the newest all the same.
    pushIds(queue, 13, 33);
    {
        Queue::Locked locked = queue.lock();
        EXPECT_EQ(locked.skipLapped(), 28u);
        EXPECT_EQ(locked.queued(), Queue::Size);
    }
    EXPECT_EQ(queuedIds(queue), (std::vector<uint32_t>{25, 26, 27, 28, 29, 30, 31, 32}));
}

TEST(RxMessageQueue, SkippingWhileAnEntryIsStaleStopsAtTheFirstIntactOne)
{
    Queue queue;
    ASSERT_TRUE(queue.lock().allocate());
    pushIds(queue, 0, 6);
    const auto stale = [](const Entry& e) { return e.id < 3 || e.id == 4; };
    EXPECT_EQ(queue.lock().skipWhile(stale), 3u);
    EXPECT_EQ(queuedIds(queue), (std::vector<uint32_t>{3, 4, 5}));
    EXPECT_EQ(queue.lock().skipWhile(stale), 0u);

    queue.lock().purge();
    EXPECT_EQ(queue.lock().queued(), 0u);
    EXPECT_EQ(queue.lock().skipWhile([](const Entry&) { return true; }), 0u);
}

TEST(RxMessageQueue, APurgeWaitsForTheClaimToBeReleased)
{
    ScopedManualClock clock;
    Queue queue;
    ASSERT_TRUE(queue.lock().allocate());
    pushIds(queue, 0, 4);
    queue.lock().claim();

    std::atomic<bool> purged{false};
    std::thread purger([&] {
        Queue::Locked locked = queue.lock();
        locked.waitForRelease(1ms);
        locked.purge();
        purged = true;
    });
    ASSERT_TRUE(clock->waitForBlockedThreads(1));
    // Its slices pass; the claim still holds it.
    clock->advance(5ms);
    ASSERT_TRUE(clock->waitForBlockedThreads(1));
    EXPECT_FALSE(purged);
    EXPECT_EQ(queue.lock().queued(), 4u);

    {
        Queue::Locked locked = queue.lock();
        locked.skip(1);
        locked.release();
    }
    queue.notifyReleased();
    purger.join();
    EXPECT_TRUE(purged);
    EXPECT_EQ(queue.lock().queued(), 0u);
    EXPECT_EQ(queue.lock().readOffset(), 4u);
}

// The consumer's wait, run on a thread of its own.
struct Waiter {
    Waiter(Queue& queue, std::atomic<bool>& stop, Clock::duration d)
        : thread([this, &queue, &stop, d] {
            got = queue.lock().waitForEntries(d, [&stop] { return stop.load(); });
            done = true;
        })
    { }
    std::atomic<bool> got{false};
    std::atomic<bool> done{false};
    std::thread thread;
};

TEST(RxMessageQueue, TheConsumersWaitEndsOnAnEntryOnItsDeadlineOrOnAStop)
{
    ScopedManualClock clock;
    Queue queue;
    ASSERT_TRUE(queue.lock().allocate());
    std::atomic<bool> stop{false};
    const Clock::time_point start = clock->now();

    {
        // An entry pushed ends it at once.
        Waiter waiter(queue, stop, 3ms);
        ASSERT_TRUE(clock->waitForBlockedThreads(1));
        queue.push(Entry{1});
        waiter.thread.join();
        EXPECT_TRUE(waiter.got);
        EXPECT_EQ(clock->now(), start);
    }
    queue.lock().purge();

    {
        // Nothing comes: it ends on its deadline.
        Waiter waiter(queue, stop, 3ms);
        ASSERT_TRUE(clock->waitForBlockedThreads(1));
        clock->advance(2ms);
        ASSERT_TRUE(clock->waitForBlockedThreads(1));
        EXPECT_FALSE(waiter.done);
        clock->advance(1ms);
        waiter.thread.join();
        EXPECT_FALSE(waiter.got);
    }

    {
        // A stop ends a long wait at once, the clock standing still.
        const Clock::time_point before = clock->now();
        Waiter waiter(queue, stop, 1h);
        ASSERT_TRUE(clock->waitForBlockedThreads(1));
        stop = true;
        queue.wakeAll();
        waiter.thread.join();
        EXPECT_FALSE(waiter.got);
        EXPECT_EQ(clock->now(), before);
    }

    {
        // Entries queued before the wait: it does not block, stopped or not.
        queue.push(Entry{2});
        Waiter waiter(queue, stop, 1h);
        waiter.thread.join();
        EXPECT_TRUE(waiter.got);
    }
}

} // namespace
