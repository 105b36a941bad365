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
//
// After those, the modality and protocol words (see buildModalityCoders and
// buildProtocolCoders): the modality index (bits 0-1), one bit per channel
// for the voltage-clamp switch and for the digital offset compensation, the
// protocol header (id, item count, sweep count, reset bit 0), the rest
// values (two words per signal, one per range), ProtocolItemsNum items of
// ProtocolItemWords words each, the state-array header (state count in bits
// 0-3, initial state in bits 4-7), one enable bit per channel, and
// StateArrayStatesNum states of StateWords words each. The four modalities
// are offered in their numeric order.

#include "devicelib/fpga/TestModel.h"

#include <array>
#include <memory>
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
    // Modality, per-channel switches of this part.
    uint16_t modalityWord = 0;
    uint16_t vcSwitchWord = 0;
    uint16_t digitalOffsetWord = 0;
    // Protocol header: id, items, sweeps, then the reset bit (bit 0).
    uint16_t protocolIdWord = 0;
    uint16_t protocolItemsWord = 0;
    uint16_t protocolSweepsWord = 0;
    uint16_t protocolResetWord = 0;
    std::array<uint16_t, 2> vRest{};
    std::array<uint16_t, 2> iRest{};
    // Item k starts at items + k * ProtocolItemWords; the offsets inside an
    // item are the Item* constants of CommandTestModel.
    uint16_t items = 0;
    uint16_t stateArrayWord = 0;
    uint16_t stateEnableWord = 0;
    // State k starts at states + k * StateWords (State* offsets).
    uint16_t states = 0;
    uint16_t totalWords = 0;
};

// What the model's reader, stimulus and compensation-group switches were
// called with, in order: name, on, apply.
struct SwitchCall {
    std::string name;
    bool on = false;
    bool apply = false;
    bool operator==(const SwitchCall& o) const
    {
        return name == o.name && on == o.on && apply == o.apply;
    }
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
    explicit CommandTestModel(
        TestModelConfig config = TestModelConfig(), std::string id = "TEST000002")
        : TestModel(config, std::move(id))
    {
        vcCurrentRanges.append(
            RangedMeasurement_t(-200.0, 200.0, 200.0 / 32768.0, PrefixPico, "A"));
        vcVoltageRanges.append(RangedMeasurement_t(-2.0, 2.0, 0.001, PrefixNone, "V"));
        ccCurrentRanges.assign({RangedMeasurement_t(-8.0, 8.0, 0.001, PrefixNano, "A"),
            RangedMeasurement_t(-800.0, 800.0, 0.1, PrefixPico, "A")});
        ccVoltageRanges.append(RangedMeasurement_t(-10.0, 10.0, 10.0 / 32768.0, PrefixNone, "V"));
        liquidJunctionRanges.assign(vcVoltageRangesArray());
        liquidJunctionRange = liquidJunctionRangesArray()[0];
        liquidJunctionResolution = liquidJunctionRange.step;
        sourceVoltageRange = RangedMeasurement_t(-2.0, 2.0, 0.001, PrefixNone, "V");
        zapDurationRange = RangedMeasurement_t(0.0, 1.0, 0.001, PrefixMilli, "s");

        vcCurrentFilters.assign({Measurement_t(1.0, PrefixKilo, "Hz"),
            Measurement_t(3.0, PrefixKilo, "Hz"), Measurement_t(10.0, PrefixKilo, "Hz")});
        ccVoltageFilters.assign(vcCurrentFiltersArray());
        vcVoltageFilters.assign(
            {Measurement_t(1.0, PrefixKilo, "Hz"), Measurement_t(10.0, PrefixKilo, "Hz")});
        ccCurrentFilters.assign(vcVoltageFiltersArray());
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
        calibValues.ranges().calibVcCurrentGainRange = gainRange;
        calibValues.ranges().calibCcVoltageGainRange = gainRange;
        calibValues.ranges().calibVcVoltageGainRange = gainRange;
        calibValues.ranges().calibCcCurrentGainRange = gainRange;
        calibValues.ranges().calibVcCurrentOffsetRanges
            = {RangedMeasurement_t(-2.0, 2.0, 0.001, PrefixNano, "A"),
                RangedMeasurement_t(-200.0, 200.0, 0.1, PrefixPico, "A")};
        calibValues.ranges().calibCcVoltageOffsetRanges
            = {RangedMeasurement_t(-10.0, 10.0, 0.01, PrefixMilli, "V"),
                RangedMeasurement_t(-0.1, 0.1, 0.0001, PrefixNone, "V")};
        calibValues.ranges().calibVcVoltageOffsetRanges
            = {RangedMeasurement_t(-10.0, 10.0, 0.01, PrefixMilli, "V"),
                RangedMeasurement_t(-0.01, 0.01, 0.00001, PrefixNone, "V")};
        calibValues.ranges().calibCcCurrentOffsetRanges
            = {RangedMeasurement_t(-1.0, 1.0, 0.001, PrefixNano, "A"),
                RangedMeasurement_t(-100.0, 100.0, 0.1, PrefixPico, "A")};
        calibValues.ranges().calibShConductanceRanges
            = {RangedMeasurement_t(-100.0, 100.0, 0.01, PrefixNano, "S"),
                RangedMeasurement_t(-100.0, 100.0, 0.01, PrefixPico, "S")};

        buildCommandCoders();
        buildModalityCoders();
        buildProtocolCoders();
    }

