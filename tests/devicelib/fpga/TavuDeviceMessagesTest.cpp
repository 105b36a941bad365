// The consumer side of the FPGA-board devices' message queue: what
// getNextMessage delivers from queued entries, and purgeData.

#include "devicelib/core/Clock.h"
#include "devicelib/core/MsgTypeId.h"
#include "devicelib/fpga/FrameBytes.h"
#include "devicelib/fpga/TestModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tavu_test::TestModel;

// Test model of 4 voltage and 4 current channels, buffers and channel data
// in place, the parser running as far as the consumer can tell.
class Consumer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(model.allocateBuffers(), Success);
        model.createChannelData();
        model.setParsingStatus(1);
        ASSERT_EQ(MessageDispatcher::allocateRxDataBuffer(data), Success);
    }
    void TearDown() override { MessageDispatcher::deallocateRxDataBuffer(data); }

    std::vector<int16_t> delivered() const
    {
        return std::vector<int16_t>(data, data + out.dataLen);
    }

    ErrorCodes_t next() { return model.getNextMessage(out, data); }

    TestModel model;
    RxOutput_t out;
    int16_t* data = nullptr;
};

// Samples of the 4 + 4 channel model, row after row.
std::vector<int16_t> rows(std::initializer_list<std::vector<int16_t>> samples)
{
    std::vector<int16_t> words;
    for (const auto& s : samples) {
        words.insert(words.end(), s.begin(), s.end());
    }
    return words;
}

TEST_F(Consumer, EmptyQueueOfAnEndedParserIsNotConnected)
{
    model.setParsingStatus(0);
    EXPECT_EQ(next(), ErrorDeviceNotConnected);
}

TEST_F(Consumer, EmptyQueueAnswersNoDataAfterThreeMilliseconds)
{
    ScopedManualClock clock;
    ErrorCodes_t result = Success;
    const auto elapsed = clock->runDriven([&] { result = next(); });
    EXPECT_EQ(result, ErrorNoDataAvailable);
    EXPECT_EQ(elapsed, 3ms);
}

TEST_F(Consumer, HeaderIsDeliveredAloneThenTheDataRun)
{
    model.publishEntry(MsgTypeIdAcquisitionHeader, {1, 2, 3, 4});
    model.publishEntry(MsgTypeIdAcquisitionData, rows({{1, 2, 3, 4, 5, 6, 7, 8}}));
    model.publishEntry(MsgTypeIdAcquisitionData, rows({{9, 10, 11, 12, 13, 14, 15, 16}}));

    ASSERT_EQ(next(), Success);
    EXPECT_EQ(out.msgTypeId, MsgTypeIdAcquisitionHeader);
    EXPECT_EQ(out.dataLen, 0u);
    EXPECT_EQ(std::vector<uint16_t>(out.headerWords, out.headerWords + 4),
        (std::vector<uint16_t>{1, 2, 3, 4}));

    ASSERT_EQ(next(), Success);
    EXPECT_EQ(out.msgTypeId, MsgTypeIdAcquisitionData);
    EXPECT_EQ(delivered(), rows({{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}}));
    EXPECT_EQ(model.pendingMessages(), 0u);
}

TEST_F(Consumer, SixWordHeaderCarriesAThirtyTwoBitValue)
{
    model.rxWordLengths[RxFrameKindHeader] = 6;
    model.publishEntry(MsgTypeIdAcquisitionHeader, {1, 2, 3, 4, 0x0034, 0x0012});
    ASSERT_EQ(next(), Success);
    EXPECT_EQ(out.value, 0x00120034u);
}

TEST_F(Consumer, RepeatedTailsAreDeliveredAsOne)
{
    model.publishEntry(MsgTypeIdAcquisitionTail, {7});
    model.publishEntry(MsgTypeIdAcquisitionTail, {8});
    model.publishEntry(MsgTypeIdAcquisitionData, rows({{1, 2, 3, 4, 5, 6, 7, 8}}));

    ASSERT_EQ(next(), Success);
    EXPECT_EQ(out.msgTypeId, MsgTypeIdAcquisitionTail);
    EXPECT_EQ(out.headerWords[0], 7);
    EXPECT_EQ(model.pendingMessages(), 1u);
}

