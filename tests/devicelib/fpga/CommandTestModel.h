#ifndef TAVU_TESTS_DEVICELIB_FPGA_COMMANDTESTMODEL_H
#define TAVU_TESTS_DEVICELIB_FPGA_COMMANDTESTMODEL_H

// The test model with a coder for every command of the device: two ranges
// for every signal, each with a unit prefix of its own so that a value left
// in the wrong prefix lands on a wrong register value, filters with a
// sampling-rate map that leaves rate 1 out, readouts, custom controls and
// the calibration coders. Its calibration tables are filled with known
// values in base units (see fillCalibration) instead of being read from
// files.
//
// Ranges (index 0 / index 1), with the coders' resolution in the range's
// prefix; every value coder is a 16-bit two's-complement coder unless said:
//   VC current     +-10 nA            / +-200 pA
//   VC voltage     +-500 mV, 0.125 mV / +-2 V, 0.001 V   (holding, half and
//                                                         liquid junction)
//   CC current     +-8 nA, 0.001 nA   / +-800 pA, 0.1 pA (holding, half)
//   CC voltage     +-1000 mV          / +-10 V
//   calibration offsets: the offset ranges below, their step as resolution;
//   gains: 0 .. 32 - 2^-10, step 2^-10 (offset binary, 15 bits)
//
// Register image after the words of TestModel (see CommandTestLayout): one
// word per switch kind with a bit per channel, the zap duration (offset
// binary, 0 .. 1 ms in us steps), one word of selectors (2 bits each:
// VC current, VC voltage, CC current, CC voltage range; VC current, VC
// voltage, CC current, CC voltage filter), one word of options (bits 0-3
// voltage readout with patterns 0x3, 0xC; bits 4-5 current readout; bits
// 8, 9 the custom flags; bits 10-11 the custom option), the custom double
// (resolution 0.5, +-100), the state array's reaction time (offset binary,
// samples), then per-channel blocks of one word per channel.

#include "devicelib/fpga/TestModel.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace tavu_test {

struct CommandTestLayout {
    uint16_t stimulusOnOffWord = 0;
    uint16_t calibResistorWord = 0;
    uint16_t vcCurrentReaderWord = 0;
    uint16_t ccVoltageReaderWord = 0;
    uint16_t ccStimulusWord = 0;
    uint16_t zapWord = 0;
    uint16_t zapDurationWord = 0;
    uint16_t selectorsWord = 0;
    uint16_t optionsWord = 0;
    uint16_t customDoubleWord = 0;
    uint16_t reactionTimeWord = 0;
    // First word of a per-channel (per-board) block, by range where there
    // is one block per range.
    std::array<uint16_t, 2> vHold{};
    std::array<uint16_t, 2> vHalf{};
    std::array<uint16_t, 2> cHold{};
    std::array<uint16_t, 2> cHalf{};
    std::array<uint16_t, 2> liquidJunction{};
    uint16_t source = 0;
    uint16_t vcCurrentGain = 0;
    uint16_t ccVoltageGain = 0;
    uint16_t vcVoltageGain = 0;
    uint16_t ccCurrentGain = 0;
    std::array<uint16_t, 2> vcCurrentOffset{};
    std::array<uint16_t, 2> ccVoltageOffset{};
    std::array<uint16_t, 2> vcVoltageOffset{};
    std::array<uint16_t, 2> ccCurrentOffset{};
    std::array<uint16_t, 2> shConductance{};
    uint16_t totalWords = 0;
};

// A call of setCompensationValues, which the models implement.
struct CompensationValuesCall {
    std::vector<uint16_t> channels;
    CompensationUserParams_t parameter = U_CpVc;
    std::vector<double> values;
    bool apply = false;
};

