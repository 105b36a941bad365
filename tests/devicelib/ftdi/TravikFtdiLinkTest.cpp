// The FTDI transport end to end against the simulated amplifier, on the
// manual clock: opening and closing the chip channels, acknowledged
// commands with their time-outs and retries, data frames, the stop of a
// connection, the full transmit queue, two senders at once, and every fault
// the amplifier can inject.

#include "devicelib/ftdi/TestFtdiAmplifier.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using sim::SimulatedFtdiAmplifier;
using tavu_test::FtdiLinkFixture;
using tavu_test::TestFtdiModel;

class TravikFtdiLink : public FtdiLinkFixture {
protected:
    std::size_t framesOf(uint16_t opcode) const { return amplifier->receivedFrames(opcode).size(); }
    // Lets late answers of an earlier command arrive before the next one.
    void settle() { driveFor(500ms); }
    void driveFor(Clock::duration d)
    {
        const Clock::time_point end = clock->now() + d;
        ASSERT_TRUE(driveUntil([&] { return clock->now() >= end; }));
    }
};

TEST_F(TravikFtdiLink, OpeningConfiguresTheChannelsAndClosingReleasesThem)
{
    ASSERT_EQ(device->openConnection(""), Success);
    EXPECT_TRUE(chip->isChannelOpen('B'));
    EXPECT_FALSE(chip->isChannelOpen('A'));
    EXPECT_EQ(chip->latencyTimer('B'), 2);
    EXPECT_EQ(chip->inTransferSize('B'), 4096u);
    EXPECT_EQ(chip->outTransferSize('B'), 4096u);
    EXPECT_EQ(chip->purgeCount('B'), 1u);
    // One channel letter: one handle for both directions.
    EXPECT_EQ(device->txFtdiHandle, device->rxFtdiHandle);
    EXPECT_EQ(device->closeConnection(), Success);
    EXPECT_FALSE(chip->isChannelOpen('B'));
    EXPECT_EQ(device->rxFtdiHandle, nullptr);
    EXPECT_EQ(device->closeConnection(), Success);

    // Two letters: two channels, two handles; a close that fails keeps them.
    device->txChannel = 'A';
    ASSERT_EQ(device->openConnection(""), Success);
    EXPECT_TRUE(chip->isChannelOpen('A'));
    EXPECT_TRUE(chip->isChannelOpen('B'));
    EXPECT_NE(device->txFtdiHandle, device->rxFtdiHandle);
    chip->setCloseFails(true);
    EXPECT_EQ(device->closeConnection(), ErrorDeviceDisconnectionFailed);
    EXPECT_NE(device->rxFtdiHandle, nullptr);
    EXPECT_EQ(device->disconnect(), ErrorDeviceDisconnectionFailed);
    chip->setCloseFails(false);
    EXPECT_EQ(device->disconnect(), Success);
    EXPECT_FALSE(chip->isChannelOpen('A'));
    EXPECT_FALSE(chip->isChannelOpen('B'));
}

TEST_F(TravikFtdiLink, AChannelThatFailsToOpenLeavesNothingOpen)
{
    chip->setOpenFails(true);
    EXPECT_EQ(device->openConnection(""), ErrorDeviceConnectionFailed);
    chip->setOpenFails(false);

    chip->setConfigurationFails(true);
    EXPECT_EQ(device->openConnection(""), ErrorFtdiConfigurationFailed);
    EXPECT_FALSE(chip->isChannelOpen('B'));
    chip->setConfigurationFails(false);

    // Another program holds the transmit channel.
    FtHandle other = nullptr;
    ASSERT_EQ(FT_OpenEx("FTTEST01A", FtOpenBySerialNumber, &other), FtOk);
    device->txChannel = 'A';
    EXPECT_EQ(device->openConnection(""), ErrorDeviceConnectionFailed);
    EXPECT_FALSE(chip->isChannelOpen('B'));
    EXPECT_EQ(FT_Close(other), FtOk);
    EXPECT_EQ(device->openConnection(""), Success);
}

