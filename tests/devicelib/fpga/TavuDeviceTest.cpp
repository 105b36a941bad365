// The FPGA-board device core with its threads running on the fake
// transport: connecting and disconnecting, the received type filter, the
// feature queries, the sending loop, and a data stream from the board to
// getNextMessage.

#include "devicelib/core/Clock.h"
#include "devicelib/core/MsgTypeId.h"
#include "devicelib/fpga/FrameBytes.h"
#include "devicelib/fpga/TestModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tavu_test::Bytes;
using tavu_test::concat;
using tavu_test::eventually;
using tavu_test::frameBytes;
using tavu_test::syncBytes;
using tavu_test::TestModel;

// Connects the model on the manual clock, driving the clock through the
// connect sequence's waits.
ErrorCodes_t connectDriven(ScopedManualClock& clock, TestModel& model)
{
    ErrorCodes_t result = ErrorUnknown;
    clock->runDriven([&] { result = model.connect("FW"); });
    return result;
}

TEST(TavuDeviceConnection, ConnectRunsTheSequenceAndDisconnectUndoesIt)
{
    ScopedManualClock clock;
    TestModel model;
    ASSERT_EQ(connectDriven(clock, model), Success);

    EXPECT_EQ(model.openCalls, 1);
    EXPECT_EQ(model.allocateCalls, 1);
    EXPECT_EQ(model.resetSequenceRuns, 1);
    EXPECT_TRUE(model.threadsStarted);
    EXPECT_EQ(model.channelGrid.boardModels().size(), 2u);
    EXPECT_EQ(model.channelGrid.channelModels().size(), 4u);
    EXPECT_EQ(model.getParsingStatus(), 1);
    // 10 ms before the default configuration, 100 ms after it, 500 ms
    // before the reset sequence.
    EXPECT_EQ(clock->sleepLog(), (std::vector<Clock::duration>{10ms, 100ms, 500ms}));
    // The default configuration's whole image goes out first.
    ASSERT_TRUE(eventually([&] { return model.sentCount() >= 1; }));
    EXPECT_EQ(model.sentMessages()[0].words, model.txWords);

    EXPECT_EQ(model.disconnect(), Success);
    EXPECT_FALSE(model.threadsStarted);
    EXPECT_EQ(model.getParsingStatus(), 0);
    EXPECT_TRUE(model.channelGrid.channelModels().empty());
    EXPECT_EQ(model.queueEntries(), nullptr);
    EXPECT_EQ(model.rxRawBuffer(), nullptr);
    // Disconnecting again, as the destructor does, is harmless.
    model.deinitialize();
    RxOutput_t out;
    EXPECT_EQ(model.getNextMessage(out, nullptr), ErrorDeviceNotConnected);
}

TEST(TavuDeviceConnection, FailedOpenStopsTheSequenceAndTeardownIsHarmless)
{
    TestModel model;
    model.openResult = ErrorDeviceConnectionFailed;
    EXPECT_EQ(model.connect("FW"), ErrorDeviceConnectionFailed);
    EXPECT_EQ(model.allocateCalls, 0);
    EXPECT_FALSE(model.threadsStarted);
    model.deinitialize();
    model.deinitialize();
    EXPECT_EQ(model.queueEntries(), nullptr);
}

TEST(TavuDeviceConnection, FailedAllocationAnswersMemoryError)
{
    TestModel model;
    model.failAllocation = true;
    EXPECT_EQ(model.connect("FW"), ErrorMemoryInitialization);
    EXPECT_TRUE(model.channelGrid.channelModels().empty());
    model.deinitialize();
    model.deinitialize();
}

TEST(TavuDeviceTypeFilter, DefaultsAndTheHighBit)
{
    TestModel model;
    for (uint16_t type : {0x8803, 0x9801, 0x9401, 0x9402, 0x9403}) {
        EXPECT_TRUE(model.isRxMessageTypeEnabled(type)) << std::hex << type;
    }
    for (uint16_t type : {0x8001, 0x8002, 0x8003, 0x9404, 0x9405, 0x9406, 0x9BFF, 0xA001}) {
        EXPECT_FALSE(model.isRxMessageTypeEnabled(type)) << std::hex << type;
    }
    EXPECT_EQ(model.setRxMessageTypeEnabled(0x1401, false), Success);
    EXPECT_FALSE(model.isRxMessageTypeEnabled(0x9401));
    EXPECT_TRUE(model.isRxMessageTypeEnabled(0x9402));
    model.setRxMessageTypeEnabled(0x2001, true);
    EXPECT_TRUE(model.isRxMessageTypeEnabled(0xA001));
}

