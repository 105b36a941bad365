#ifndef TAVU_TESTS_DEVICELIB_FPGA_TESTMODEL_H
#define TAVU_TESTS_DEVICELIB_FPGA_TESTMODEL_H

// A small FPGA-board model on the fake transport: a few channels on a couple
// of boards, every frame kind, one coder of each coder class, tables with
// one or two entries, and a reset sequence without boot wait.
//
// Frame kinds and their type words (running word offsets, as the real
// models lay them out), with T = voltage + current channels and
// n = samples per message:
//   0 data          type 0            n*T words
//   1 data blocked  type n*T          n*T words
//   2 current only  type 2nT          n*I words
//   3 voltage only  type 2nT + nI     V words
//   4 header        next              4 words
//   5 tail          next              1 word
//   6 auxiliary     next              1 word
//
// Register image (words), for I current channels and B boards:
//   0            bit 0 hardware reset (BoolArrayCoder), bit 1 firmware reset
//                (BoolNegatedArrayCoder, active low)
//   1            bits 0-3 sampling rate (BoolRandomArrayCoder)
//   2 ..         channel switches, one bit per channel (BoolArrayCoder)
//   then         holding voltage, one word per channel (DoubleTwosCompCoder)
//   then         shunt conductance, one word per channel (DoubleTwosCompCoder)
//   then         gate voltage, one word per board (DoubleOffsetBinaryCoder)
//   then         pipette capacitance per channel (MultiRangeCoder): a 1-bit
//                range per channel, then per range one word per channel
//                (DoubleOffsetBinaryCoder)
// txDataWords is the total rounded up to even. TestModel::layout() gives
// the first word of each block.

#include "devicelib/core/BoolArrayCoder.h"
#include "devicelib/core/BoolNegatedArrayCoder.h"
#include "devicelib/core/BoolRandomArrayCoder.h"
#include "devicelib/core/DoubleOffsetBinaryCoder.h"
#include "devicelib/core/DoubleTwosCompCoder.h"
#include "devicelib/core/MultiRangeCoder.h"
#include "devicelib/fpga/FakeTransport.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

namespace tavu_test {

struct TestModelConfig {
    uint16_t voltageChannels = 4;
    uint16_t currentChannels = 4;
    uint16_t boards = 2;
    uint32_t samplesPerMessage = 1;
    // 2 (Opal Kelly style, sync 0x5AA5) or 4 (USB data board, 0x5AA55AA5,
    // blocked data frames recognised).
    uint32_t syncBytes = 2;
};

struct TestModelLayout {
    uint16_t resetWord = 0;
    uint16_t samplingRateWord = 1;
    uint16_t channelOnOffWord = 2;
    uint16_t vHoldWord = 0;
    uint16_t shConductanceWord = 0;
    uint16_t gateWord = 0;
    uint16_t pipetteRangeWord = 0;
    uint16_t pipetteValueWord = 0;
    uint16_t totalWords = 0;
};

class TestModel : public FakeTransport {
public:
    explicit TestModel(TestModelConfig config = TestModelConfig(), std::string id = "TEST000001")
        : FakeTransport(std::move(id))
        , cfg(config)
    {
        deviceName = "TestModel";
        voltageChannelsNum = cfg.voltageChannels;
        currentChannelsNum = cfg.currentChannels;
        totalChannelsNum = static_cast<uint16_t>(cfg.voltageChannels + cfg.currentChannels);
        totalBoardsNum = cfg.boards;
        bootWaitSeconds = 0;

        // Receive framing.
        const uint32_t v = cfg.voltageChannels;
        const uint32_t i = cfg.currentChannels;
        const uint32_t n = cfg.samplesPerMessage;
        rxSamplesPerMessage = n;
        rxSyncWord = cfg.syncBytes == 4 ? 0x5AA55AA5u : 0x5AA5u;
        parserSyncBytes = cfg.syncBytes;
        parserBlockedKind = cfg.syncBytes == 4;
        const uint16_t lengths[RxFrameKindsNum]
            = {static_cast<uint16_t>(n * (v + i)), static_cast<uint16_t>(n * (v + i)),
                static_cast<uint16_t>(n * i), static_cast<uint16_t>(v), 4, 1, 1};
        uint16_t offset = 0;
        uint16_t longest = 0;
        for (uint16_t k = 0; k < RxFrameKindsNum; ++k) {
            rxWordOffsets[k] = offset;
            rxWordLengths[k] = lengths[k];
            offset = static_cast<uint16_t>(offset + lengths[k]);
            longest = std::max(longest, lengths[k]);
        }
        rxMaxPayloadBytes = 2u * longest;

        // Tables.
        clampingModalities.assign({VoltageClamp, CurrentClamp});
        vcCurrentRanges.assign({RangedMeasurement_t(-10.0, 10.0, 10.0 / 32768.0, PrefixNano, "A")});
        vcVoltageRanges.assign({RangedMeasurement_t(-500.0, 500.0, 0.125, PrefixMilli, "V")});
        ccCurrentRanges.assign({RangedMeasurement_t(-8.0, 8.0, 8.0 / 32768.0, PrefixNano, "A")});
        ccVoltageRanges.assign(
            {RangedMeasurement_t(-1000.0, 1000.0, 1000.0 / 32768.0, PrefixMilli, "V")});
        samplingRates.assign(
            {Measurement_t(10.0, PrefixKilo, "Hz"), Measurement_t(20.0, PrefixKilo, "Hz")});
        realSamplingRatesArray
            = {Measurement_t(100.0, PrefixMicro, "s"), Measurement_t(50.0, PrefixMicro, "s")};
        samplingRates.setCount(2);
        samplingRate = samplingRatesArray()[0];
        integrationStep = realSamplingRatesArray[0];
        gateVoltageRange = RangedMeasurement_t(-5.0, 5.0, 10.0 / 65536.0, PrefixNone, "V");
        zapDurationRange = RangedMeasurement_t(0.0, 1.0, 0.001, PrefixMilli, "s");
        currentRange = vcCurrentRangesArray()[0];
        currentResolution = currentRange.step;
        voltageRange = vcVoltageRangesArray()[0];
        voltageResolution = voltageRange.step;

        buildRegisterMap();
    }