TEST_F(Consumer, DataLossAndUnknownEntriesEndARun)
{
    model.publishEntry(MsgTypeIdAcquisitionData, rows({{1, 2, 3, 4, 5, 6, 7, 8}}));
    model.publishEntry(MsgTypeIdAcquisitionDataLoss, {14, 0});
    model.publishEntry(0x1234, {});
    model.publishEntry(MsgTypeIdAcquisitionData, rows({{1, 2, 3, 4, 5, 6, 7, 8}}));

    ASSERT_EQ(next(), Success);
    EXPECT_EQ(out.msgTypeId, MsgTypeIdAcquisitionData);
    ASSERT_EQ(next(), Success);
    EXPECT_EQ(out.msgTypeId, MsgTypeIdAcquisitionDataLoss);
    EXPECT_EQ(delivered(), (std::vector<int16_t>{14, 0}));
    ASSERT_EQ(next(), Success);
    EXPECT_EQ(out.msgTypeId, MsgTypeIdInvalid);
    EXPECT_EQ(model.pendingMessages(), 1u);
}

TEST_F(Consumer, LongRunsAreSplitAtAnEntryBoundary)
{
    const std::vector<int16_t> big(400000, 5);
    for (int k = 0; k < 3; ++k) {
        model.publishEntry(MsgTypeIdAcquisitionData, big);
    }
    ASSERT_EQ(next(), Success);
    EXPECT_EQ(out.dataLen, 800000u);
    ASSERT_EQ(next(), Success);
    EXPECT_EQ(out.dataLen, 400000u);
}

TEST_F(Consumer, LappedQueueReportsTheOverflowAndKeepsTheNewest)
{
    model.setRxMessageTypeEnabled(MsgTypeIdAcquisitionDataOverflow, true);
    for (int k = 0; k < 70000; ++k) {
        model.publishEntry(MsgTypeIdAcquisitionTail, {static_cast<int16_t>(k % 30000)});
    }
    ASSERT_EQ(next(), Success);
    EXPECT_EQ(out.msgTypeId, MsgTypeIdAcquisitionDataOverflow);
    EXPECT_EQ(out.value, 70000u);
    EXPECT_EQ(delivered(), (std::vector<int16_t>{4464, 0}));
    EXPECT_EQ(model.pendingMessages(), 65536u);

    // The oldest entry kept is entry 4464; the tails after it merge.
    ASSERT_EQ(next(), Success);
    EXPECT_EQ(out.msgTypeId, MsgTypeIdAcquisitionTail);
    EXPECT_EQ(out.headerWords[0], 4464);
    EXPECT_EQ(model.pendingMessages(), 0u);
}

// Without the overflow message the overwritten entries are still skipped:
// nothing older than the newest 65,536 is handed out. Taken as they stand,
// the read position would lie among the newest entries: they would come out
// first, the older ones after them, some of them twice, with the loss
// reported nowhere.
TEST_F(Consumer, LappedQueueWithoutOverflowMessageStillSkipsOverwrittenEntries)
{
    for (int k = 0; k < 70000; ++k) {
        model.publishEntry(MsgTypeIdAcquisitionTail, {static_cast<int16_t>(k % 30000)});
    }
    ASSERT_EQ(next(), Success);
    EXPECT_EQ(out.msgTypeId, MsgTypeIdAcquisitionTail);
    EXPECT_EQ(out.headerWords[0], 4464);
    EXPECT_EQ(model.pendingMessages(), 0u);
}

TEST_F(Consumer, DownsamplingByFourOutputsTheFourthAndEighthSamples)
{
    ASSERT_EQ(model.setDownsamplingRatio(4), Success);
    // Pass-through coefficients, so that the output shows which samples
    // were taken.
    model.dataFilter.iirVNum()[0] = model.dataFilter.iirINum()[0] = 1.0;
    model.dataFilter.iirVNum()[1] = model.dataFilter.iirINum()[1] = 0.0;
    model.dataFilter.iirVDen()[1] = model.dataFilter.iirIDen()[1] = 0.0;
    std::vector<int16_t> words;
    for (int16_t s = 1; s <= 8; ++s) {
        for (int16_t c = 0; c < 8; ++c) {
            words.push_back(static_cast<int16_t>(100 * s + c));
        }
    }
    model.publishEntry(MsgTypeIdAcquisitionData, words);

    ASSERT_EQ(next(), Success);
    EXPECT_EQ(delivered(),
        rows({{400, 401, 402, 403, 404, 405, 406, 407}, {800, 801, 802, 803, 804, 805, 806, 807}}));
}