TEST(TavuDeviceFeatures, AnsweredFromTheCoders)
{
    TestModel model;
    std::vector<RangedMeasurement_t> ranges;
    EXPECT_EQ(model.getHoldingVoltageTunerFeatures(ranges), Success);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].max, 500.0);
    EXPECT_EQ(model.hasChannelOnOff(), Success);
    EXPECT_EQ(model.hasGateVoltages(), Success);
    RangedMeasurement_t range;
    EXPECT_EQ(model.getGateVoltagesFeatures(range), Success);
    EXPECT_EQ(range.max, 5.0);

    // Features the model lacks leave the output alone.
    std::vector<RangedMeasurement_t> untouched{RangedMeasurement_t(1, 2, 3)};
    EXPECT_EQ(model.getHoldingCurrentTunerFeatures(untouched), ErrorFeatureNotImplemented);
    EXPECT_EQ(model.getLiquidJunctionFeatures(untouched), ErrorFeatureNotImplemented);
    EXPECT_EQ(untouched.size(), 1u);
    RangedMeasurement_t zap(7, 8, 9);
    EXPECT_EQ(model.getZapFeatures(zap), ErrorFeatureNotImplemented);
    EXPECT_EQ(zap.min, 7.0);
    for (ErrorCodes_t code :
        {model.hasStimulusOnOff(), model.hasLiquidJunction(), model.hasStimHalf(),
            model.hasStateArray(), model.hasSourceVoltages(), model.hasCalibrationResistors()}) {
        EXPECT_EQ(code, ErrorFeatureNotImplemented);
    }
}

TEST(TavuDeviceCalibration, ParamsBeforeAnyLoadAreNotLoadedYet)
{
    TestModel model;
    CalibrationParams_t params;
    params.vcCurrentGains = {{Measurement_t(2.0)}};
    EXPECT_EQ(model.getCalibParams(params), ErrorCalibrationNotLoadedYet);
    ASSERT_EQ(params.vcCurrentGains.size(), 1u);
    EXPECT_EQ(params.vcCurrentGains[0][0].value, 2.0);
}

// The board streams frames in reads that cut across them; the consumer
// gets every sample, in order.
TEST(TavuDeviceStream, SamplesFromTheBoardReachTheConsumer)
{
    ScopedManualClock clock;
    TestModel model;
    model.setRxMessageTypeEnabled(MsgTypeIdAcquisitionDataLoss, true);
    ASSERT_EQ(connectDriven(clock, model), Success);

    constexpr int frames = 3000;
    Bytes stream;
    for (int f = 0; f < frames; ++f) {
        std::vector<int16_t> words;
        for (int c = 0; c < 8; ++c) {
            words.push_back(static_cast<int16_t>((f * 8 + c) % 20000));
        }
        const Bytes frame = frameBytes(0, words);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    const Bytes end = syncBytes();
    stream.insert(stream.end(), end.begin(), end.end());
    // Reads of a prime size, so that frames straddle them.
    for (std::size_t at = 0; at < stream.size(); at += 997) {
        model.pushInput(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
            stream.begin() + static_cast<std::ptrdiff_t>(std::min(at + 997, stream.size()))));
    }

    int16_t* data = nullptr;
    ASSERT_EQ(MessageDispatcher::allocateRxDataBuffer(data), Success);
    std::vector<int16_t> received;
    bool unexpected = false;
    clock->runDriven([&] {
        while (received.size() < frames * 8u && !unexpected) {
            RxOutput_t out;
            const ErrorCodes_t result = model.getNextMessage(out, data);
            if (result == ErrorNoDataAvailable) {
                continue;
            }
            if (result != Success || out.msgTypeId != MsgTypeIdAcquisitionData) {
                unexpected = true;
            }
            received.insert(received.end(), data, data + out.dataLen);
        }
    });
    MessageDispatcher::deallocateRxDataBuffer(data);
    EXPECT_FALSE(unexpected);
    ASSERT_EQ(received.size(), frames * 8u);
    for (std::size_t k = 0; k < received.size(); ++k) {
        ASSERT_EQ(received[k], static_cast<int16_t>(k % 20000)) << k;
    }
    EXPECT_EQ(model.getParsingStatus(), 2);
    model.disconnect();
}

TEST(TavuDeviceSending, LoopAnswersTheProcedureWorkersDrainRequest)
{
    ScopedManualClock clock;
    TestModel model;
    ASSERT_EQ(connectDriven(clock, model), Success);
    model.txQueueDrain.request();
    model.sendCommands();
    EXPECT_TRUE(eventually([&] { return !model.txQueueDrain.txQueueDrainRequested(); }));
    model.disconnect();
}

// A command waits for room while nothing is sent; disconnecting ends the
// wait and joins every thread.
TEST(TavuDeviceSending, DisconnectWithAFullQueueDoesNotHang)
{
    ScopedManualClock clock;
    TestModel model;
    ASSERT_EQ(connectDriven(clock, model), Success);
    ASSERT_TRUE(eventually([&] { return model.queuedCount() == 0; }));
    model.setSendingEnabled(false);
    while (model.queuedCount() < 256) {
        model.sendCommands();
    }
    // Communication loop, parser and procedure worker wait on the clock.
    ASSERT_TRUE(clock->waitForBlockedThreads(3));
    std::atomic<bool> returned{false};
    std::thread issuer([&] {
        model.sendCommands();
        returned = true;
    });
    ASSERT_TRUE(clock->waitForBlockedThreads(4));
    EXPECT_FALSE(returned);

    EXPECT_EQ(model.disconnect(), Success);
    issuer.join();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(model.threadsStarted);
}

