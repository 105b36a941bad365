// The outgoing queue: messages leave in the order they were queued, a full
// queue holds its producer until the sending side has sent one, and a stop
// ends every wait, whether it waits for room or for a message.
#include "devicelib/core/OutgoingQueue.h"
#include "devicelib/core/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct TestMessage_t {
    uint32_t value = 0;
};

using TestQueue = OutgoingQueue<TestMessage_t>;

// Queues value at the back; the queue must have room.
void pushValue(TestQueue& queue, uint32_t value)
{
    const std::lock_guard<std::mutex> lock(queue.mutex());
    queue.back().value = value;
    queue.push();
}

// Sends the oldest message: takes it, reads it without the lock, pops it.
uint32_t sendOldest(TestQueue& queue)
{
    uint32_t idx = 0;
    {
        const std::lock_guard<std::mutex> lock(queue.mutex());
        idx = queue.takeFront();
    }
    const uint32_t value = queue.at(idx).value;
    {
        const std::lock_guard<std::mutex> lock(queue.mutex());
        queue.popFront();
    }
    queue.notifyRoom();
    return value;
}

uint32_t queuedNum(TestQueue& queue)
{
    const std::lock_guard<std::mutex> lock(queue.mutex());
    return queue.size();
}

// The producer side as a device uses it: waits in slices of the device
// clock until there is room or stop is set, then queues value. Answers
// whether it queued.
bool pushWhenRoom(TestQueue& queue, uint32_t value, const std::atomic<bool>& stop)
{
    TestQueue::Lock lock(queue.mutex());
    const auto roomOrStop = [&] { return !queue.full() || stop; };
    while (!roomOrStop()) {
        queue.waitForRoom(lock, 100ms, roomOrStop);
    }
    if (queue.full()) {
        return false;
    }
    queue.back().value = value;
    queue.push();
    lock.unlock();
    queue.notifyQueued();
    return true;
}

TEST(OutgoingQueue, MessagesLeaveInQueuedOrderAcrossTheRingsEnd)
{
    TestQueue queue(4);
    ASSERT_TRUE(queue.allocate());
    std::vector<uint32_t> sent;
    pushValue(queue, 1);
    pushValue(queue, 2);
    pushValue(queue, 3);
    sent.push_back(sendOldest(queue));
    sent.push_back(sendOldest(queue));
    // Three more run over the ring's end; the queue is then full.
    pushValue(queue, 4);
    pushValue(queue, 5);
    pushValue(queue, 6);
    {
        const std::lock_guard<std::mutex> lock(queue.mutex());
        EXPECT_EQ(queue.size(), 4u);
        EXPECT_TRUE(queue.full());
    }
    while (queuedNum(queue) > 0) {
        sent.push_back(sendOldest(queue));
    }
    EXPECT_EQ(sent, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
}

TEST(OutgoingQueue, ATakenMessageKeepsItsRecordUntilItIsPopped)
{
    TestQueue queue(2);
    ASSERT_TRUE(queue.allocate());
    pushValue(queue, 7);
    uint32_t taken = 0;
    {
        const std::lock_guard<std::mutex> lock(queue.mutex());
        taken = queue.takeFront();
    }
    pushValue(queue, 8);
    // Taken and not popped, the first message still fills its record: the
    // queue is full and no producer writes over it.
    {
        const std::lock_guard<std::mutex> lock(queue.mutex());
        EXPECT_TRUE(queue.full());
    }
    EXPECT_EQ(queue.at(taken).value, 7u);
    {
        const std::lock_guard<std::mutex> lock(queue.mutex());
        queue.popFront();
        EXPECT_FALSE(queue.full());
        EXPECT_EQ(queue.backIndex(), taken);
    }
}

TEST(OutgoingQueue, AllocatingEmptiesTheQueueAndReleasingFreesIt)
{
    TestQueue queue(4);
    {
        const std::lock_guard<std::mutex> lock(queue.mutex());
        EXPECT_FALSE(queue.allocated());
    }
    ASSERT_TRUE(queue.allocate());
    pushValue(queue, 1);
    pushValue(queue, 2);
    queue.release();
    {
        const std::lock_guard<std::mutex> lock(queue.mutex());
        EXPECT_FALSE(queue.allocated());
        EXPECT_EQ(queue.size(), 0u);
    }
    ASSERT_TRUE(queue.allocate());
    pushValue(queue, 3);
    EXPECT_EQ(sendOldest(queue), 3u);
}

TEST(OutgoingQueue, AFullQueueHoldsItsProducerUntilAMessageIsSent)
{
    ScopedManualClock clock;
    TestQueue queue(2);
    ASSERT_TRUE(queue.allocate());
    pushValue(queue, 1);
    pushValue(queue, 2);
    const std::atomic<bool> stop{false};
    std::atomic<bool> queued{false};
    std::thread producer([&] { queued = pushWhenRoom(queue, 3, stop); });
    // The time does not move: only the sent message can end the wait.
    ASSERT_TRUE(clock->waitForBlockedThreads(1));
    EXPECT_FALSE(queued);
    EXPECT_EQ(queuedNum(queue), 2u);

    EXPECT_EQ(sendOldest(queue), 1u);
    producer.join();
    EXPECT_TRUE(queued);
    EXPECT_EQ(sendOldest(queue), 2u);
    EXPECT_EQ(sendOldest(queue), 3u);
}

TEST(OutgoingQueue, AQueuedMessageWakesTheSendingSide)
{
    ScopedManualClock clock;
    TestQueue queue(4);
    ASSERT_TRUE(queue.allocate());
    std::atomic<bool> woken{false};
    std::thread sender([&] {
        TestQueue::Lock lock(queue.mutex());
        woken = queue.waitForMessages(lock, 1h, [&] { return queue.size() > 0; });
    });
    ASSERT_TRUE(clock->waitForBlockedThreads(1));
    EXPECT_FALSE(woken);
    const std::atomic<bool> stop{false};
    EXPECT_TRUE(pushWhenRoom(queue, 5, stop));
    sender.join();
    EXPECT_TRUE(woken);
}

TEST(OutgoingQueue, AStopEndsTheWaitsForRoomAndForMessages)
{
    ScopedManualClock clock;
    TestQueue full(1);
    TestQueue empty(1);
    ASSERT_TRUE(full.allocate());
    ASSERT_TRUE(empty.allocate());
    pushValue(full, 1);
    std::atomic<bool> stop{false};
    std::atomic<bool> queued{true};
    std::atomic<bool> untimedQueued{true};
    std::atomic<bool> gotMessage{true};
    std::thread producer([&] { queued = pushWhenRoom(full, 2, stop); });
    std::thread sender([&] {
        TestQueue::Lock lock(empty.mutex());
        gotMessage = empty.waitForMessages(lock, 1h, [&] { return empty.size() > 0 || stop; })
            && empty.size() > 0;
    });
    ASSERT_TRUE(clock->waitForBlockedThreads(2));
    // A wait for room without time limit, off the clock.
    std::thread untimed([&] {
        TestQueue::Lock lock(full.mutex());
        full.waitForRoom(lock, [&] { return !full.full() || stop; });
        untimedQueued = !full.full();
    });

    stop = true;
    full.wakeAll();
    empty.wakeAll();
    producer.join();
    sender.join();
    untimed.join();
    EXPECT_FALSE(queued);
    EXPECT_FALSE(untimedQueued);
    EXPECT_FALSE(gotMessage);
    EXPECT_EQ(queuedNum(full), 1u);
}

} // namespace