// The liquid-junction offset is subtracted from the voltage words and held
// at the 16-bit limits instead of wrapping round: wrapped, a full-scale
// reading of +32767 less an offset of -3 would come out as -32766, a voltage
// at the other end of the range.
TEST_F(Consumer, LiquidJunctionOffsetSaturates)
{
    model.ccLiquidJunctionOffsets = {3, -3, 0, 0};
    model.publishEntry(MsgTypeIdAcquisitionData,
        rows({{100, 32767, 5, 6, 1, 2, 3, 4}, {-32768, 32765, 5, 6, 1, 2, 3, 4}}));
    ASSERT_EQ(next(), Success);
    EXPECT_EQ(
        delivered(), rows({{97, 32767, 5, 6, 1, 2, 3, 4}, {-32768, 32767, 5, 6, 1, 2, 3, 4}}));
}

// Filtered samples are rounded half away from zero and held at the 16-bit
// limits.
TEST_F(Consumer, FilterOutputRoundsAndSaturates)
{
    model.dataFilter.setActiveFlag(true);
    model.dataFilter.iirVNum()[0] = 0.5;
    model.dataFilter.iirINum()[0] = 2.0;
    model.publishEntry(MsgTypeIdAcquisitionData, rows({{3, -3, 1, 0, 20000, -20000, 7, -7}}));
    ASSERT_EQ(next(), Success);
    EXPECT_EQ(delivered(), rows({{2, -2, 1, 0, 32767, -32768, 14, -14}}));
}

TEST_F(Consumer, CurrentSumsCountEverySampleEvenWhenDownsampled)
{
    model.procedures.setKeepsCurrentSums(true);
    model.publishEntry(
        MsgTypeIdAcquisitionData, rows({{0, 0, 0, 0, 1, 2, 3, 4}, {0, 0, 0, 0, 10, 20, 30, 40}}));
    ASSERT_EQ(next(), Success);
    EXPECT_EQ(model.procedures.currentSums(), (std::vector<int64_t>{11, 22, 33, 44}));
    EXPECT_EQ(model.procedures.sampleFrames(), 2);

    ASSERT_EQ(model.setDownsamplingRatio(2), Success);
    model.dataFilter.iirINum()[0] = 1.0;
    model.dataFilter.iirINum()[1] = 0.0;
    model.dataFilter.iirIDen()[1] = 0.0;
    model.publishEntry(
        MsgTypeIdAcquisitionData, rows({{0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 0, 2, 2, 2, 2}}));
    ASSERT_EQ(next(), Success);
    EXPECT_EQ(out.dataLen, 8u);
    EXPECT_EQ(model.procedures.currentSums(), (std::vector<int64_t>{14, 25, 36, 47}));
    EXPECT_EQ(model.procedures.sampleFrames(), 4);
}

// Holding the filter lock stalls a conversion with its entries taken; the
// purge must wait for it.
TEST_F(Consumer, PurgeWaitsForTheConversionInProgress)
{
    ScopedManualClock clock;
    model.publishEntry(MsgTypeIdAcquisitionData, rows({{1, 2, 3, 4, 5, 6, 7, 8}}));
    model.publishEntry(MsgTypeIdAcquisitionHeader, {1, 2, 3, 4});

    std::unique_lock<std::mutex> filterLock(model.ljMutex);
    ErrorCodes_t result = ErrorUnknown;
    std::thread consumer([&] { result = next(); });
    while (!model.entriesClaimed()) {
        std::this_thread::yield();
    }
    std::atomic<bool> purged{false};
    std::thread purger([&] {
        model.purgeData();
        purged = true;
    });
    ASSERT_TRUE(clock->waitForBlockedThreads(1));
    EXPECT_FALSE(purged);

    filterLock.unlock();
    consumer.join();
    purger.join();
    EXPECT_EQ(result, Success);
    EXPECT_EQ(delivered(), rows({{1, 2, 3, 4, 5, 6, 7, 8}}));
    EXPECT_EQ(model.pendingMessages(), 0u);
}

