// The outgoing path of the FPGA-board devices on the queue alone: a changed
// window becomes a message of whole registers, a full queue is emptied by
// the thread that sends or refused once the device stops, the drain answers
// the procedure worker only once the queue is empty, and the resend's hold
// of the command lock gives up on stop.
#include "devicelib/fpga/TavuOutgoingQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Image {
    std::vector<uint16_t> words;
    std::atomic<double> voltage{0.5};
    std::atomic<double> current{0.25};

    TavuOutgoingQueue::Window_t window(uint32_t start, uint32_t end, int32_t type = 0) const
    {
        return {words, start, end, type, voltage, current};
    }
};

uint32_t queuedNum(TavuOutgoingQueue& queue)
{
    const std::lock_guard<std::mutex> lock(queue.mutex());
    return queue.size();
}

TEST(TavuOutgoingQueue, WindowsBecomeMessagesOfWholeRegisters)
{
    TavuOutgoingQueue queue(4);
    ASSERT_TRUE(queue.allocate());
    Image image;
    image.words = {10, 11, 12, 13, 14, 15, 16};
    const std::atomic<bool> stop{false};

    struct Case {
        uint32_t start;
        uint32_t end;
        uint16_t offset;
        std::vector<uint16_t> words;
    };
    // An odd start or end takes the register's other word with it; words
    // past the image's end are sent as 0.
    const Case cases[] = {
        {1, 2, 0, {10, 11}},
        {2, 5, 2, {12, 13, 14, 15}},
        {3, 4, 2, {12, 13}},
        {6, 7, 6, {16, 0}},
        {5, 9, 4, {14, 15, 16, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "window [" << c.start << ", " << c.end << ")");
        image.voltage = c.start * 0.5;
        ASSERT_TRUE(queue.queueWindow(image.window(c.start, c.end, 2), 1ms, stop, nullptr));
        uint32_t idx = 0;
        {
            const std::lock_guard<std::mutex> lock(queue.mutex());
            ASSERT_EQ(queue.size(), 1u);
            idx = queue.takeFront();
            queue.popFront();
        }
        const TavuTxMessage_t& m = queue.at(idx);
        EXPECT_EQ(m.offsetWord, c.offset);
        EXPECT_EQ(m.length, c.words.size());
        EXPECT_EQ(m.words, c.words);
        EXPECT_EQ(m.type, 2);
        EXPECT_EQ(m.voltageResolution, c.start * 0.5);
        EXPECT_EQ(m.currentResolution, 0.25);
    }
}

TEST(TavuOutgoingQueue, FullQueueIsEmptiedBySenderOrRefusedOnStop)
{
    TavuOutgoingQueue queue(2);
    Image image;
    image.words.assign(8, 1);
    std::atomic<bool> stop{false};
    TxQueueDrain drain;

    // Not allocated: nothing is queued, and nothing waits.
    EXPECT_FALSE(queue.queueWindow(image.window(0, 2), 1ms, stop, nullptr));

    ASSERT_TRUE(queue.allocate());
    ASSERT_TRUE(queue.queueWindow(image.window(0, 2), 1ms, stop, nullptr));
    ASSERT_TRUE(queue.queueWindow(image.window(2, 4), 1ms, stop, nullptr));
    ASSERT_EQ(queuedNum(queue), 2u);

    // The sending thread makes room itself, oldest first.
    std::vector<uint16_t> sentOffsets;
    const auto send = [&](uint32_t idx) { sentOffsets.push_back(queue.at(idx).offsetWord); };
    int sendRuns = 0;
    const std::function<void()> sendQueued = [&] {
        ++sendRuns;
        queue.sendAll(send, stop, drain);
    };
    ASSERT_TRUE(queue.queueWindow(image.window(4, 6), 1ms, stop, sendQueued));
    EXPECT_EQ(sendRuns, 1);
    EXPECT_EQ(sentOffsets, (std::vector<uint16_t>{0, 2}));
    EXPECT_EQ(queuedNum(queue), 1u);

    // Once stopped, a full queue takes nothing more and nobody waits.
    ASSERT_TRUE(queue.queueWindow(image.window(6, 8), 1ms, stop, nullptr));
    stop = true;
    EXPECT_FALSE(queue.queueWindow(image.window(0, 2), 1ms, stop, nullptr));
    EXPECT_FALSE(queue.queueWindow(image.window(0, 2), 1ms, stop, sendQueued));
    EXPECT_EQ(queuedNum(queue), 2u);
    // Nor does a stopped queue send.
    EXPECT_FALSE(queue.sendAll(send, stop, drain));
    EXPECT_EQ(sentOffsets.size(), 2u);
}

TEST(TavuOutgoingQueue, DrainIsAnsweredOnlyOnceTheQueueIsEmpty)
{
    TavuOutgoingQueue queue(4);
    ASSERT_TRUE(queue.allocate());
    Image image;
    image.words.assign(4, 0);
    const std::atomic<bool> stop{false};
    TxQueueDrain drain;
    const auto noSend = [](uint32_t) {};

    // Nothing queued and no request: nothing sent, nothing answered.
    EXPECT_FALSE(queue.sendAll(noSend, stop, drain));
    EXPECT_FALSE(drain.txQueueDrainRequested());

    drain.request();
    ASSERT_TRUE(queue.queueWindow(image.window(0, 2), 1ms, stop, nullptr));
    // A message queued while the first is written is sent in the same pass,
    // before the request is answered.
    std::vector<uint32_t> sent;
    bool queuedMeanwhile = false;
    const auto send = [&](uint32_t idx) {
        sent.push_back(idx);
        if (!queuedMeanwhile) {
            queuedMeanwhile = true;
            EXPECT_TRUE(drain.txQueueDrainRequested());
            ASSERT_TRUE(queue.queueWindow(image.window(2, 4), 1ms, stop, nullptr));
        }
    };
    EXPECT_TRUE(queue.sendAll(send, stop, drain));
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(queuedNum(queue), 0u);
    EXPECT_FALSE(drain.txQueueDrainRequested());

    // A request with nothing queued is answered at once.
    drain.request();
    EXPECT_FALSE(queue.sendAll(noSend, stop, drain));
    EXPECT_FALSE(drain.txQueueDrainRequested());
}

TEST(TavuOutgoingQueue, ResendTriesTheLockBetweenSendsAndGivesUpOnStop)
{
    TavuOutgoingQueue queue(4);
    ASSERT_TRUE(queue.allocate());
    Image image;
    image.words.assign(2, 0);
    std::atomic<bool> stop{false};

    // The lock comes free at the third try; each failed try is followed by
    // a send and a wait, which a queued message ends at once.
    ASSERT_TRUE(queue.queueWindow(image.window(0, 2), 1ms, stop, nullptr));
    int tries = 0;
    int sends = 0;
    EXPECT_TRUE(queue.acquireForResend([&] { return ++tries == 3; }, [&] { ++sends; }, 30s, stop));
    EXPECT_EQ(tries, 3);
    EXPECT_EQ(sends, 2);

    // A release of the command lock between two tries ends the wait as
    // well, with nothing queued.
    {
        const std::lock_guard<std::mutex> lock(queue.mutex());
        queue.takeFront();
        queue.popFront();
    }
    tries = 0;
    EXPECT_TRUE(queue.acquireForResend(
        [&] { return ++tries == 2; }, [&] { queue.noteCommandLockReleased(); }, 30s, stop));
    EXPECT_EQ(tries, 2);

    // Stopped: one try, then nothing is sent and the lock is not held.
    stop = true;
    tries = 0;
    sends = 0;
    EXPECT_FALSE(queue.acquireForResend([&] { return ++tries > 5; }, [&] { ++sends; }, 30s, stop));
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(sends, 0);
}

TEST(TavuOutgoingQueue, SentRangesChangeOnlyWithAMessageInOtherRanges)
{
    TavuOutgoingQueue queue(4);
    ASSERT_TRUE(queue.allocate());
    Image image;
    image.words.assign(2, 0);
    const std::atomic<bool> stop{false};
    queue.resetSentRanges(0.5, 0.25);

    struct Step {
        double voltage;
        double current;
        bool changed;
    };
    // The first message in the image's ranges changes nothing; either
    // resolution differing does, once.
    const Step steps[] = {
        {0.5, 0.25, false},
        {0.5, 0.125, true},
        {0.5, 0.125, false},
        {2.0, 0.125, true},
        {0.5, 0.25, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.voltage << " " << step.current);
        image.voltage = step.voltage;
        image.current = step.current;
        ASSERT_TRUE(queue.queueWindow(image.window(0, 2), 1ms, stop, nullptr));
        uint32_t idx = 0;
        {
            const std::lock_guard<std::mutex> lock(queue.mutex());
            idx = queue.takeFront();
            queue.popFront();
        }
        double v = -1.0;
        double i = -1.0;
        EXPECT_EQ(queue.takeSentRanges(idx, v, i), step.changed);
        if (step.changed) {
            EXPECT_EQ(v, step.voltage);
            EXPECT_EQ(i, step.current);
        }
    }
}

} // namespace
