// The consumer side of the FTDI family's receive queue: getNextMessage and
// purgeData on records put into the queue by hand, without threads, and
// the receive loop leaving alone what getNextMessage holds.

#include "devicelib/core/Clock.h"
#include "devicelib/ftdi/TestFtdiAmplifier.h"
#include "devicelib/ftdi/TestFtdiModel.h"
#include "devicelib/ftdi/wire/TravikFrame.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using tavu_test::TestFtdiModel;
using Words = std::vector<uint16_t>;

// The test model with the receive queue and the decoding state in reach.
class DecoderModel : public TestFtdiModel {
public:
    using TestFtdiModel::TestFtdiModel;

    using MessageDispatcher::dataFilter;
    using MessageDispatcher::parsingStatus;
    using MessageDispatcher::procedures;
    using TravikDevice::holdQueuedRecords;
    using TravikDevice::lastParsedMsgType;
    using TravikDevice::readoutOffset;
    using TravikDevice::readoutOffsetCorrection;
    using TravikDevice::releaseHeldRecords;

    // Appends a record with its words, as the receive loop would.
    void queue(uint16_t code, const Words& words)
    {
        RxMsgRecord& r = rxQueue.records()[(rxQueue.readOffset() + rxQueue.queued()) & 0xFFFF];
        r.msgTypeId = code;
        r.msgId = 0;
        r.dataLen = static_cast<uint32_t>(words.size());
        r.startDataPtr = dataPos;
        for (uint16_t w : words) {
            rxQueue.words()[dataPos] = w;
            dataPos = (dataPos + 1) & (RxDataBufferSize - 1);
        }
        rxQueue.setQueued(rxQueue.queued() + 1);
    }

    uint32_t dataPos = 0;
};

// A data record of the 2-channel model: counter, then per sample V0 I0 V1 I1.
Words dataRecord(uint32_t counter, const Words& samples)
{
    Words w{static_cast<uint16_t>(counter & 0xFFFF), static_cast<uint16_t>(counter >> 16)};
    w.insert(w.end(), samples.begin(), samples.end());
    return w;
}

class TravikDeviceMessages : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(MessageDispatcher::allocateRxDataBuffer(data), Success);
        fresh();
    }
    void TearDown() override { MessageDispatcher::deallocateRxDataBuffer(data); }

    // A new device with an empty queue, whose receive loop runs as far as
    // getNextMessage can tell.
    void fresh()
    {
        device = std::make_unique<DecoderModel>("FTMSGS01");
        ASSERT_EQ(device->allocateBuffers(), Success);
        device->parsingStatus = 2;
        out = RxOutput_t();
    }

    ErrorCodes_t next() { return device->getNextMessage(out, data); }
    std::vector<int16_t> values() const { return std::vector<int16_t>(data, data + out.dataLen); }

    std::unique_ptr<DecoderModel> device;
    RxOutput_t out;
    int16_t* data = nullptr;
};