TEST_F(TravikFtdiLink, PausingReleasesTheChannelsAndResumingOpensThemAgain)
{
    ASSERT_EQ(connect(), Success);
    {
        // The loops wait on the link while it is released.
        const std::lock_guard<std::mutex> lock(device->connectionMutex);
        EXPECT_EQ(device->pauseConnection(true), Success);
        EXPECT_FALSE(chip->isChannelOpen('B'));
        EXPECT_NE(device->rxFtdiHandle, nullptr);
        EXPECT_EQ(device->pauseConnection(false), Success);
        EXPECT_TRUE(chip->isChannelOpen('B'));
        EXPECT_EQ(device->txFtdiHandle, device->rxFtdiHandle);
    }
    EXPECT_EQ(send(TravikOpSelectChannel, {1}), Success);
    EXPECT_EQ(framesOf(TravikOpSelectChannel), 1u);
}

TEST_F(TravikFtdiLink, AcknowledgedCommandsWaitTwoHundredMillisecondsFiveTimes)
{
    ASSERT_EQ(connect(), Success);
    struct Case {
        const char* name;
        int droppedAcks;
        Clock::duration ackDelay;
        ErrorCodes_t result;
        std::size_t frames;
        Clock::duration atLeast;
        Clock::duration below;
    };
    const Case cases[] = {
        {"acknowledged at 150 ms", 0, 150ms, Success, 1, 150ms, 200ms},
        {"never acknowledged", -1, 0ms, ErrorSendMessageFailed, 5, 1000ms, 1050ms},
        {"first acknowledgement dropped", 1, 0ms, Success, 2, 200ms, 250ms},
        // The late answer to the first try ends the second try's wait.
        {"acknowledged at 250 ms", 0, 250ms, Success, 2, 250ms, 300ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        amplifier->dropAcks(c.droppedAcks);
        amplifier->setAckDelay(c.ackDelay);
        const std::size_t before = framesOf(TravikOpRegisters);
        Clock::duration took{};
        EXPECT_EQ(send(TravikOpRegisters, {16, 0}, &took), c.result);
        EXPECT_EQ(framesOf(TravikOpRegisters) - before, c.frames);
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, c.below);
        EXPECT_EQ(device->waitingAcksNum(), 0);
        amplifier->dropAcks(0);
        amplifier->setAckDelay(0ms);
        settle();
    }

    // An opcode that needs no acknowledgement goes out once, at once.
    Clock::duration took{};
    EXPECT_EQ(send(TravikOpFwReset, {}, &took), Success);
    EXPECT_EQ(took, 0ms);
    ASSERT_TRUE(driveUntil([&] { return device->queuedMessages() == 1; }));
    EXPECT_EQ(device->rxQueue.records()[0].msgTypeId, TravikRxFwResetAnswer);
    EXPECT_EQ(framesOf(TravikOpFwReset), 1u);
}

TEST_F(TravikFtdiLink, PingsAreAnsweredBothWays)
{
    ASSERT_EQ(connect(), Success);
    ErrorCodes_t result = ErrorUnknown;
    drive([&] { result = device->ping(); });
    EXPECT_EQ(result, Success);
    EXPECT_EQ(framesOf(TravikOpPing), 1u);

    const uint16_t id = amplifier->sendPing();
    ASSERT_TRUE(driveUntil([&] { return framesOf(TravikOpAck) == 1; }));
    EXPECT_EQ(amplifier->receivedFrames(TravikOpAck)[0].payload, std::vector<uint16_t>{id});

    amplifier->dropAcks(-1);
    drive([&] { result = device->ping(); });
    EXPECT_EQ(result, ErrorDevicePingFailed);
}

