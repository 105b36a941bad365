// The outgoing side of the FPGA-board devices without threads: the changed
// window of the register image cut into queued messages, the core's
// commands, and the wait for room in a full queue.

#include "devicelib/core/BoolArrayCoder.h"
#include "devicelib/core/Clock.h"
#include "devicelib/fpga/TestModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tavu_test::SentMessage;
using tavu_test::TestModel;

// GoogleTest builds a new fixture, and so a new model, for each test. With no sender thread, a
// message stays queued until a test calls sendQueuedMessages itself, which keeps the counts below
// exact.
class Outgoing : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(model.allocateBuffers(), Success); }

    // The queued messages, oldest first, taken from the queue.
    std::vector<SentMessage> takeQueued()
    {
        // sentMessages keeps what earlier calls sent, so the count from before the sending marks
        // where the newly sent messages begin.
        const std::size_t before = model.sentCount();
        model.sendQueuedMessages();
        const std::vector<SentMessage> all = model.sentMessages();
        return std::vector<SentMessage>(
            all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }

    // Half-open, from up to but not including to, like the changed window itself.
    std::vector<uint16_t> imageWords(uint16_t from, uint16_t to) const
    {
        return std::vector<uint16_t>(model.txWords.begin() + from, model.txWords.begin() + to);
    }

    TestModel model;
};

TEST_F(Outgoing, CommandsWithoutApplyRideOnTheNextQueuedMessage)
{
    const BoolArrayCoder at10({10, 0, 1});
    const BoolArrayCoder at3({3, 4, 1});
    const BoolArrayCoder at7({7, 15, 1});
    // The order 10, 3, 7 makes the window open, then grow downwards, then take a word inside it
    // without shrinking. The words 3 to 10 go out as 2 to 11, because a message begins and ends on
    // an even word.
    at10.encode(1, model.txWords, model.txModifiedStartingWord, model.txModifiedEndingWord);
    at3.encode(1, model.txWords, model.txModifiedStartingWord, model.txModifiedEndingWord);
    at7.encode(1, model.txWords, model.txModifiedStartingWord, model.txModifiedEndingWord);
    model.stackOutgoingMessage(model.txWords, TxMsgTypeCommand);

    const std::vector<SentMessage> sent = takeQueued();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].offsetWord, 2u);
    EXPECT_EQ(sent[0].words, imageWords(2, 12));
    EXPECT_EQ(sent[0].words[3 - 2], 0x0010);
    EXPECT_EQ(sent[0].words[7 - 2], 0x8000);
    EXPECT_EQ(sent[0].type, TxMsgTypeCommand);
    // The window is empty again.
    EXPECT_EQ(model.txModifiedStartingWord, model.txDataWords);
    // An empty window has its start behind the last word and its end at 0, so the next changed
    // word sets both.
    EXPECT_EQ(model.txModifiedEndingWord, 0u);
}

TEST_F(Outgoing, UnchangedImageQueuesNothing)
{
    model.stackOutgoingMessage(model.txWords, TxMsgTypeProtocol);
    EXPECT_EQ(model.queuedCount(), 0u);
}

TEST_F(Outgoing, SendCommandsQueuesTheWholeImage)
{
    // Written past the coders, so the changed window knows nothing of it; only a message of the
    // whole image is sure to carry it.
    model.txWords[5] = 0x1234;
    EXPECT_EQ(model.sendCommands(), Success);
    const std::vector<SentMessage> sent = takeQueued();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].offsetWord, 0u);
    EXPECT_EQ(sent[0].words, model.txWords);
}

TEST_F(Outgoing, ResetsGoThroughTheirCoders)
{
    EXPECT_EQ(model.resetHw(true, true), Success);
    EXPECT_EQ(model.txWords[0] & 1u, 1u);
    // The firmware reset line is active low.
    EXPECT_EQ(model.resetFw(true, false), Success);
    // The second argument is false, so the cleared bit is only in the image and no message is
    // queued for it.
    EXPECT_EQ(model.txWords[0] & 2u, 0u);
    EXPECT_EQ(model.resetFw(false, true), Success);
    EXPECT_EQ(model.txWords[0] & 2u, 2u);

    const std::vector<SentMessage> sent = takeQueued();
    // One message for each of the two calls that apply. The second holds 0x0003 because bit 0 from
    // the hardware reset is still set beside the released firmware line.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].offsetWord, 0u);
    EXPECT_EQ(sent[0].words.size(), 2u);
    EXPECT_EQ(sent[1].words[0], 0x0003);
}