class CommandTestModel : public TestModel {
public:
    explicit CommandTestModel(TestModelConfig config = TestModelConfig(), std::string id = "TEST000002")
        : TestModel(config, std::move(id))
    {
        vcCurrentRangesArray.push_back(RangedMeasurement_t(-200.0, 200.0, 200.0 / 32768.0, PrefixPico, "A"));
        vcCurrentRangesNum = 2;
        vcVoltageRangesArray.push_back(RangedMeasurement_t(-2.0, 2.0, 0.001, PrefixNone, "V"));
        vcVoltageRangesNum = 2;
        ccCurrentRangesArray = {RangedMeasurement_t(-8.0, 8.0, 0.001, PrefixNano, "A"),
                                RangedMeasurement_t(-800.0, 800.0, 0.1, PrefixPico, "A")};
        ccCurrentRangesNum = 2;
        ccVoltageRangesArray.push_back(RangedMeasurement_t(-10.0, 10.0, 10.0 / 32768.0, PrefixNone, "V"));
        ccVoltageRangesNum = 2;
        liquidJunctionRangesArray = vcVoltageRangesArray;
        liquidJunctionRangesNum = 2;
        liquidJunctionRange = liquidJunctionRangesArray[0];
        liquidJunctionResolution = liquidJunctionRange.step;
        sourceVoltageRange = RangedMeasurement_t(-2.0, 2.0, 0.001, PrefixNone, "V");
        zapDurationRange = RangedMeasurement_t(0.0, 1.0, 0.001, PrefixMilli, "s");

        vcCurrentFiltersArray = {Measurement_t(1.0, PrefixKilo, "Hz"), Measurement_t(3.0, PrefixKilo, "Hz"),
                                 Measurement_t(10.0, PrefixKilo, "Hz")};
        vcCurrentFiltersNum = 3;
        ccVoltageFiltersArray = vcCurrentFiltersArray;
        ccVoltageFiltersNum = 3;
        vcVoltageFiltersArray = {Measurement_t(1.0, PrefixKilo, "Hz"), Measurement_t(10.0, PrefixKilo, "Hz")};
        vcVoltageFiltersNum = 2;
        ccCurrentFiltersArray = vcVoltageFiltersArray;
        ccCurrentFiltersNum = 2;
        // Rate 1 is mapped to no filter.
        samplingRateCurrentFilterMap = {{0, 2}};
        samplingRateVoltageFilterMap = {{0, 1}};

        customFlagsNum = 2;
        customFlagsNames = {"flag A", "flag B"};
        customFlagsDefault = {false, false};
        customOptionsNum = 1;
        customOptionsNames = {"option"};
        customOptionsDescriptions = {{"one", "two", "three"}};
        customOptionsDefault = {0};
        customDoublesNum = 1;
        customDoublesNames = {"number"};
        customDoublesRanges = {RangedMeasurement_t(-100.0, 100.0, 0.5, PrefixNone, "")};
        customDoublesDefault = {0.0};

        const RangedMeasurement_t gainRange(0.0, 32.0 - 1.0 / 1024.0, 1.0 / 1024.0, PrefixNone, "");
        calibVcCurrentGainRange = gainRange;
        calibCcVoltageGainRange = gainRange;
        calibVcVoltageGainRange = gainRange;
        calibCcCurrentGainRange = gainRange;
        calibVcCurrentOffsetRanges = {RangedMeasurement_t(-2.0, 2.0, 0.001, PrefixNano, "A"),
                                      RangedMeasurement_t(-200.0, 200.0, 0.1, PrefixPico, "A")};
        calibCcVoltageOffsetRanges = {RangedMeasurement_t(-10.0, 10.0, 0.01, PrefixMilli, "V"),
                                      RangedMeasurement_t(-0.1, 0.1, 0.0001, PrefixNone, "V")};
        calibVcVoltageOffsetRanges = {RangedMeasurement_t(-10.0, 10.0, 0.01, PrefixMilli, "V"),
                                      RangedMeasurement_t(-0.01, 0.01, 0.00001, PrefixNone, "V")};
        calibCcCurrentOffsetRanges = {RangedMeasurement_t(-1.0, 1.0, 0.001, PrefixNano, "A"),
                                      RangedMeasurement_t(-100.0, 100.0, 0.1, PrefixPico, "A")};
        calibShConductanceRanges = {RangedMeasurement_t(-100.0, 100.0, 0.01, PrefixNano, "S"),
                                    RangedMeasurement_t(-100.0, 100.0, 0.01, PrefixPico, "S")};

        buildCommandCoders();
    }

    const CommandTestLayout& commandLayout() const { return words; }

    // Without threads: buffers, channel data (with the calibration of
    // fillCalibration), the channel list of the default configuration and
    // the modality; nothing is encoded.
    void prepare(ClampingModality_t modality = VoltageClamp)
    {
        allocateBuffers();
        createChannelData();
        allChannelIndexes.clear();
        for (uint16_t c = 0; c < currentChannelsNum; ++c) {
            allChannelIndexes.push_back(c);
        }
        selectedClampingModality = modality;
    }