    // Protocol limits and the register offsets inside an item and a state.
    static constexpr uint32_t ProtocolItemsNum = 3;
    static constexpr uint16_t ProtocolItemWords = 24;
    // Item word 0: index bits 0-3, next item bits 4-7, apply steps bit 8,
    // stimulus half bit 9, kind bits 10-11; word 1: repetitions.
    static constexpr uint16_t ItemFlags = 0;
    static constexpr uint16_t ItemReps = 1;
    // Four words (value 0, its step, value 1, its step) per voltage-clamp
    // voltage range, then per current-clamp current range.
    static constexpr uint16_t ItemVoltage0 = 2;
    static constexpr uint16_t ItemVoltage1 = 6;
    static constexpr uint16_t ItemCurrent0 = 10;
    static constexpr uint16_t ItemCurrent1 = 14;
    // Time and its step in 0.1 ms, frequency and its step in 1/32 Hz.
    static constexpr uint16_t ItemTime = 18;
    static constexpr uint16_t ItemTimeStep = 19;
    static constexpr uint16_t ItemFrequency = 20;
    static constexpr uint16_t ItemFrequencyStep = 21;
    static constexpr uint32_t StateArrayStatesNum = 2;
    static constexpr uint16_t StateWords = 8;
    // State words: voltage per voltage-clamp voltage range (two words);
    // flags (time-out bit 0, trigger bit 1, delta bit 2, next state on
    // time-out bits 4-7, on trigger bits 8-11); time-out in ms; trigger
    // minimum, then maximum, per voltage-clamp current range.
    static constexpr uint16_t StateVoltage = 0;
    static constexpr uint16_t StateFlags = 2;
    static constexpr uint16_t StateTimeout = 3;
    static constexpr uint16_t StateMinTrigger = 4;
    static constexpr uint16_t StateMaxTrigger = 6;

    uint16_t itemWord(uint32_t item, uint16_t offset) const
    {
        return static_cast<uint16_t>(words.items + item * ProtocolItemWords + offset);
    }
    uint16_t stateWord(uint32_t state, uint16_t offset) const
    {
        return static_cast<uint16_t>(words.states + state * StateWords + offset);
    }

    // The reader, stimulus and compensation-group switches, as a model
    // builds them on the per-channel switches: each call is logged, then
    // written through the per-channel switches of every channel. Like a
    // model, this gives the bodies that run with the command lock held.
    std::vector<SwitchCall> switchCalls;