TEST_F(Outgoing, ResetWithoutItsCoderIsNotImplemented)
{
    model.coders.record().deviceResetCoder = nullptr;
    EXPECT_EQ(model.resetHw(true, true), ErrorFeatureNotImplemented);
    EXPECT_EQ(model.queuedCount(), 0u);
}

TEST_F(Outgoing, ShuntConductanceReset)
{
    const uint16_t word = model.layout().shConductanceWord;
    // A marker in channel 2's register shows whether a refused call has touched it.
    model.txWords[word + 2] = 0x7777;
    EXPECT_EQ(model.resetCalibShConductance({}, true), ErrorValueOutOfRange);
    // One bad channel refuses the entire list, although channel 1 is valid.
    EXPECT_EQ(model.resetCalibShConductance({1, 4}, true), ErrorValueOutOfRange);
    EXPECT_EQ(model.txWords[word + 2], 0x7777);
    EXPECT_EQ(model.queuedCount(), 0u);

    EXPECT_EQ(model.resetCalibShConductance({2}, true), Success);
    EXPECT_EQ(model.txWords[word + 2], 0);
    EXPECT_EQ(model.queuedCount(), 1u);

    model.coders.record().calibShConductanceCoders.clear();
    EXPECT_EQ(model.resetCalibShConductance({2}, true), ErrorFeatureNotImplemented);
}

TEST_F(Outgoing, EmptyQueueAnswersADrainRequest)
{
    model.sendCommands();
    model.txQueueDrain.request();
    // The request is answered once the queue has run empty, here after the single message is sent.
    model.sendQueuedMessages();
    EXPECT_FALSE(model.txQueueDrain.txQueueDrainRequested());
}

// With nobody sending, the 257th message waits (re-checking every 100 ms)
// and goes in as soon as a message has been taken. The queue is sent
// without its lock, so the message may go in while the others are sent and
// then go out with them.
TEST_F(Outgoing, TheTwoHundredFiftySeventhMessageWaitsForRoom)
{
    ScopedManualClock clock;
    for (int k = 0; k < 256; ++k) {
        model.sendCommands();
    }
    ASSERT_EQ(model.queuedCount(), 256u);

    std::atomic<bool> queued{false};
    std::thread issuer([&] {
        model.sendCommands();
        queued = true;
    });
    // Waiting for the blocked thread proves that the issuer has reached the full queue before the
    // time is moved.
    ASSERT_TRUE(clock->waitForBlockedThreads(1));
    clock->advance(100ms);
    // The re-check at 100 ms finds the queue still full, so the issuer must block a second time.
    ASSERT_TRUE(clock->waitForBlockedThreads(1));
    EXPECT_FALSE(queued);

    model.sendQueuedMessages();
    // The clock is not advanced again, so the issuer has to be woken by the room made in the
    // queue.
    issuer.join();
    EXPECT_TRUE(queued);
    EXPECT_GE(model.sentCount(), 256u);
    EXPECT_EQ(model.sentCount() + model.queuedCount(), 257u);
}

TEST_F(Outgoing, FullQueueStopsWaitingWhenTheDeviceStops)
{
    ScopedManualClock clock;
    for (int k = 0; k < 256; ++k) {
        model.sendCommands();
    }
    std::thread issuer([&] { model.sendCommands(); });
    ASSERT_TRUE(clock->waitForBlockedThreads(1));
    model.deinitialize();
    // The join returns only if deinitialize ends the wait; the clock stands still and no message
    // is taken from the queue.
    issuer.join();
    EXPECT_EQ(model.sentCount(), 0u);
}

} // namespace