    // Every table in base units, as the calibration files give them; the
    // register value of entry [r][c] in its calibration range is 10 (r + 1)
    // (c + 1) for offsets and the shunt conductance, and
    // 1024 + 256 r + c for gains.
    void fillCalibration()
    {
        const auto gains = [this](uint32_t rangesNum) {
            std::vector<std::vector<Measurement_t>> table(rangesNum);
            for (uint32_t r = 0; r < rangesNum; ++r) {
                for (uint16_t c = 0; c < currentChannelsNum; ++c) {
                    table[r].push_back(Measurement_t(1.0 + 0.25 * r + c / 1024.0, PrefixNone, ""));
                }
            }
            return table;
        };
        const auto offsets = [this](const std::vector<RangedMeasurement_t>& ranges) {
            std::vector<std::vector<Measurement_t>> table(ranges.size());
            for (std::size_t r = 0; r < ranges.size(); ++r) {
                for (uint16_t c = 0; c < currentChannelsNum; ++c) {
                    const double value = 10.0 * (r + 1) * (c + 1) * ranges[r].step;
                    table[r].push_back(
                        Measurement_t(value * powerOf1000(ranges[r].prefix - PrefixNone), PrefixNone, ranges[r].unit));
                }
            }
            return table;
        };
        CalibrationParams_t c;
        c.vcCurrentGains = gains(vcCurrentRangesNum);
        c.vcCurrentOffsets = offsets(calibVcCurrentOffsetRanges);
        c.vcVoltageGains = gains(vcVoltageRangesNum);
        c.vcVoltageOffsets = offsets(calibVcVoltageOffsetRanges);
        c.rsCalibration.assign(vcCurrentRangesNum,
                               std::vector<Measurement_t>(currentChannelsNum, Measurement_t(0.0, PrefixNone, "V")));
        c.shCalibration = offsets(calibShConductanceRanges);
        c.ccVoltageGains = gains(ccVoltageRangesNum);
        c.ccVoltageOffsets = offsets(calibCcVoltageOffsetRanges);
        c.ccCurrentGains = gains(ccCurrentRangesNum);
        c.ccCurrentOffsets = offsets(calibCcCurrentOffsetRanges);
        calibrationParams = c;
        loadedCalibrationParams = c;
        calibrationLoadingError = Success;
    }

    // What setCompensationValues was last called with, and what it answers.
    std::vector<CompensationValuesCall> compensationCalls;
    ErrorCodes_t compensationResult = Success;

    ErrorCodes_t setCompensationValues(std::vector<uint16_t> channelIndexes, CompensationUserParams_t parameter,
                                       std::vector<double> values, bool apply) override
    {
        compensationCalls.push_back({std::move(channelIndexes), parameter, std::move(values), apply});
        return compensationResult;
    }

    // Open up the state and coders the command tests set and read.
    using TavuDevice::selectedClampingModality;
    using TavuDevice::allChannelIndexes;
    using TavuDevice::selectedVcCurrentRangeIdx;
    using TavuDevice::selectedVcVoltageRangeIdx;
    using TavuDevice::selectedCcCurrentRangeIdx;
    using TavuDevice::selectedCcVoltageRangeIdx;
    using TavuDevice::selectedLiquidJunctionRangeIdx;
    using TavuDevice::selectedVcCurrentFilterIdx;
    using TavuDevice::selectedVcVoltageFilterIdx;
    using TavuDevice::selectedCcCurrentFilterIdx;
    using TavuDevice::selectedCcVoltageFilterIdx;
    using TavuDevice::selectedSamplingRateIdx;
    using TavuDevice::selectedVoltageReadoutIdx;
    using TavuDevice::selectedCurrentReadoutIdx;
    using TavuDevice::samplingRateCurrentFilterMap;
    using TavuDevice::voltageRange;
    using TavuDevice::currentRange;
    using TavuDevice::liquidJunctionRange;
    using TavuDevice::voltageResolution;
    using TavuDevice::currentResolution;
    using TavuDevice::liquidJunctionResolution;
    using TavuDevice::liquidJunctionSameRangeAsVcDac;
    using TavuDevice::selectedVoltageHoldVector;
    using TavuDevice::selectedCurrentHoldVector;
    using TavuDevice::selectedVoltageHalfVector;
    using TavuDevice::selectedCurrentHalfVector;
    using TavuDevice::selectedLiquidJunctionVector;
    using TavuDevice::selectedGateVoltageVector;
    using TavuDevice::selectedSourceVoltageVector;
    using TavuDevice::compensationsEnableFlags;
    using TavuDevice::compValueMatrix;
    using TavuDevice::loadedCalibrationParams;
    using TavuDevice::stateArrayReactionTime;
    using TavuDevice::updateLiquidJunctionVoltage;
    using TavuDevice::stimulusOnOffCoders;
    using TavuDevice::ccStimulusOnOffCoders;
    using TavuDevice::cHoldTunerCoders;
    using TavuDevice::liquidJunctionVoltageCoders;
    using TavuDevice::vcVoltageRangeCoder;
    using TavuDevice::vcCurrentFilterCoder;
    using TavuDevice::voltageReadoutCoder;
    using TavuDevice::zapDurationCoder;
    using TavuDevice::calibVcCurrentGainCoders;
    using TavuDevice::calibCcVoltageOffsetCoders;
    using TavuDevice::customFlagsCoders;
    using TavuDevice::customFlagsNum;

protected:
    void loadCalibration() override { fillCalibration(); }

private:
    template <typename T, typename Config>
    T* make(Config config)
    {
        T* coder = new T(config);
        coders.push_back(coder);
        return coder;
    }