TEST_F(TravikFtdiLink, DataFramesArriveAtTheSelectedRateWithTheHoldingVoltages)
{
    ASSERT_EQ(connect(), Success);
    // 100 mV on channel 0, -50 mV on channel 1 (1 mV per holding code, low
    // half first; readings of 0.0625 mV per code).
    ASSERT_EQ(send(TravikOpRegisters, {2, 100, 3, 0, 10, static_cast<uint16_t>(-50), 11, 0xFFFF}),
        Success);
    EXPECT_EQ(amplifier->registers().at(10), static_cast<uint16_t>(-50));
    const Clock::time_point start = clock->now();
    ASSERT_EQ(send(TravikOpSamplingRate, {1}), Success);
    EXPECT_EQ(amplifier->samplingRateHz(), 5000.0);

    // 29 samples of two channels per frame: 34 frames take 197.2 ms.
    ASSERT_TRUE(driveUntil([&] { return device->queuedMessages() >= 34; }));
    EXPECT_GE(clock->now() - start, 197ms);
    for (uint32_t i = 0; i < 34; ++i) {
        SCOPED_TRACE(i);
        const RxMsgRecord& r = device->rxQueue.records()[i];
        ASSERT_EQ(r.msgTypeId, TravikRxData);
        ASSERT_EQ(r.dataLen, 118u);
        const std::vector<uint16_t> words = device->queuedWords(i);
        // The index of the frame's first sample, low word first.
        EXPECT_EQ(words[0] | (words[1] << 16), i * 29);
        for (uint32_t s = 0; s < 29; ++s) {
            EXPECT_NEAR(words[2 + 4 * s], 0x8000 + 1600, 8);
            EXPECT_NEAR(words[2 + 4 * s + 2], 0x8000 - 800, 8);
        }
    }
}