    ~TestModel() override { deinitialize(); }

    const TestModelConfig& config() const { return cfg; }
    const TestModelLayout& layout() const { return map; }

    std::atomic<int> resetSequenceRuns{0};

    // Open up the coder members for tests of the commands built on them.
    using TavuDevice::coders;

protected:
    ErrorCodes_t runResetSequence() override
    {
        ++resetSequenceRuns;
        return Success;
    }

private:
    template <typename T, typename Config> T* make(Config config)
    {
        coders.owned().push_back(std::make_unique<T>(config));
        return static_cast<T*>(coders.owned().back().get());
    }

    void buildRegisterMap()
    {
        const uint16_t channels = cfg.currentChannels;
        const uint16_t boards = cfg.boards;
        uint16_t word = 3;
        map.channelOnOffWord = 2;
        word = static_cast<uint16_t>(map.channelOnOffWord + (channels + 15) / 16);
        map.vHoldWord = word;
        word = static_cast<uint16_t>(word + channels);
        map.shConductanceWord = word;
        word = static_cast<uint16_t>(word + channels);
        map.gateWord = word;
        word = static_cast<uint16_t>(word + boards);
        map.pipetteRangeWord = word;
        word = static_cast<uint16_t>(word + (channels + 15) / 16);
        map.pipetteValueWord = word;
        word = static_cast<uint16_t>(word + 2 * channels);
        map.totalWords = static_cast<uint16_t>((word + 1) & ~1);

        txDataWords = map.totalWords;
        txMaxWords = map.totalWords;
        txMaxRegisters = static_cast<uint16_t>(map.totalWords / 2);
        txWords.assign(map.totalWords, 0);
        txModifiedStartingWord = txDataWords;
        txModifiedEndingWord = 0;

        coders.record().deviceResetCoder
            = make<BoolArrayCoder>(BoolCoder::CoderConfig_t{map.resetWord, 0, 1});
        coders.record().fpgaResetCoder
            = make<BoolNegatedArrayCoder>(BoolCoder::CoderConfig_t{map.resetWord, 1, 1});
        BoolRandomArrayCoder* rate
            = make<BoolRandomArrayCoder>(BoolCoder::CoderConfig_t{map.samplingRateWord, 0, 4});
        rate->addMapItem(0x5);
        rate->addMapItem(0xA);
        coders.record().samplingRateCoder = rate;

        for (uint16_t c = 0; c < channels; ++c) {
            coders.record().channelOnOffCoders.push_back(make<BoolArrayCoder>(
                BoolCoder::CoderConfig_t{static_cast<uint16_t>(map.channelOnOffWord + c / 16),
                    static_cast<uint16_t>(c % 16), 1}));
        }
        coders.record().vHoldTunerCoders.resize(1);
        coders.record().calibShConductanceCoders.resize(1);
        for (uint16_t c = 0; c < channels; ++c) {
            coders.record().vHoldTunerCoders[0].push_back(
                make<DoubleTwosCompCoder>(DoubleCoder::CoderConfig_t{
                    static_cast<uint16_t>(map.vHoldWord + c), 0, 16, 0.125, -500.0, 500.0}));
            coders.record().calibShConductanceCoders[0].push_back(
                make<DoubleTwosCompCoder>(DoubleCoder::CoderConfig_t{
                    static_cast<uint16_t>(map.shConductanceWord + c), 0, 16, 0.01, -100.0, 100.0}));
        }
        for (uint16_t b = 0; b < boards; ++b) {
            coders.record().gateVoltageCoders.push_back(
                make<DoubleOffsetBinaryCoder>(DoubleCoder::CoderConfig_t{
                    static_cast<uint16_t>(map.gateWord + b), 0, 16, 10.0 / 65536.0, -5.0, 5.0}));
        }
        for (uint16_t c = 0; c < channels; ++c) {
            MultiRangeCoder::MultiRangeConfig_t multi;
            multi.rangeCoder = make<BoolArrayCoder>(
                BoolCoder::CoderConfig_t{static_cast<uint16_t>(map.pipetteRangeWord + c / 16),
                    static_cast<uint16_t>(c % 16), 1});
            multi.doubleCoders.push_back(make<DoubleOffsetBinaryCoder>(DoubleCoder::CoderConfig_t{
                static_cast<uint16_t>(map.pipetteValueWord + c), 0, 16, 0.01, 0.0, 10.0}));
            multi.doubleCoders.push_back(make<DoubleOffsetBinaryCoder>(DoubleCoder::CoderConfig_t{
                static_cast<uint16_t>(map.pipetteValueWord + channels + c), 0, 16, 0.1, 10.0,
                100.0}));
            multi.thresholds = {10.0};
            coders.record().pipetteCapValCompensationMultiCoders.push_back(
                make<MultiRangeCoder>(multi));
        }
    }

    TestModelConfig cfg;
    TestModelLayout map;
};

} // namespace tavu_test

#endif