// The communication loop must queue the whole image while a command holds
// the command lock waiting for room in the queue: it sends the queue first,
// the command goes in, then the whole image.
TEST(TavuDeviceSending, ResendFromTheCommunicationLoopWhileACommandWaitsForRoom)
{
    ScopedManualClock clock;
    TestModel model;
    ASSERT_EQ(connectDriven(clock, model), Success);
    ASSERT_TRUE(eventually([&] { return model.queuedCount() == 0; }));
    const std::size_t sentBefore = model.sentCount();
    model.setSendingEnabled(false);
    while (model.queuedCount() < 256) {
        model.sendCommands();
    }
    std::atomic<bool> commandDone{false};
    std::thread issuer([&] {
        model.resetHw(true, true);
        commandDone = true;
    });
    ASSERT_TRUE(eventually([&] { return clock->blockedThreads() >= 4; }));

    model.requestResend();
    ASSERT_TRUE(eventually([&] { return model.resendsDone == 1; }));
    issuer.join();
    EXPECT_TRUE(commandDone);
    // The full queue, then the command, then the whole image.
    model.setSendingEnabled(true);
    ASSERT_TRUE(eventually([&] { return model.queuedCount() == 0; }));
    const std::vector<tavu_test::SentMessage> sent = model.sentMessages();
    EXPECT_EQ(sent.size(), sentBefore + 258);
    EXPECT_EQ(sent[sent.size() - 2].words.size(), 2u);
    EXPECT_EQ(sent.back().words, model.txWords);
    model.disconnect();
}

// A command that holds the command lock while the queue has room: the
// resend waits for it without blocking the loop, and the release alone
// wakes it (the manual clock never ends the loop's wait by time), so the
// whole image goes out right after the command's release.
TEST(TavuDeviceSending, ResendWaitsForTheCommandLockAndItsReleaseWakesIt)
{
    ScopedManualClock clock;
    TestModel model;
    ASSERT_EQ(connectDriven(clock, model), Success);
    ASSERT_TRUE(eventually([&] { return model.queuedCount() == 0; }));
    ASSERT_TRUE(clock->waitForBlockedThreads(3));
    std::unique_lock<decltype(model.commandMutex)> command(model.commandMutex);
    const std::size_t sentBefore = model.sentCount();
    model.txWords[5] = 0x5A5A;

    model.requestResend();
    // The loop, woken, tried the lock and waits on the clock again.
    ASSERT_TRUE(eventually([&] { return model.resendTaken(); }));
    ASSERT_TRUE(clock->waitForBlockedThreads(3));
    EXPECT_EQ(model.resendsDone, 0);
    EXPECT_EQ(model.sentCount(), sentBefore);

    command.unlock();
    ASSERT_TRUE(eventually([&] { return model.resendsDone == 1; }));
    ASSERT_TRUE(eventually([&] { return model.sentCount() == sentBefore + 1; }));
    const std::vector<tavu_test::SentMessage> sent = model.sentMessages();
    EXPECT_EQ(sent.back().offsetWord, 0u);
    EXPECT_EQ(sent.back().words, model.txWords);
    EXPECT_EQ(sent.back().words[5], 0x5A5A);
    model.disconnect();
}

// Disconnecting while the resend waits for a command lock that is never
// released ends the wait: nothing is queued and every thread joins.
TEST(TavuDeviceSending, ResendWaitingForTheCommandLockEndsOnDisconnect)
{
    ScopedManualClock clock;
    TestModel model;
    ASSERT_EQ(connectDriven(clock, model), Success);
    ASSERT_TRUE(eventually([&] { return model.queuedCount() == 0; }));
    ASSERT_TRUE(clock->waitForBlockedThreads(3));
    const std::size_t sentBefore = model.sentCount();
    std::unique_lock<decltype(model.commandMutex)> command(model.commandMutex);
    model.requestResend();
    // Until the loop has taken the request and waits for the lock: a
    // disconnection before that would leave the request untaken.
    ASSERT_TRUE(eventually([&] { return model.resendTaken(); }));
    ASSERT_TRUE(clock->waitForBlockedThreads(3));
    EXPECT_EQ(model.resendsDone, 0);

    EXPECT_EQ(model.disconnect(), Success);
    EXPECT_FALSE(model.threadsStarted);
    EXPECT_EQ(model.resendsDone, 1);
    EXPECT_EQ(model.sentCount(), sentBefore);
    command.unlock();
}

} // namespace