// The parser laps the entries while they are being converted: what was
// converted is not handed out.
class LappedWhileReading : public Consumer, public ::testing::WithParamInterface<bool> { };

TEST_P(LappedWhileReading, DropsTheConvertedEntries)
{
    const bool overflowEnabled = GetParam();
    model.setRxMessageTypeEnabled(MsgTypeIdAcquisitionDataOverflow, overflowEnabled);
    model.publishEntry(MsgTypeIdAcquisitionData, rows({{1, 1, 1, 1, 1, 1, 1, 1}}));
    model.publishEntry(MsgTypeIdAcquisitionData, rows({{2, 2, 2, 2, 2, 2, 2, 2}}));

    std::unique_lock<std::mutex> filterLock(model.ljMutex);
    ErrorCodes_t result = ErrorUnknown;
    std::thread consumer([&] { result = next(); });
    while (!model.entriesClaimed()) {
        std::this_thread::yield();
    }
    for (int k = 0; k < 65536; ++k) {
        model.publishEntry(MsgTypeIdAcquisitionTail, {static_cast<int16_t>(k % 30000)});
    }
    filterLock.unlock();
    consumer.join();

    if (overflowEnabled) {
        EXPECT_EQ(result, Success);
        EXPECT_EQ(out.msgTypeId, MsgTypeIdAcquisitionDataOverflow);
        EXPECT_EQ(out.value, 65538u);
        EXPECT_EQ(delivered(), (std::vector<int16_t>{2, 0}));
    } else {
        EXPECT_EQ(result, ErrorNoDataAvailable);
        EXPECT_EQ(out.dataLen, 0u);
    }
    EXPECT_EQ(model.pendingMessages(), 65536u);
    ASSERT_EQ(next(), Success);
    EXPECT_EQ(out.msgTypeId, MsgTypeIdAcquisitionTail);
    EXPECT_EQ(out.headerWords[0], 0);
}

INSTANTIATE_TEST_SUITE_P(OverflowMessage, LappedWhileReading, ::testing::Bool());

// Frames of many samples fill the sample ring long before the message queue:
// a reader that falls behind by more than the ring's worth of samples, with
// few entries queued, must not be handed the samples that later frames
// wrote over theirs. The overwritten entries are reported as an overflow
// (or, without that message, skipped) and the intact ones are delivered.
class SampleRingLapped : public ::testing::TestWithParam<bool> {
protected:
    // 4 + 4 channels, 512 samples a frame: 4096 words, 16 frames a ring.
    static tavu_test::TestModelConfig bigFrames()
    {
        tavu_test::TestModelConfig c;
        c.samplesPerMessage = 512;
        return c;
    }
    static constexpr uint32_t FrameWords = 4096;
    static constexpr int Frames = 20;

    void SetUp() override
    {
        ringBefore = TavuDevice::setRxDataRingSize(TavuDevice::MinRxDataRingSize);
        model = std::make_unique<TestModel>(bigFrames());
        ASSERT_EQ(model->allocateBuffers(), Success);
        ASSERT_EQ(model->rxDataRingSize(), FrameWords * 16);
        model->createChannelData();
        model->setParsingStatus(1);
        model->beginFrameParsing(2, false);
        ASSERT_EQ(MessageDispatcher::allocateRxDataBuffer(data), Success);
    }
    void TearDown() override
    {
        MessageDispatcher::deallocateRxDataBuffer(data);
        model.reset();
        TavuDevice::setRxDataRingSize(ringBefore);
    }