    // Bit c of word w for channels c.
    std::vector<BoolCoder*> channelBits(uint16_t w)
    {
        std::vector<BoolCoder*> out;
        for (uint16_t c = 0; c < currentChannelsNum; ++c) {
            out.push_back(make<BoolArrayCoder>(
                BoolCoder::CoderConfig_t{static_cast<uint16_t>(w + c / 16), static_cast<uint16_t>(c % 16), 1}));
        }
        return out;
    }

    // One two's-complement word per index from word w on.
    std::vector<DoubleCoder*> wordsFrom(uint16_t w, std::size_t n, double resolution, double minValue,
                                        double maxValue)
    {
        std::vector<DoubleCoder*> out;
        for (std::size_t k = 0; k < n; ++k) {
            out.push_back(make<DoubleTwosCompCoder>(DoubleCoder::CoderConfig_t{
                static_cast<uint16_t>(w + k), 0, 16, resolution, minValue, maxValue}));
        }
        return out;
    }

    // The same shape with one block per range.
    std::vector<std::vector<DoubleCoder*>> perRange(const std::array<uint16_t, 2>& blocks,
                                                    const std::vector<RangedMeasurement_t>& ranges)
    {
        std::vector<std::vector<DoubleCoder*>> out;
        for (std::size_t r = 0; r < 2; ++r) {
            out.push_back(wordsFrom(blocks[r], currentChannelsNum, ranges[r].step, ranges[r].min, ranges[r].max));
        }
        return out;
    }