    ErrorCodes_t turnVcCurrentReaderOnHeld(bool on, bool apply) override
    {
        switchCalls.push_back({"vcCurrentReader", on, apply});
        if (on) {
            setChannelsClampingModalityHeld(allChannelIndexes, allOf(VoltageClamp), false);
        }
        return turnVcCurrentReaderOnOffHeld(
            allChannelIndexes, std::vector<bool>(allChannelIndexes.size(), on), apply);
    }
    ErrorCodes_t turnCcVoltageReaderOnHeld(bool on, bool apply) override
    {
        switchCalls.push_back({"ccVoltageReader", on, apply});
        if (on) {
            setChannelsClampingModalityHeld(allChannelIndexes, allOf(CurrentClamp), false);
        }
        return turnCcVoltageReaderOnOffHeld(
            allChannelIndexes, std::vector<bool>(allChannelIndexes.size(), on), apply);
    }
    ErrorCodes_t turnVcVoltageStimulusOnHeld(bool on, bool apply) override
    {
        switchCalls.push_back({"vcVoltageStimulus", on, apply});
        return turnStimulusOnOffHeld(
            allChannelIndexes, std::vector<bool>(allChannelIndexes.size(), on), apply);
    }
    ErrorCodes_t turnCcCurrentStimulusOnHeld(bool on, bool apply) override
    {
        switchCalls.push_back({"ccCurrentStimulus", on, apply});
        return turnCcCurrentStimulusOnOffHeld(
            allChannelIndexes, std::vector<bool>(allChannelIndexes.size(), on), apply);
    }
    ErrorCodes_t enableVcCompensationsHeld(bool on, bool apply) override
    {
        switchCalls.push_back({"vcCompensations", on, apply});
        return Success;
    }
    ErrorCodes_t enableCcCompensationsHeld(bool on, bool apply) override
    {
        switchCalls.push_back({"ccCompensations", on, apply});
        return Success;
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
                        Measurement_t(value * powerOf1000(ranges[r].prefix - PrefixNone),
                            PrefixNone, ranges[r].unit));
                }
            }
            return table;
        };
        CalibrationParams_t c;
        c.vcCurrentGains = gains(vcCurrentRangesNum());
        c.vcCurrentOffsets = offsets(calibValues.ranges().calibVcCurrentOffsetRanges);
        c.vcVoltageGains = gains(vcVoltageRangesNum());
        c.vcVoltageOffsets = offsets(calibValues.ranges().calibVcVoltageOffsetRanges);
        c.rsCalibration.assign(vcCurrentRangesNum(),
            std::vector<Measurement_t>(currentChannelsNum, Measurement_t(0.0, PrefixNone, "V")));
        c.shCalibration = offsets(calibValues.ranges().calibShConductanceRanges);
        c.ccVoltageGains = gains(ccVoltageRangesNum());
        c.ccVoltageOffsets = offsets(calibValues.ranges().calibCcVoltageOffsetRanges);
        c.ccCurrentGains = gains(ccCurrentRangesNum());
        c.ccCurrentOffsets = offsets(calibValues.ranges().calibCcCurrentOffsetRanges);
        calibration.params() = c;
        calibration.loadedParams() = c;
        calibration.setLoadingError(Success);
    }

    // What setCompensationValues was last called with, and what it answers.
    std::vector<CompensationValuesCall> compensationCalls;
    ErrorCodes_t compensationResult = Success;

    ErrorCodes_t setCompensationValuesHeld(std::vector<uint16_t> channelIndexes,
        CompensationUserParams_t parameter, std::vector<double> values, bool apply) override
    {
        compensationCalls.push_back(
            {std::move(channelIndexes), parameter, std::move(values), apply});
        return compensationResult;
    }

    // Open up the state and coders the command tests set and read.
    using TavuDevice::allChannelIndexes;
    using TavuDevice::ccCurrentFilters;
    using TavuDevice::ccCurrentRanges;
    using TavuDevice::ccVoltageFilters;
    using TavuDevice::ccVoltageRanges;
    using TavuDevice::ccVoltageRangesArray;
    using TavuDevice::clampingModalities;
    using TavuDevice::clampingModalitiesArray;
    using TavuDevice::clampingModalitiesNum;
    using TavuDevice::clampingModalitySet;
    using TavuDevice::compensationsEnableFlags;
    using TavuDevice::compValueMatrix;
    using TavuDevice::currentProtocolRampImplemented;
    using TavuDevice::currentRange;
    using TavuDevice::currentResolution;
    using TavuDevice::customFlagsNum;
    using TavuDevice::liquidJunctionRange;
    using TavuDevice::liquidJunctionRanges;
    using TavuDevice::liquidJunctionResolution;
    using TavuDevice::liquidJunctionSameRangeAsVcDac;
    using TavuDevice::maxStateArrayStatesNum;
    using TavuDevice::positiveProtocolTimeRange;
    using TavuDevice::previousClampingModality;
    using TavuDevice::procedures;
    using TavuDevice::protocolEncoder;
    using TavuDevice::protocolMaxItemsNum;
    using TavuDevice::protocolTimeRange;
    using TavuDevice::samplingRateCurrentFilterMap;
    using TavuDevice::samplingRates;
    using TavuDevice::selectedCcCurrentFilterIdx;
    using TavuDevice::selectedCcCurrentRangeIdx;
    using TavuDevice::selectedCcVoltageFilterIdx;
    using TavuDevice::selectedCcVoltageRangeIdx;
    using TavuDevice::selectedClampingModality;
    using TavuDevice::selectedClampingModalityIdx;
    using TavuDevice::selectedCurrentHalfVector;
    using TavuDevice::selectedCurrentHoldVector;
    using TavuDevice::selectedCurrentReadoutIdx;
    using TavuDevice::selectedGateVoltageVector;
    using TavuDevice::selectedLiquidJunctionRangeIdx;
    using TavuDevice::selectedLiquidJunctionVector;
    using TavuDevice::selectedProtocolId;
    using TavuDevice::selectedProtocolIrest;
    using TavuDevice::selectedProtocolItemsNum;
    using TavuDevice::selectedProtocolVrest;
    using TavuDevice::selectedSamplingRateIdx;
    using TavuDevice::selectedSourceVoltageVector;
    using TavuDevice::selectedVcCurrentFilterIdx;
    using TavuDevice::selectedVcCurrentRangeIdx;
    using TavuDevice::selectedVcVoltageFilterIdx;
    using TavuDevice::selectedVcVoltageRangeIdx;
    using TavuDevice::selectedVoltageHalfVector;
    using TavuDevice::selectedVoltageHoldVector;
    using TavuDevice::selectedVoltageReadoutIdx;
    using TavuDevice::stateArrayReactionTime;
    using TavuDevice::storedVcCurrentRangeIdx;
    using TavuDevice::updateLiquidJunctionVoltage;
    using TavuDevice::vcCurrentFilters;
    using TavuDevice::vcCurrentRanges;
    using TavuDevice::vcVoltageFilters;
    using TavuDevice::vcVoltageRanges;
    using TavuDevice::voltageProtocolSinImplemented;
    using TavuDevice::voltageProtocolStepImplemented;
    using TavuDevice::voltageRange;
    using TavuDevice::voltageResolution;