TEST_F(TravikFtdiLink, DamagedSplitShortOrFailedTransfersStillGetTheCommandThrough)
{
    ASSERT_EQ(connect(), Success);
    using Fault = SimulatedFtdiAmplifier::CrcFault;
    struct Case {
        const char* name;
        std::function<void()> inject;
        std::size_t frames;
    };
    const Case cases[] = {
        // A lost or damaged acknowledgement: the time-out sends again.
        {"damaged header CRC of the acknowledgement",
            [&] { amplifier->corruptNextFrames(Fault::Header, 1, TravikRxAck); }, 2},
        {"damaged payload CRC of the acknowledgement",
            [&] { amplifier->corruptNextFrames(Fault::Payload, 1, TravikRxAck); }, 2},
        {"frames split across reads", [&] { amplifier->setMaxBytesPerRead(3); }, 1},
        // The rest of the frame is dropped and the frame is written whole
        // again.
        {"a short write", [&] { amplifier->shortenWrites(1, 5); }, 1},
        {"two failed writes", [&] { amplifier->failWrites(2); }, 1},
        // The message is dropped after three attempts; the time-out sends
        // it again.
        {"three failed writes", [&] { amplifier->failWrites(3); }, 1},
        {"failed status calls", [&] { amplifier->failQueueStatus(20); }, 1},
        {"failed reads", [&] { amplifier->failReads(20); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.inject();
        const std::size_t before = framesOf(TravikOpRegisters);
        const std::size_t purges = chip->purgeCount('B');
        EXPECT_EQ(send(TravikOpRegisters, {16, 0}), Success);
        EXPECT_EQ(framesOf(TravikOpRegisters) - before, c.frames);
        if (std::string(c.name) == "a short write") {
            EXPECT_EQ(chip->purgeCount('B'), purges + 1);
        }
        amplifier->setMaxBytesPerRead(0);
        settle();
    }
    EXPECT_EQ(device->receiveLoopState(), 2);
}

TEST_F(TravikFtdiLink, AChipThatStopsAnsweringEndsTheReceiveLoopWithoutSpinning)
{
    for (bool pulledOut : {false, true}) {
        SCOPED_TRACE(pulledOut ? "pulled out" : "status calls fail");
        TearDown();
        SetUp();
        ASSERT_EQ(connect(), Success);
        ASSERT_TRUE(driveUntil([&] { return device->receiveLoopState() == 2; }));
        const std::size_t callsBefore = amplifier->queueStatusCalls();
        const Clock::time_point t0 = clock->now();
        if (pulledOut) {
            sim::SimulatedDeviceRegistry::global().detach(Serial);
        } else {
            amplifier->failQueueStatus(-1);
        }
        ASSERT_TRUE(driveUntil([&] { return device->receiveLoopState() == 0; }));
        // A pause after every failed call: about a second for the run.
        EXPECT_GE(clock->now() - t0, (TestFtdiModel::RxFailuresLimit - 1) * 2ms);
        if (!pulledOut) {
            EXPECT_LE(
                amplifier->queueStatusCalls() - callsBefore, TestFtdiModel::RxFailuresLimit + 2);
        }
        // Nothing answers any more.
        EXPECT_EQ(send(TravikOpRegisters, {16, 0}), ErrorSendMessageFailed);
    }
}

TEST_F(TravikFtdiLink, AStopWhileACommandWaitsKeepsBothLoopsRunningUntilItEnds)
{
    ASSERT_EQ(connect(), Success);
    amplifier->dropAcks(2);
    ErrorCodes_t result = ErrorUnknown;
    drive([&] {
        std::thread sender([&] { result = device->sendCommand(TravikOpRegisters, {16, 0}, 2); });
        // The first two tries go unanswered: while either is out, the command
        // waits. The clock moves on while this thread polls, so the second
        // try may already be out when it looks.
        ASSERT_TRUE(tavu_test::eventually([&] {
            const std::size_t tries = framesOf(TravikOpRegisters);
            return tries == 1 || tries == 2;
        }));
        // Joins the loops, which end only once the command has its answer.
        device->deinitialize();
        sender.join();
    });
    EXPECT_EQ(result, Success);
    EXPECT_EQ(framesOf(TravikOpRegisters), 3u);
    EXPECT_EQ(device->receiveLoopState(), 0);
    EXPECT_FALSE(device->threadsStarted);
}

TEST_F(TravikFtdiLink, AFullQueueBlocksTheSenderAndRecordsAndIdsWrapAround)
{
    ASSERT_EQ(device->openConnection(""), Success);
    ASSERT_EQ(device->allocateBuffers(), Success);
    device->setNextTxMsgId(65535);
    const uint32_t queueSize = TestFtdiModel::TxMsgBufferSize;
    for (uint16_t i = 0; i < queueSize; ++i) {
        ASSERT_EQ(device->sendCommand(TravikOpRepetitiveTriggers, {i}, 1), Success);
    }
    EXPECT_EQ(device->stackedMessages(), queueSize);

    std::atomic<bool> sent{false};
    std::thread sender([&] {
        device->sendCommand(TravikOpRepetitiveTriggers, {static_cast<uint16_t>(queueSize)}, 1);
        sent = true;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(sent);

    device->stopConnectionFlag = false;
    device->startWorkerThreads();
    ASSERT_TRUE(
        driveUntil([&] { return sent && framesOf(TravikOpRepetitiveTriggers) == queueSize + 1; }));
    sender.join();

    const std::vector<SimulatedFtdiAmplifier::ReceivedFrame> frames
        = amplifier->receivedFrames(TravikOpRepetitiveTriggers);
    for (uint32_t i = 0; i <= queueSize; ++i) {
        ASSERT_EQ(frames[i].payload, std::vector<uint16_t>{static_cast<uint16_t>(i)});
        ASSERT_EQ(frames[i].msgId, static_cast<uint16_t>(65535 + i));
    }
    EXPECT_EQ(frames[1].msgId, 0);
    // The message after a full queue took record 0 again.
    EXPECT_EQ(device->nextTxRecord(), 1u);
    EXPECT_EQ(device->txQueue.at(0).msgId, queueSize - 1);
}

// A message stacked into a full queue while the device stops is dropped:
// the transmit loop ends with the stop and nothing empties the queue any
// more, so a wait without limit (what the queue does otherwise) would keep
// the stacking thread forever, the receive loop among them (it stacks its
// acknowledgements), and with it the disconnection that joins it.
TEST_F(TravikFtdiLink, AMessageStackedIntoAFullQueueDuringAStopIsDropped)
{
    ASSERT_EQ(device->openConnection(""), Success);
    ASSERT_EQ(device->allocateBuffers(), Success);
    const uint32_t queueSize = TestFtdiModel::TxMsgBufferSize;
    for (uint16_t i = 0; i < queueSize; ++i) {
        ASSERT_EQ(device->sendCommand(TravikOpRepetitiveTriggers, {i}, 1), Success);
    }
    std::atomic<bool> returned{false};
    std::thread sender([&] {
        device->sendCommand(TravikOpRepetitiveTriggers, {0xFFFF}, 1);
        returned = true;
    });
    device->joinWorkerThreads();
    const bool dropped = tavu_test::eventually([&] { return returned.load(); });
    if (!dropped) {
        // Let it through, so that the test ends.
        device->stopConnectionFlag = false;
        device->startWorkerThreads();
    }
    sender.join();
    EXPECT_TRUE(dropped);
    EXPECT_EQ(device->stackedMessages(), queueSize);
}

TEST_F(TravikFtdiLink, TwoThreadsSendingAtOnceEachGetTheirOwnAcknowledgement)
{
    ASSERT_EQ(connect(), Success);
    amplifier->setAckDelay(100ms);
    ErrorCodes_t first = ErrorUnknown;
    ErrorCodes_t second = ErrorUnknown;
    const Clock::duration took = drive([&] {
        std::thread a([&] { first = device->sendCommand(TravikOpRegisters, {16, 1}, 2); });
        std::thread b([&] { second = device->sendCommand(TravikOpSelectChannel, {1}, 1); });
        a.join();
        b.join();
    });
    EXPECT_EQ(first, Success);
    EXPECT_EQ(second, Success);
    // No try was repeated: each waited for its own answer, one after the
    // other.
    EXPECT_EQ(framesOf(TravikOpRegisters), 1u);
    EXPECT_EQ(framesOf(TravikOpSelectChannel), 1u);
    EXPECT_GE(took, 200ms);
}

TEST_F(TravikFtdiLink, ASplitPayloadAnswersTheFirstFailingPiece)
{
    ASSERT_EQ(connect(), Success);
    // 27 words go out as 26 and 1; every try of the first piece goes
    // unanswered, the second piece is acknowledged.
    amplifier->dropAcks(5);
    const std::vector<uint16_t> image(27, 0x00FF);
    Clock::duration took{};
    EXPECT_EQ(send(TravikOpSwitchWords, image, &took), ErrorSendMessageFailed);
    const std::vector<SimulatedFtdiAmplifier::ReceivedFrame> frames
        = amplifier->receivedFrames(TravikOpSwitchWords);
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(frames[0].payload.size(), 26u);
    EXPECT_EQ(frames[5].payload.size(), 1u);
    EXPECT_GE(took, 1000ms);
}

TEST_F(TravikFtdiLink, TheReceiveLoopAnswersPingsWhileACommandWaits)
{
    ASSERT_EQ(connect(), Success);
    // The command's tries go unanswered until the ping has been answered.
    amplifier->dropAcks(-1);
    std::atomic<ErrorCodes_t> result{ErrorUnknown};
    uint16_t pingId = 0;
    drive([&] {
        std::thread sender([&] { result = device->sendCommand(TravikOpSelectChannel, {0}, 1); });
        ASSERT_TRUE(tavu_test::eventually([&] { return framesOf(TravikOpSelectChannel) == 1; }));
        pingId = amplifier->sendPing();
        // Answered within the command's wait, without its lock.
        ASSERT_TRUE(tavu_test::eventually([&] { return framesOf(TravikOpAck) == 1; }));
        EXPECT_EQ(result, ErrorUnknown);
        amplifier->dropAcks(0);
        sender.join();
    });
    EXPECT_EQ(result, Success);
    EXPECT_EQ(amplifier->receivedFrames(TravikOpAck)[0].payload, std::vector<uint16_t>{pingId});
}

TEST_F(TravikFtdiLink, TheTransmitLoopClearsADrainRequestWhenTheQueueIsEmpty)
{
    ASSERT_EQ(connect(), Success);
    device->txQueueDrain.request();
    EXPECT_TRUE(driveUntil([&] { return !device->txQueueDrain.txQueueDrainRequested(); }));
}

} // namespace