TEST_F(TravikDeviceMessages, DecodesEachKindOfRecord)
{
    struct Case {
        const char* name;
        uint16_t code;
        Words words;
        ErrorCodes_t result;
        uint16_t type;
        std::vector<int16_t> values;
    };
    // clang-format off
    const Case cases[] = {
        // The wire's V0 I0 V1 I1 become V0 V1 I0 I1.
        {"raw words of a sample", TravikRxData, dataRecord(9, {0x8000, 0x0000, 0xFFFF, 0x8001}),
            Success, TravikRxData, {0, 32767, -32768, 1}},
        {"a data record of the counter only", TravikRxData, {0x1234, 0x5678},
            Success, TravikRxData, {}},
        {"a data record too short for its counter", TravikRxData, {0x1234},
            ErrorIllFormedMessage, TravikRxData, {}},
        {"an offset report at the zero code", TravikRxVoltageOffset, {1, 512},
            Success, TravikRxVoltageOffset, {0}},
        {"an offset report above it", TravikRxVoltageOffset, {0, 612},
            Success, TravikRxVoltageOffset, {100}},
        {"an offset report of no channel", TravikRxVoltageOffset, {2, 612},
            ErrorIllFormedMessage, TravikRxVoltageOffset, {}},
        // Its one value is its word: a value count of 1 with no word
        // copied would hand out whatever the caller's buffer held before.
        {"a saturation with a word", TravikRxSaturation, {0x0005},
            Success, TravikRxSaturation, {5}},
        {"a saturation without", TravikRxSaturation, {},
            Success, TravikRxSaturation, {}},
        {"a data-loss count", TravikRxDataLoss, {0x0002, 0x0001},
            Success, TravikRxDataLoss, {2, 1}},
        {"a firmware-reset answer", TravikRxFwResetAnswer, {},
            Success, TravikRxFwResetAnswer, {}},
        // A header or tail shorter than its words is ill-formed: decoding
        // it would hand out ring words beyond it, those of other messages,
        // which the receive loop may be writing meanwhile.
        {"a header too short", TravikRxHeader, {1, 2, 3},
            ErrorIllFormedMessage, TravikRxHeader, {}},
        {"a tail without its word", TravikRxTail, {},
            ErrorIllFormedMessage, TravikRxTail, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        fresh();
        device->readoutOffset = 7.0;
        device->queue(c.code, c.words);
        out.firstWord = 0xDEAD;
        EXPECT_EQ(next(), c.result) << c.name;
        EXPECT_EQ(out.msgTypeId, c.type) << c.name;
        EXPECT_EQ(values(), c.values) << c.name;
        EXPECT_EQ(device->queuedMessages(), 0u) << c.name << ": consumed";
    }

    // What the table cannot show: the counter, the offset and the channel.
    fresh();
    device->queue(TravikRxData, {0x1234, 0x5678});
    EXPECT_EQ(next(), Success);
    EXPECT_EQ(out.firstWord, 0x56781234u);
    device->queue(TravikRxVoltageOffset, {1, 612});
    EXPECT_EQ(next(), Success);
    EXPECT_EQ(out.channelIdx, 1);
    EXPECT_DOUBLE_EQ(device->readoutOffset.load(), 100 * 0.09765625);
    device->queue(TravikRxVoltageOffset, {1, 512});
    EXPECT_EQ(next(), Success);
    EXPECT_EQ(device->readoutOffset.load(), 0.0);
    device->queue(TravikRxVoltageOffset, {5, 700});
    EXPECT_EQ(next(), ErrorIllFormedMessage);
    EXPECT_EQ(device->readoutOffset.load(), 0.0) << "a report of no channel leaves the offset";
}

// A test model whose offset hook asks another thread whether ljMutex is
// free (a try_lock may fail spuriously, which only hides a fault).
class LockProbingModel : public DecoderModel {
public:
    using DecoderModel::DecoderModel;

    ErrorCodes_t updateReadoutOffset() override
    {
        bool free = false;
        std::thread([&] {
            if (ljMutex.try_lock()) {
                free = true;
                ljMutex.unlock();
            }
        }).join();
        ljMutexFreeInHook = ljMutexFreeInHook || free;
        offsetInHook = readoutOffset.load();
        ++hookCalls;
        return DecoderModel::updateReadoutOffset();
    }

    bool ljMutexFreeInHook = false;
    double offsetInHook = 0.0;
    int hookCalls = 0;
};

TEST_F(TravikDeviceMessages, AnOffsetReportDerivesTheCorrectionWithTheSampleLockHeld)
{
    // The hook reads the readout selection and the voltage range, which the
    // control thread changes under ljMutex, and writes the correction the
    // sample decoding reads under it.
    auto probing = std::make_unique<LockProbingModel>("FTMSGS02");
    LockProbingModel& model = *probing;
    device = std::move(probing);
    ASSERT_EQ(device->allocateBuffers(), Success);
    device->parsingStatus = 2;

    device->queue(TravikRxVoltageOffset, {0, 612});
    EXPECT_EQ(next(), Success);
    EXPECT_EQ(model.hookCalls, 1);
    EXPECT_FALSE(model.ljMutexFreeInHook);
    EXPECT_DOUBLE_EQ(model.offsetInHook, 100 * 0.09765625) << "the offset is kept first";

    // A report of no channel changes nothing.
    device->queue(TravikRxVoltageOffset, {2, 700});
    EXPECT_EQ(next(), ErrorIllFormedMessage);
    EXPECT_EQ(model.hookCalls, 1);
}

TEST_F(TravikDeviceMessages, CorrectsFiltersRoundsAndSumsTheSamples)
{
    // Half a code of correction rounds away from zero; a full one moves the
    // top code beyond the limit, which holds.
    device->readoutOffsetCorrection = 0.0625; // one voltage code
    device->tuners.voltageTunerCorrections() = {-0.03125, 0.0}; // minus half a code on channel 0
    device->tuners.currentTunerCorrections() = {0.0, -2.5}; // minus 2.5 codes on channel 1
    device->queue(TravikRxData, dataRecord(0, {0x8000, 0x8000, 0xFFFF, 0x8000}));
    ASSERT_EQ(next(), Success);
    // Voltage 0: 0 + 1 - 0.5 = 0.5 -> 1; voltage 1: 32767 + 1 -> 32767;
    // current 1: -2.5 -> -3.
    EXPECT_EQ(values(), (std::vector<int16_t>{1, 32767, 0, -3}));

    // The core's data filter: here the mean of this and the last input.
    device->readoutOffsetCorrection = 0.0;
    device->tuners.voltageTunerCorrections() = {0.0, 0.0};
    device->tuners.currentTunerCorrections() = {0.0, 0.0};
    device->dataFilter.resetHistories(4);
    device->dataFilter.iirVNum()[0] = 0.5;
    device->dataFilter.iirVNum()[1] = 0.5;
    device->dataFilter.iirVDen()[1] = 0.0;
    // The current sums of the procedures.
    device->procedures.setKeepsCurrentSums(true);
    device->procedures.currentSums().assign(2, 0);
    device->queue(TravikRxData,
        dataRecord(0,
            {0x8000 + 101, 0x8000 + 7, 0x8000, 0x8000 - 3, 0x8000 + 201, 0x8000 + 5, 0x8000,
                0x8000 - 4}));
    ASSERT_EQ(next(), Success);
    // 101 / 2 = 50.5 -> 51; (101 + 201) / 2 = 151.
    EXPECT_EQ(values(), (std::vector<int16_t>{51, 0, 7, -3, 151, 0, 5, -4}));
    EXPECT_EQ(device->procedures.currentSums(), (std::vector<int64_t>{12, -7}));
    EXPECT_EQ(device->procedures.sampleFrames(), 2);
}

TEST_F(TravikDeviceMessages, MergesRunsOfLikeRecords)
{
    // Three data records and a tail: two calls.
    device->queue(TravikRxData, dataRecord(40, {0x8001, 0x8002, 0x8003, 0x8004}));
    device->queue(TravikRxData, dataRecord(41, {0x8005, 0x8006, 0x8007, 0x8008}));
    device->queue(TravikRxData, dataRecord(42, {0x8009, 0x800A, 0x800B, 0x800C}));
    device->queue(TravikRxTail, {0x0077});
    ASSERT_EQ(next(), Success);
    EXPECT_EQ(out.msgTypeId, TravikRxData);
    EXPECT_EQ(out.firstWord, 40u);
    EXPECT_EQ(values(), (std::vector<int16_t>{1, 3, 2, 4, 5, 7, 6, 8, 9, 11, 10, 12}));
    ASSERT_EQ(next(), Success);
    EXPECT_EQ(out.msgTypeId, TravikRxTail);
    EXPECT_EQ(out.headerWords[0], 0x0077);
    EXPECT_EQ(out.dataLen, 0u);
    EXPECT_EQ(device->queuedMessages(), 0u);

    // A partial sample adds nothing, and the next record's channels stay
    // in place.
    device->queue(TravikRxData, dataRecord(50, {0x8001, 0x8002, 0x8003, 0x8004, 0x8099, 0x8098}));
    device->queue(TravikRxData, dataRecord(51, {0x8005, 0x8006, 0x8007, 0x8008}));
    ASSERT_EQ(next(), Success);
    EXPECT_EQ(values(), (std::vector<int16_t>{1, 3, 2, 4, 5, 7, 6, 8}));

    // Packets of the model's largest size: as many as the caller's buffer
    // takes at that size.
    const Words packet = dataRecord(0, Words(120, 0x8000));
    for (int k = 0; k < 9000; ++k) {
        device->queue(TravikRxData, packet);
    }
    ASSERT_EQ(next(), Success);
    EXPECT_EQ(out.dataLen, 8594u * 120u);
    EXPECT_EQ(device->queuedMessages(), 9000u - 8594u);
    ASSERT_EQ(next(), Success);
    EXPECT_EQ(out.dataLen, 406u * 120u);
}

TEST_F(TravikDeviceMessages, RepeatedHeadersAndTails)
{
    // Two in one call: the first goes out, the second is dropped silently.
    device->queue(TravikRxHeader, {1, 2, 3, 4});
    device->queue(TravikRxHeader, {5, 6, 7, 8});
    ASSERT_EQ(next(), Success);
    EXPECT_EQ(out.msgTypeId, TravikRxHeader);
    EXPECT_EQ(
        (Words{out.headerWords[0], out.headerWords[1], out.headerWords[2], out.headerWords[3]}),
        (Words{1, 2, 3, 4}));
    EXPECT_EQ(device->queuedMessages(), 0u);
    // One after a header handed out by the previous call.
    device->queue(TravikRxHeader, {9, 9, 9, 9});
    EXPECT_EQ(next(), ErrorRepeatedHeader);
    EXPECT_EQ(out.headerWords[0], 1) << "not decoded";
    EXPECT_EQ(device->queuedMessages(), 0u) << "but consumed";

    device->queue(TravikRxTail, {3});
    device->queue(TravikRxTail, {4});
    ASSERT_EQ(next(), Success);
    EXPECT_EQ(out.headerWords[0], 3);
    device->queue(TravikRxTail, {5});
    EXPECT_EQ(next(), ErrorRepeatedTail);
    // Anything in between ends the repetition.
    device->queue(TravikRxData, dataRecord(0, {}));
    device->queue(TravikRxTail, {6});
    EXPECT_EQ(next(), Success);
    EXPECT_EQ(next(), Success);
    EXPECT_EQ(out.headerWords[0], 6);
}

TEST_F(TravikDeviceMessages, ALappedQueueIsDecodedFromItsNewestRecords)
{
    // 65,539 data records of one sample each, counted 0, 1, ...: the first
    // three have been overwritten by the last three.
    for (uint32_t k = 0; k < 0x10000 + 3; ++k) {
        device->queue(TravikRxData, dataRecord(k, {0x8000, 0x8000, 0x8000, 0x8000}));
    }
    ASSERT_EQ(device->rxQueue.queued(), 65539u);

    // Not reported: the oldest records left are decoded.
    ASSERT_EQ(next(), Success);
    EXPECT_EQ(out.msgTypeId, TravikRxData);
    EXPECT_EQ(out.firstWord, 3u);
    EXPECT_EQ(device->queuedMessages(), 0x10000u - 8594u);

    // Reported: the skipped count, low word first, and the queued count.
    fresh();
    device->rxQueue.setQueued(70000);
    device->setRxMessageTypeEnabled(0x9406, true);
    ASSERT_EQ(next(), Success);
    EXPECT_EQ(out.msgTypeId, TravikRxOverflow);
    EXPECT_EQ(out.value, 70000u);
    EXPECT_EQ(values(), (std::vector<int16_t>{4464, 0}));
    EXPECT_EQ(device->queuedMessages(), 65536u);
}

TEST_F(TravikDeviceMessages, AnEmptyQueueWaitsOnlyWhileTheReceiveLoopRuns)
{
    ScopedManualClock clock;
    ErrorCodes_t result = Success;
    const Clock::duration waited = clock->runDriven([&] { result = next(); });
    EXPECT_EQ(result, ErrorNoDataAvailable);
    EXPECT_EQ(waited, std::chrono::milliseconds(200));

    device->parsingStatus = 0;
    const Clock::duration atOnce = clock->runDriven([&] { result = next(); });
    EXPECT_EQ(result, ErrorDeviceNotConnected);
    EXPECT_EQ(atOnce, Clock::duration(0));
}

TEST_F(TravikDeviceMessages, PurgeDropsEverythingQueued)
{
    for (int k = 0; k < 5; ++k) {
        device->queue(TravikRxTail, {static_cast<uint16_t>(k)});
    }
    EXPECT_EQ(device->purgeData(), Success);
    EXPECT_EQ(device->queuedMessages(), 0u);
    device->queue(TravikRxTail, {9});
    ASSERT_EQ(next(), Success);
    EXPECT_EQ(out.headerWords[0], 9);
}

// ---- the receive loop and the records getNextMessage holds ----------------------------

class TravikHeldRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = std::make_unique<DecoderModel>("FTHELD01");
        ASSERT_EQ(device->allocateBuffers(), Success);
        link = std::make_unique<TestFtdiModel::RxLinkState_t>(device->newRxLinkState());
    }

    void feed(uint16_t code, const Words& payload)
    {
        const std::vector<uint8_t> bytes = TravikFrameBuilder::build(msgId++, code, payload);
        device->appendRawBytes(*link, bytes.data(), static_cast<uint32_t>(bytes.size()));
        device->parseReceivedBytes(*link);
    }
    void hold(uint32_t n)
    {
        const std::lock_guard<std::mutex> lock(device->rxQueue.mutex());
        device->holdQueuedRecords(n);
    }
    void release()
    {
        const std::lock_guard<std::mutex> lock(device->rxQueue.mutex());
        device->releaseHeldRecords(0);
    }
    Words recordWords(uint32_t i) { return device->queuedWords(i); }

    std::unique_ptr<DecoderModel> device;
    std::unique_ptr<TestFtdiModel::RxLinkState_t> link;
    uint16_t msgId = 0;
};