    void buildCommandCoders()
    {
        const uint16_t channels = currentChannelsNum;
        const uint16_t bitWords = static_cast<uint16_t>((channels + 15) / 16);
        uint16_t next = layout().totalWords;
        const auto take = [&next](uint16_t n) {
            const uint16_t first = next;
            next = static_cast<uint16_t>(next + n);
            return first;
        };
        words.stimulusOnOffWord = take(bitWords);
        words.calibResistorWord = take(bitWords);
        words.vcCurrentReaderWord = take(bitWords);
        words.ccVoltageReaderWord = take(bitWords);
        words.ccStimulusWord = take(bitWords);
        words.zapWord = take(bitWords);
        words.zapDurationWord = take(1);
        words.selectorsWord = take(1);
        words.optionsWord = take(1);
        words.customDoubleWord = take(1);
        words.reactionTimeWord = take(1);
        words.vHold = {layout().vHoldWord, take(channels)};
        words.vHalf = {take(channels), take(channels)};
        words.cHold = {take(channels), take(channels)};
        words.cHalf = {take(channels), take(channels)};
        words.liquidJunction = {take(channels), take(channels)};
        words.source = take(totalBoardsNum);
        words.vcCurrentGain = take(channels);
        words.ccVoltageGain = take(channels);
        words.vcVoltageGain = take(channels);
        words.ccCurrentGain = take(channels);
        words.vcCurrentOffset = {take(channels), take(channels)};
        words.ccVoltageOffset = {take(channels), take(channels)};
        words.vcVoltageOffset = {take(channels), take(channels)};
        words.ccCurrentOffset = {take(channels), take(channels)};
        words.shConductance = {layout().shConductanceWord, take(channels)};
        words.totalWords = static_cast<uint16_t>((next + 1) & ~1);

        txDataWords = words.totalWords;
        txMaxWords = words.totalWords;
        txMaxRegisters = static_cast<uint16_t>(words.totalWords / 2);
        txWords.resize(words.totalWords, 0);
        txModifiedStartingWord = txDataWords;
        txModifiedEndingWord = 0;

        stimulusOnOffCoders = channelBits(words.stimulusOnOffWord);
        calibResistorCoders = channelBits(words.calibResistorWord);
        vcCurrentReaderOnOffCoders = channelBits(words.vcCurrentReaderWord);
        ccVoltageReaderOnOffCoders = channelBits(words.ccVoltageReaderWord);
        ccStimulusOnOffCoders = channelBits(words.ccStimulusWord);
        zapCoders = channelBits(words.zapWord);
        zapDurationCoder = make<DoubleOffsetBinaryCoder>(
            DoubleCoder::CoderConfig_t{words.zapDurationWord, 0, 16, 0.001, 0.0, 1.0});

        const uint16_t s = words.selectorsWord;
        vcCurrentRangeCoder = make<BoolArrayCoder>(BoolCoder::CoderConfig_t{s, 0, 2});
        vcVoltageRangeCoder = make<BoolArrayCoder>(BoolCoder::CoderConfig_t{s, 2, 2});
        ccCurrentRangeCoder = make<BoolArrayCoder>(BoolCoder::CoderConfig_t{s, 4, 2});
        ccVoltageRangeCoder = make<BoolArrayCoder>(BoolCoder::CoderConfig_t{s, 6, 2});
        vcCurrentFilterCoder = make<BoolArrayCoder>(BoolCoder::CoderConfig_t{s, 8, 2});
        vcVoltageFilterCoder = make<BoolArrayCoder>(BoolCoder::CoderConfig_t{s, 10, 2});
        ccCurrentFilterCoder = make<BoolArrayCoder>(BoolCoder::CoderConfig_t{s, 12, 2});
        ccVoltageFilterCoder = make<BoolArrayCoder>(BoolCoder::CoderConfig_t{s, 14, 2});

        const uint16_t o = words.optionsWord;
        BoolRandomArrayCoder* readout = make<BoolRandomArrayCoder>(BoolCoder::CoderConfig_t{o, 0, 4});
        readout->addMapItem(0x3);
        readout->addMapItem(0xC);
        voltageReadoutCoder = readout;
        currentReadoutCoder = make<BoolArrayCoder>(BoolCoder::CoderConfig_t{o, 4, 2});
        customFlagsCoders = {make<BoolArrayCoder>(BoolCoder::CoderConfig_t{o, 8, 1}),
                             make<BoolArrayCoder>(BoolCoder::CoderConfig_t{o, 9, 1})};
        customOptionsCoders = {make<BoolArrayCoder>(BoolCoder::CoderConfig_t{o, 10, 2})};
        customDoublesCoders = wordsFrom(words.customDoubleWord, 1, 0.5, -100.0, 100.0);
        stateArrayReactionTimeCoder = make<DoubleOffsetBinaryCoder>(
            DoubleCoder::CoderConfig_t{words.reactionTimeWord, 0, 16, 1.0, 0.0, 65535.0});

        // Range 0 of the holding voltage and of the shunt conductance are
        // TestModel's.
        vHoldTunerCoders.push_back(wordsFrom(words.vHold[1], channels, 0.001, -2.0, 2.0));
        vHalfTunerCoders = perRange(words.vHalf, vcVoltageRangesArray);
        cHoldTunerCoders = perRange(words.cHold, ccCurrentRangesArray);
        cHalfTunerCoders = perRange(words.cHalf, ccCurrentRangesArray);
        liquidJunctionVoltageCoders = perRange(words.liquidJunction, liquidJunctionRangesArray);
        sourceVoltageCoders = wordsFrom(words.source, totalBoardsNum, 0.001, -2.0, 2.0);

        for (auto gain : {std::make_pair(words.vcCurrentGain, &calibVcCurrentGainCoders),
                          std::make_pair(words.ccVoltageGain, &calibCcVoltageGainCoders),
                          std::make_pair(words.vcVoltageGain, &calibVcVoltageGainCoders),
                          std::make_pair(words.ccCurrentGain, &calibCcCurrentGainCoders)}) {
            for (uint16_t c = 0; c < channels; ++c) {
                gain.second->push_back(make<DoubleOffsetBinaryCoder>(DoubleCoder::CoderConfig_t{
                    static_cast<uint16_t>(gain.first + c), 0, 15, 1.0 / 1024.0, 0.0, 32.0 - 1.0 / 1024.0}));
            }
        }
        calibVcCurrentOffsetCoders = perRange(words.vcCurrentOffset, calibVcCurrentOffsetRanges);
        calibCcVoltageOffsetCoders = perRange(words.ccVoltageOffset, calibCcVoltageOffsetRanges);
        calibVcVoltageOffsetCoders = perRange(words.vcVoltageOffset, calibVcVoltageOffsetRanges);
        calibCcCurrentOffsetCoders = perRange(words.ccCurrentOffset, calibCcCurrentOffsetRanges);
        const RangedMeasurement_t& sh = calibShConductanceRanges[1];
        calibShConductanceCoders.push_back(wordsFrom(words.shConductance[1], channels, sh.step, sh.min, sh.max));
    }

    CommandTestLayout words;
};

} // namespace tavu_test

#endif