protected:
    void loadCalibration() override { fillCalibration(); }

private:
    template <typename T, typename Config> T* make(Config config)
    {
        coders.owned().push_back(std::make_unique<T>(config));
        return static_cast<T*>(coders.owned().back().get());
    }

    // Bit c of word w for channels c.
    std::vector<BoolCoder*> channelBits(uint16_t w)
    {
        std::vector<BoolCoder*> out;
        for (uint16_t c = 0; c < currentChannelsNum; ++c) {
            out.push_back(make<BoolArrayCoder>(BoolCoder::CoderConfig_t{
                static_cast<uint16_t>(w + c / 16), static_cast<uint16_t>(c % 16), 1}));
        }
        return out;
    }

    // One two's-complement word per index from word w on.
    std::vector<DoubleCoder*> wordsFrom(
        uint16_t w, std::size_t n, double resolution, double minValue, double maxValue)
    {
        std::vector<DoubleCoder*> out;
        for (std::size_t k = 0; k < n; ++k) {
            out.push_back(make<DoubleTwosCompCoder>(DoubleCoder::CoderConfig_t{
                static_cast<uint16_t>(w + k), 0, 16, resolution, minValue, maxValue}));
        }
        return out;
    }

    // The same shape with one block per range.
    std::vector<std::vector<DoubleCoder*>> perRange(
        const std::array<uint16_t, 2>& blocks, const std::vector<RangedMeasurement_t>& ranges)
    {
        std::vector<std::vector<DoubleCoder*>> out;
        for (std::size_t r = 0; r < 2; ++r) {
            out.push_back(wordsFrom(
                blocks[r], currentChannelsNum, ranges[r].step, ranges[r].min, ranges[r].max));
        }
        return out;
    }

    void buildCommandCoders()
    {
        TavuProtocolEncoder::Coders_t& pc = protocolEncoder.coders();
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

        coders.record().stimulusOnOffCoders = channelBits(words.stimulusOnOffWord);
        coders.record().calibResistorCoders = channelBits(words.calibResistorWord);
        coders.record().vcCurrentReaderOnOffCoders = channelBits(words.vcCurrentReaderWord);
        coders.record().ccVoltageReaderOnOffCoders = channelBits(words.ccVoltageReaderWord);
        coders.record().ccStimulusOnOffCoders = channelBits(words.ccStimulusWord);
        coders.record().zapCoders = channelBits(words.zapWord);
        coders.record().zapDurationCoder = make<DoubleOffsetBinaryCoder>(
            DoubleCoder::CoderConfig_t{words.zapDurationWord, 0, 16, 0.001, 0.0, 1.0});

        const uint16_t s = words.selectorsWord;
        coders.record().vcCurrentRangeCoder
            = make<BoolArrayCoder>(BoolCoder::CoderConfig_t{s, 0, 2});
        coders.record().vcVoltageRangeCoder
            = make<BoolArrayCoder>(BoolCoder::CoderConfig_t{s, 2, 2});
        coders.record().ccCurrentRangeCoder
            = make<BoolArrayCoder>(BoolCoder::CoderConfig_t{s, 4, 2});
        coders.record().ccVoltageRangeCoder
            = make<BoolArrayCoder>(BoolCoder::CoderConfig_t{s, 6, 2});
        coders.record().vcCurrentFilterCoder
            = make<BoolArrayCoder>(BoolCoder::CoderConfig_t{s, 8, 2});
        coders.record().vcVoltageFilterCoder
            = make<BoolArrayCoder>(BoolCoder::CoderConfig_t{s, 10, 2});
        coders.record().ccCurrentFilterCoder
            = make<BoolArrayCoder>(BoolCoder::CoderConfig_t{s, 12, 2});
        coders.record().ccVoltageFilterCoder
            = make<BoolArrayCoder>(BoolCoder::CoderConfig_t{s, 14, 2});

        const uint16_t o = words.optionsWord;
        BoolRandomArrayCoder* readout
            = make<BoolRandomArrayCoder>(BoolCoder::CoderConfig_t{o, 0, 4});
        readout->addMapItem(0x3);
        readout->addMapItem(0xC);
        coders.record().voltageReadoutCoder = readout;
        coders.record().currentReadoutCoder
            = make<BoolArrayCoder>(BoolCoder::CoderConfig_t{o, 4, 2});
        coders.record().customFlagsCoders
            = {make<BoolArrayCoder>(BoolCoder::CoderConfig_t{o, 8, 1}),
                make<BoolArrayCoder>(BoolCoder::CoderConfig_t{o, 9, 1})};
        coders.record().customOptionsCoders
            = {make<BoolArrayCoder>(BoolCoder::CoderConfig_t{o, 10, 2})};
        coders.record().customDoublesCoders
            = wordsFrom(words.customDoubleWord, 1, 0.5, -100.0, 100.0);
        pc.stateArrayReactionTimeCoder = make<DoubleOffsetBinaryCoder>(
            DoubleCoder::CoderConfig_t{words.reactionTimeWord, 0, 16, 1.0, 0.0, 65535.0});

        // Range 0 of the holding voltage and of the shunt conductance are
        // TestModel's.
        coders.record().vHoldTunerCoders.push_back(
            wordsFrom(words.vHold[1], channels, 0.001, -2.0, 2.0));
        coders.record().vHalfTunerCoders = perRange(words.vHalf, vcVoltageRangesArray());
        coders.record().cHoldTunerCoders = perRange(words.cHold, ccCurrentRangesArray());
        coders.record().cHalfTunerCoders = perRange(words.cHalf, ccCurrentRangesArray());
        coders.record().liquidJunctionVoltageCoders
            = perRange(words.liquidJunction, liquidJunctionRangesArray());
        coders.record().sourceVoltageCoders
            = wordsFrom(words.source, totalBoardsNum, 0.001, -2.0, 2.0);

        for (auto gain :
            {std::make_pair(words.vcCurrentGain, &coders.record().calibVcCurrentGainCoders),
                std::make_pair(words.ccVoltageGain, &coders.record().calibCcVoltageGainCoders),
                std::make_pair(words.vcVoltageGain, &coders.record().calibVcVoltageGainCoders),
                std::make_pair(words.ccCurrentGain, &coders.record().calibCcCurrentGainCoders)}) {
            for (uint16_t c = 0; c < channels; ++c) {
                gain.second->push_back(make<DoubleOffsetBinaryCoder>(
                    DoubleCoder::CoderConfig_t{static_cast<uint16_t>(gain.first + c), 0, 15,
                        1.0 / 1024.0, 0.0, 32.0 - 1.0 / 1024.0}));
            }
        }
        coders.record().calibVcCurrentOffsetCoders
            = perRange(words.vcCurrentOffset, calibValues.ranges().calibVcCurrentOffsetRanges);
        coders.record().calibCcVoltageOffsetCoders
            = perRange(words.ccVoltageOffset, calibValues.ranges().calibCcVoltageOffsetRanges);
        coders.record().calibVcVoltageOffsetCoders
            = perRange(words.vcVoltageOffset, calibValues.ranges().calibVcVoltageOffsetRanges);
        coders.record().calibCcCurrentOffsetCoders
            = perRange(words.ccCurrentOffset, calibValues.ranges().calibCcCurrentOffsetRanges);
        const RangedMeasurement_t& sh = calibValues.ranges().calibShConductanceRanges[1];
        coders.record().calibShConductanceCoders.push_back(
            wordsFrom(words.shConductance[1], channels, sh.step, sh.min, sh.max));
    }

    std::vector<ClampingModality_t> allOf(ClampingModality_t modality) const
    {
        return std::vector<ClampingModality_t>(allChannelIndexes.size(), modality);
    }

    void buildModalityCoders()
    {
        clampingModalities.assign({VoltageClamp, ZeroCurrentClamp, CurrentClamp, DynamicClamp});

        const uint16_t bitWords = static_cast<uint16_t>((currentChannelsNum + 15) / 16);
        uint16_t next = words.totalWords;
        words.modalityWord = next;
        next = static_cast<uint16_t>(next + 1);
        words.vcSwitchWord = next;
        next = static_cast<uint16_t>(next + bitWords);
        words.digitalOffsetWord = next;
        next = static_cast<uint16_t>(next + bitWords);
        words.totalWords = static_cast<uint16_t>((next + 1) & ~1);
        growImage();

        coders.record().clampingModalityCoder
            = make<BoolArrayCoder>(BoolCoder::CoderConfig_t{words.modalityWord, 0, 2});
        coders.record().vcSwitchCoders = channelBits(words.vcSwitchWord);
        coders.record().digitalOffsetCompensationCoders = channelBits(words.digitalOffsetWord);
    }

    void buildProtocolCoders()
    {
        TavuProtocolEncoder::Coders_t& pc = protocolEncoder.coders();
        protocolMaxItemsNum = ProtocolItemsNum;
        voltageProtocolStepImplemented = true;
        voltageProtocolRampImplemented = true;
        voltageProtocolSinImplemented = true;
        currentProtocolStepImplemented = true;
        currentProtocolRampImplemented = true;
        currentProtocolSinImplemented = true;
        protocolTimeRange = RangedMeasurement_t(-3276.8, 3276.7, 0.1, PrefixMilli, "s");
        positiveProtocolTimeRange = RangedMeasurement_t(0.0, 3276.7, 0.1, PrefixMilli, "s");
        protocolFrequencyRange
            = RangedMeasurement_t(-1024.0, 1024.0 - 1.0 / 32.0, 1.0 / 32.0, PrefixNone, "Hz");
        positiveProtocolFrequencyRange
            = RangedMeasurement_t(0.0, 1024.0 - 1.0 / 32.0, 1.0 / 32.0, PrefixNone, "Hz");
        maxStateArrayStatesNum = StateArrayStatesNum;

        const uint16_t bitWords = static_cast<uint16_t>((currentChannelsNum + 15) / 16);
        uint16_t next = words.totalWords;
        const auto take = [&next](uint16_t n) {
            const uint16_t first = next;
            next = static_cast<uint16_t>(next + n);
            return first;
        };
        words.protocolIdWord = take(1);
        words.protocolItemsWord = take(1);
        words.protocolSweepsWord = take(1);
        words.protocolResetWord = take(1);
        words.vRest = {take(1), take(1)};
        words.iRest = {take(1), take(1)};
        words.items = take(static_cast<uint16_t>(ProtocolItemsNum * ProtocolItemWords));
        words.stateArrayWord = take(1);
        words.stateEnableWord = take(bitWords);
        words.states = take(static_cast<uint16_t>(StateArrayStatesNum * StateWords));
        words.totalWords = static_cast<uint16_t>((next + 1) & ~1);
        growImage();

        pc.protocolIdCoder
            = make<BoolArrayCoder>(BoolCoder::CoderConfig_t{words.protocolIdWord, 0, 16});
        pc.protocolItemsNumberCoder
            = make<BoolArrayCoder>(BoolCoder::CoderConfig_t{words.protocolItemsWord, 0, 16});
        pc.protocolSweepsNumberCoder
            = make<BoolArrayCoder>(BoolCoder::CoderConfig_t{words.protocolSweepsWord, 0, 16});
        pc.protocolResetCoder
            = make<BoolArrayCoder>(BoolCoder::CoderConfig_t{words.protocolResetWord, 0, 1});
        for (std::size_t r = 0; r < 2; ++r) {
            const RangedMeasurement_t& v = vcVoltageRangesArray()[r];
            const RangedMeasurement_t& i = ccCurrentRangesArray()[r];
            pc.voltageProtocolRestCoders.push_back(
                wordsFrom(words.vRest[r], 1, v.step, v.min, v.max)[0]);
            pc.currentProtocolRestCoders.push_back(
                wordsFrom(words.iRest[r], 1, i.step, i.min, i.max)[0]);
        }

        pc.voltageProtocolStim0Coders.resize(2);
        pc.voltageProtocolStim0StepCoders.resize(2);
        pc.voltageProtocolStim1Coders.resize(2);
        pc.voltageProtocolStim1StepCoders.resize(2);
        pc.currentProtocolStim0Coders.resize(2);
        pc.currentProtocolStim0StepCoders.resize(2);
        pc.currentProtocolStim1Coders.resize(2);
        pc.currentProtocolStim1StepCoders.resize(2);
        const RangedMeasurement_t& t = protocolTimeRange;
        const RangedMeasurement_t& f = protocolFrequencyRange;
        for (uint32_t k = 0; k < ProtocolItemsNum; ++k) {
            const uint16_t flags = itemWord(k, ItemFlags);
            pc.protocolItemIdxCoders.push_back(
                make<BoolArrayCoder>(BoolCoder::CoderConfig_t{flags, 0, 4}));
            pc.protocolNextItemIdxCoders.push_back(
                make<BoolArrayCoder>(BoolCoder::CoderConfig_t{flags, 4, 4}));
            pc.protocolApplyStepsCoders.push_back(
                make<BoolArrayCoder>(BoolCoder::CoderConfig_t{flags, 8, 1}));
            pc.protocolStimHalfCoders.push_back(
                make<BoolArrayCoder>(BoolCoder::CoderConfig_t{flags, 9, 1}));
            pc.protocolItemTypeCoders.push_back(
                make<BoolArrayCoder>(BoolCoder::CoderConfig_t{flags, 10, 2}));
            pc.protocolLoopRepetitionsCoders.push_back(
                make<BoolArrayCoder>(BoolCoder::CoderConfig_t{itemWord(k, ItemReps), 0, 16}));
            for (std::size_t r = 0; r < 2; ++r) {
                const RangedMeasurement_t& v = vcVoltageRangesArray()[r];
                const std::vector<DoubleCoder*> vw = wordsFrom(
                    itemWord(k, r == 0 ? ItemVoltage0 : ItemVoltage1), 4, v.step, v.min, v.max);
                pc.voltageProtocolStim0Coders[r].push_back(vw[0]);
                pc.voltageProtocolStim0StepCoders[r].push_back(vw[1]);
                pc.voltageProtocolStim1Coders[r].push_back(vw[2]);
                pc.voltageProtocolStim1StepCoders[r].push_back(vw[3]);
                const RangedMeasurement_t& i = ccCurrentRangesArray()[r];
                const std::vector<DoubleCoder*> iw = wordsFrom(
                    itemWord(k, r == 0 ? ItemCurrent0 : ItemCurrent1), 4, i.step, i.min, i.max);
                pc.currentProtocolStim0Coders[r].push_back(iw[0]);
                pc.currentProtocolStim0StepCoders[r].push_back(iw[1]);
                pc.currentProtocolStim1Coders[r].push_back(iw[2]);
                pc.currentProtocolStim1StepCoders[r].push_back(iw[3]);
            }
            pc.protocolTime0Coders.push_back(
                wordsFrom(itemWord(k, ItemTime), 1, t.step, t.min, t.max)[0]);
            pc.protocolTime0StepCoders.push_back(
                wordsFrom(itemWord(k, ItemTimeStep), 1, t.step, t.min, t.max)[0]);
            pc.protocolFrequency0Coders.push_back(
                wordsFrom(itemWord(k, ItemFrequency), 1, f.step, f.min, f.max)[0]);
            pc.protocolFrequency0StepCoders.push_back(
                wordsFrom(itemWord(k, ItemFrequencyStep), 1, f.step, f.min, f.max)[0]);
        }

        pc.stateArrayStatesNumCoder
            = make<BoolArrayCoder>(BoolCoder::CoderConfig_t{words.stateArrayWord, 0, 4});
        pc.stateArrayInitialStateCoder
            = make<BoolArrayCoder>(BoolCoder::CoderConfig_t{words.stateArrayWord, 4, 4});
        pc.stateArrayEnableCoders = channelBits(words.stateEnableWord);
        pc.stateVoltageCoders.resize(2);
        pc.stateMinTriggerCoders.resize(2);
        pc.stateMaxTriggerCoders.resize(2);
        for (uint32_t k = 0; k < StateArrayStatesNum; ++k) {
            const uint16_t flags = stateWord(k, StateFlags);
            pc.stateTimeoutFlagCoders.push_back(
                make<BoolArrayCoder>(BoolCoder::CoderConfig_t{flags, 0, 1}));
            pc.stateTriggerFlagCoders.push_back(
                make<BoolArrayCoder>(BoolCoder::CoderConfig_t{flags, 1, 1}));
            pc.stateDeltaFlagCoders.push_back(
                make<BoolArrayCoder>(BoolCoder::CoderConfig_t{flags, 2, 1}));
            pc.stateTimeoutNextStateCoders.push_back(
                make<BoolArrayCoder>(BoolCoder::CoderConfig_t{flags, 4, 4}));
            pc.stateTriggerNextStateCoders.push_back(
                make<BoolArrayCoder>(BoolCoder::CoderConfig_t{flags, 8, 4}));
            pc.stateTimeoutValueCoders.push_back(make<DoubleOffsetBinaryCoder>(
                DoubleCoder::CoderConfig_t{stateWord(k, StateTimeout), 0, 16, 0.001, 0.0, 65.535}));
            for (uint16_t r = 0; r < 2; ++r) {
                const RangedMeasurement_t& v = vcVoltageRangesArray()[r];
                pc.stateVoltageCoders[r].push_back(
                    wordsFrom(stateWord(k, static_cast<uint16_t>(StateVoltage + r)), 1, v.step,
                        v.min, v.max)[0]);
                const RangedMeasurement_t& i = vcCurrentRangesArray()[r];
                pc.stateMinTriggerCoders[r].push_back(
                    wordsFrom(stateWord(k, static_cast<uint16_t>(StateMinTrigger + r)), 1, i.step,
                        i.min, i.max)[0]);
                pc.stateMaxTriggerCoders[r].push_back(
                    wordsFrom(stateWord(k, static_cast<uint16_t>(StateMaxTrigger + r)), 1, i.step,
                        i.min, i.max)[0]);
            }
        }
    }

    // The image and its limits sized to words.totalWords.
    void growImage()
    {
        txDataWords = words.totalWords;
        txMaxWords = words.totalWords;
        txMaxRegisters = static_cast<uint16_t>(words.totalWords / 2);
        txWords.resize(words.totalWords, 0);
        txModifiedStartingWord = txDataWords;
        txModifiedEndingWord = 0;
    }

    CommandTestLayout words;
};

} // namespace tavu_test

#endif