    // Frame k holds the value k + 1 in every word. Each frame is parsed
    // when its successor's sync word closes it.
    void parseFrames(int from, int to)
    {
        for (int k = from; k < to; ++k) {
            model->appendRaw(tavu_test::frameBytes(
                0, std::vector<int16_t>(FrameWords, static_cast<int16_t>(k + 1))));
            model->parseRxRawBufferPass();
        }
        model->appendRaw(tavu_test::syncBytes());
        model->parseRxRawBufferPass();
    }

    uint32_t ringBefore = 0;
    std::unique_ptr<TestModel> model;
    RxOutput_t out;
    int16_t* data = nullptr;
};

TEST_P(SampleRingLapped, OverwrittenSamplesAreNeverDeliveredAsData)
{
    const bool overflowEnabled = GetParam();
    model->setRxMessageTypeEnabled(MsgTypeIdAcquisitionDataOverflow, overflowEnabled);
    parseFrames(0, Frames);
    ASSERT_EQ(model->pendingMessages(), static_cast<uint32_t>(Frames));

    // Frames 16 to 19 wrote over frames 0 to 3: those four are lost.
    if (overflowEnabled) {
        ASSERT_EQ(model->getNextMessage(out, data), Success);
        EXPECT_EQ(out.msgTypeId, MsgTypeIdAcquisitionDataOverflow);
        ASSERT_EQ(out.dataLen, 2u);
        EXPECT_EQ(data[0], 4);
        EXPECT_EQ(data[1], 0);
    }
    ASSERT_EQ(model->getNextMessage(out, data), Success);
    ASSERT_EQ(out.msgTypeId, MsgTypeIdAcquisitionData);
    ASSERT_EQ(out.dataLen, FrameWords * 16);
    for (uint32_t k = 0; k < out.dataLen; k += FrameWords) {
        EXPECT_EQ(data[k], static_cast<int16_t>(5 + k / FrameWords)) << "word " << k;
        EXPECT_EQ(data[k + FrameWords - 1], data[k]) << "word " << k;
    }
    EXPECT_EQ(model->pendingMessages(), 0u);
}

// The parser laps the samples of the entries the reader is converting:
// what was converted is not handed out as data.
TEST_P(SampleRingLapped, SamplesOverwrittenWhileReadAreDropped)
{
    const bool overflowEnabled = GetParam();
    model->setRxMessageTypeEnabled(MsgTypeIdAcquisitionDataOverflow, overflowEnabled);
    parseFrames(0, 2);

    std::unique_lock<std::mutex> filterLock(model->ljMutex);
    ErrorCodes_t result = ErrorUnknown;
    std::thread consumer([&] { result = model->getNextMessage(out, data); });
    while (!model->entriesClaimed()) {
        std::this_thread::yield();
    }
    // Fifteen more frames: frame 16 overwrites frame 0.
    parseFrames(2, 17);
    filterLock.unlock();
    consumer.join();

    if (overflowEnabled) {
        EXPECT_EQ(result, Success);
        EXPECT_EQ(out.msgTypeId, MsgTypeIdAcquisitionDataOverflow);
    } else {
        EXPECT_EQ(result, ErrorNoDataAvailable);
        EXPECT_EQ(out.dataLen, 0u);
    }
    // The next delivery starts at an intact frame.
    ASSERT_EQ(model->getNextMessage(out, data), Success);
    ASSERT_EQ(out.msgTypeId, MsgTypeIdAcquisitionData);
    EXPECT_GE(data[0], 2);
    for (uint32_t k = 0; k < out.dataLen; k += FrameWords) {
        EXPECT_EQ(data[k], static_cast<int16_t>(data[0] + k / FrameWords)) << "word " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(OverflowMessage, SampleRingLapped, ::testing::Bool());

TEST_F(Consumer, PurgeDropsEverythingQueued)
{
    model.publishEntry(MsgTypeIdAcquisitionHeader, {1, 2, 3, 4});
    model.publishEntry(MsgTypeIdAcquisitionTail, {1});
    EXPECT_EQ(model.purgeData(), Success);
    EXPECT_EQ(model.pendingMessages(), 0u);
    model.publishEntry(MsgTypeIdAcquisitionTail, {9});
    ASSERT_EQ(next(), Success);
    EXPECT_EQ(out.headerWords[0], 9);
}

} // namespace