TEST_F(TravikHeldRecords, AFrameThatWouldOverwriteAHeldRecordIsLost)
{
    // A full queue, all of it held: the next record would be record 0.
    for (uint32_t k = 0; k < 0x10000; ++k) {
        feed(TravikRxSaturation, {static_cast<uint16_t>(k)});
    }
    ASSERT_EQ(device->queuedMessages(), 0x10000u);
    device->setRxMessageTypeEnabled(0x9405, true);
    hold(0x10000);
    feed(TravikRxSaturation, {0xAAAA});
    feed(TravikRxSaturation, {0xBBBB});
    EXPECT_EQ(device->queuedMessages(), 0x10000u);
    EXPECT_EQ(recordWords(0), (Words{0})) << "the held record is untouched";

    // Once the records are let go, the loss is reported before the next
    // frame (which overwrites the oldest records, as a lapping queue does).
    release();
    feed(TravikRxSaturation, {0xCCCC});
    EXPECT_EQ(device->queuedMessages(), 0x10002u);
    EXPECT_EQ(device->rxQueue.records()[0].msgTypeId, TravikRxDataLoss);
    EXPECT_EQ(recordWords(0), (Words{2, 0}));
    EXPECT_EQ(recordWords(1), (Words{0xCCCC}));
}

TEST_F(TravikHeldRecords, AFrameThatWouldOverwriteHeldWordsIsLost)
{
    // One record with its words at the start of the ring, held; the loop's
    // data position just before the end of the ring.
    feed(TravikRxSaturation, {1, 2, 3, 4, 5, 6, 7, 8});
    hold(1);
    link->dataPos = DecoderModel::RxDataBufferSize - 5;
    feed(TravikRxSaturation, {9, 9, 9, 9, 9, 9, 9}); // would wrap over words 0-1
    EXPECT_EQ(device->queuedMessages(), 1u);
    feed(TravikRxSaturation, {8, 8, 8, 8, 8}); // ends at the last word of the ring
    EXPECT_EQ(device->queuedMessages(), 2u);
    EXPECT_EQ(recordWords(0), (Words{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(recordWords(1), (Words{8, 8, 8, 8, 8}));
    release();
    feed(TravikRxSaturation, {7, 7, 7});
    EXPECT_EQ(device->queuedMessages(), 3u) << "free again";
}

// A message the amplifier waits to have acknowledged (a tail, an offset
// report) that the queue cannot take while the consumer holds its place is
// neither acknowledged nor counted as lost: the amplifier sends it again,
// and that copy is queued and acknowledged. (Acknowledged, the dropped
// message was never sent again.) A data frame dropped so is lost.
TEST_F(TravikHeldRecords, AMessageTheQueueCannotTakeIsNotAcknowledgedSoItComesAgain)
{
    device->setRxMessageTypeEnabled(0x9405, true);
    // One record with its words at the start of the ring, held; the loop's
    // data position at the last word of the ring, so that two words would
    // wrap over the held ones.
    feed(TravikRxSaturation, {1, 2, 3, 4});
    hold(1);
    link->dataPos = DecoderModel::RxDataBufferSize - 1;
    const uint32_t acks = device->stackedMessages();
    const auto feedWithId = [&](uint16_t id, uint16_t code, const Words& payload) {
        const std::vector<uint8_t> bytes = TravikFrameBuilder::build(id, code, payload);
        device->appendRawBytes(*link, bytes.data(), static_cast<uint32_t>(bytes.size()));
        device->parseReceivedBytes(*link);
    };
    feedWithId(40, TravikRxVoltageOffset, {0, 532});
    feedWithId(41, TravikRxTail, {7, 7});
    EXPECT_EQ(device->queuedMessages(), 1u);
    EXPECT_EQ(device->stackedMessages(), acks) << "no acknowledgement";

    // The amplifier's second sending, once the place is free: queued and
    // acknowledged, and no loss reported before it.
    release();
    feedWithId(40, TravikRxVoltageOffset, {0, 532});
    feedWithId(41, TravikRxTail, {7, 7});
    ASSERT_EQ(device->queuedMessages(), 3u);
    EXPECT_EQ(device->rxQueue.records()[1].msgTypeId, TravikRxVoltageOffset);
    EXPECT_EQ(recordWords(1), (Words{0, 532}));
    EXPECT_EQ(device->rxQueue.records()[2].msgTypeId, TravikRxTail);
    ASSERT_EQ(device->stackedMessages(), acks + 2);
    EXPECT_EQ(device->stackedWords(acks), (Words{40}));
    EXPECT_EQ(device->stackedWords(acks + 1), (Words{41}));

    // A data frame that finds its place held is lost: reported before the
    // next message.
    hold(3);
    link->dataPos = DecoderModel::RxDataBufferSize - 1;
    feedWithId(42, TravikRxData, {0, 0, 1, 2, 3, 4, 6});
    release();
    feedWithId(43, TravikRxSaturation, {9});
    ASSERT_EQ(device->queuedMessages(), 5u);
    EXPECT_EQ(device->rxQueue.records()[3].msgTypeId, TravikRxDataLoss);
    EXPECT_EQ(recordWords(3), (Words{1, 0}));
}

TEST_F(TravikHeldRecords, PurgeWaitsForTheHandOutInProgress)
{
    ScopedManualClock clock;
    feed(TravikRxSaturation, {1});
    feed(TravikRxSaturation, {2});
    hold(2);
    std::atomic<bool> purged{false};
    std::thread purger([&] {
        device->purgeData();
        purged = true;
    });
    ASSERT_TRUE(clock->waitForBlockedThreads(1));
    clock->advance(std::chrono::milliseconds(5));
    ASSERT_TRUE(clock->waitForBlockedThreads(1));
    EXPECT_FALSE(purged) << "still waiting";
    release();
    // Its next look, 1 ms of the clock later at most, finds the queue free.
    for (int k = 0; k < 5000 && !purged; ++k) {
        clock->advance(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    purger.join();
    EXPECT_EQ(device->queuedMessages(), 0u);
}

// ---- on the link: a receive loop that ends --------------------------------------------

class TravikMessagesOnTheLink : public tavu_test::FtdiLinkFixture { };

TEST_F(TravikMessagesOnTheLink, AWaitingConsumerLearnsThatTheReceiveLoopEnded)
{
    ASSERT_EQ(connect(), Success);
    ASSERT_TRUE(driveUntil([&] { return device->receiveLoopState() == 2; }));
    int16_t* data = nullptr;
    ASSERT_EQ(MessageDispatcher::allocateRxDataBuffer(data), Success);
    // A chip that stops answering: the receive loop gives it up.
    amplifier->failQueueStatus(-1);
    ErrorCodes_t result = Success;
    drive([&] {
        RxOutput_t out;
        do {
            result = device->getNextMessage(out, data);
        } while (result == ErrorNoDataAvailable);
    });
    MessageDispatcher::deallocateRxDataBuffer(data);
    EXPECT_EQ(result, ErrorDeviceNotConnected);
    EXPECT_EQ(device->receiveLoopState(), 0);
    EXPECT_GE(clock->now(), Clock::time_point(std::chrono::milliseconds(998)))
        << "after the loop's run of failed calls";
}

// On the link: the amplifier's offset reports, dropped while the consumer
// holds every place of the queue, are not acknowledged; the amplifier sends
// them again, and once the place is free a copy is queued, acknowledged and
// handed out.
TEST_F(TravikMessagesOnTheLink, AnOffsetReportDroppedWhileTheQueueIsHeldComesAgain)
{
    using namespace std::chrono_literals;
    ASSERT_EQ(connect(), Success);
    ASSERT_EQ(send(TravikOpSamplingRate, {0}), Success);
    const auto holdAll = [&](bool hold) {
        const std::lock_guard<std::mutex> lock(device->rxQueue.mutex());
        if (hold) {
            device->holdQueuedRecords(0x10000);
        } else {
            device->releaseHeldRecords(0);
        }
    };
    holdAll(true);
    // Channel 0's offset: 10 codes of 0.09765625 mV.
    amplifier->setVoltageOffset(0, 0.9765625);
    amplifier->setOffsetReportPeriod(1s);
    // Both channels' reports and their first second sending.
    ASSERT_TRUE(driveUntil([&] { return amplifier->offsetReportsSent() >= 4; }));
    EXPECT_EQ(amplifier->unacknowledgedReports(), 2u) << "dropped, so not acknowledged";
    amplifier->setOffsetReportPeriod(Clock::duration::zero());
    holdAll(false);
    ASSERT_TRUE(driveUntil([&] { return amplifier->unacknowledgedReports() == 0; }));

    int16_t* data = nullptr;
    ASSERT_EQ(MessageDispatcher::allocateRxDataBuffer(data), Success);
    bool found = false;
    drive([&] {
        for (int calls = 0; !found && calls < 100; ++calls) {
            RxOutput_t out;
            found = device->getNextMessage(out, data) == Success
                && out.msgTypeId == TravikRxVoltageOffset && out.channelIdx == 0 && data[0] == 10;
        }
    });
    MessageDispatcher::deallocateRxDataBuffer(data);
    EXPECT_TRUE(found);
}

} // namespace
