// The FTDI settings without a device: what reaches the link and the sender,
// in which order, and what the records hold afterwards.

#include "devicelib/ftdi/TravikSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Words = std::vector<uint16_t>;

// Two current ranges whose steps differ as plain numbers, 0.5 and 0.05. The resolutions below are
// compared with the step as it stands, without its prefix, so going from one to the other counts
// as a change.
const RangedMeasurement_t Small{-200.0, 200.0, 0.5, PrefixPico, "A"};
const RangedMeasurement_t Large{-20.0, 20.0, 0.05, PrefixNano, "A"};
const RangedMeasurement_t Millivolts{-500.0, 500.0, 0.25, PrefixMilli, "V"};

// Records every call of the part, in order. The range steps run the part's
// own selection, as the device's do; answers[name] refuses a step.
class Recorder final : public TravikCommandSender, public TravikSettingsLink {
public:
    // Range switches leave no entry here; they show only in the two fields for what they carried.
    // An expected list that holds just "corrections" therefore does not mean that no switch was
    // sent.
    std::vector<std::string> calls;
    std::vector<Words> sent;
    // Answers the plain commands and also the range switches whose index lies within the table.
    ErrorCodes_t sendAnswer = Success;
    // Keyed by the name a step records, for example "vc stim on" or "readout 0 1". Ranges are the
    // exception: their key leaves out the index, so "range 2" refuses that signal at whatever
    // index.
    std::map<std::string, ErrorCodes_t> answers;
    // Must be set before a range step is called, unless that step is refused through answers,
    // because selectRange below calls back through it.
    TravikSettings* part = nullptr;
    // What the last range switches carried.
    RangeResolutions_t to;
    bool changes = false;

    ErrorCodes_t sendCommandHeld(
        uint16_t opcode, const std::vector<uint16_t>& payload, uint16_t dataLen) override
    {
        // The opcode appears in decimal, so 0x0401 reads "send 1025" in the expected lists.
        calls.push_back("send " + std::to_string(opcode));
        // Keeps the first dataLen words only; the payload must hold at least that many.
        sent.emplace_back(payload.begin(), payload.begin() + dataLen);
        return sendAnswer;
    }
    ErrorCodes_t sendRangeSwitches(const MultiSwitchTable_t& /*table*/, uint32_t count,
        uint16_t idx, const RangeResolutions_t& resolutions, bool change) override
    {
        // Stored before the index is checked, so a refused switch overwrites what the previous one
        // carried too.
        to = resolutions;
        changes = change;
        return idx < count ? sendAnswer : ErrorValueOutOfRange;
    }
    ErrorCodes_t selectReadoutCorrections() override
    {
        calls.push_back("corrections");
        return Success;
    }
    void computeFilterCoefficients() override { calls.push_back("coefficients"); }
    ErrorCodes_t resetHwHeld(bool reset, bool /*apply*/) override
    {
        calls.push_back(reset ? "reset" : "unreset");
        return Success;
    }
    bool largestVcCurrentRange(uint32_t& idx) override
    {
        // Fixed at index 0 whatever the ranges hold. A test that has index 1 selected can thus
        // tell the range taken on leaving voltage clamp from the one stored.
        idx = 0;
        return true;
    }
    ErrorCodes_t stopProtocolHeld() override { return step("stop"); }
    ErrorCodes_t updateLiquidJunctionVoltageHeld(uint16_t c, bool /*apply*/) override
    {
        return step("holding " + std::to_string(c));
    }
    ErrorCodes_t enableVcCompensationsHeld(bool on, bool /*apply*/) override
    {
        return step(onOff("vc comp", on));
    }
    ErrorCodes_t enableCcCompensationsHeld(bool on, bool /*apply*/) override
    {
        return step(onOff("cc comp", on));
    }
    ErrorCodes_t turnVcCurrentReaderOnHeld(bool on, bool /*apply*/) override
    {
        return step(onOff("vc reader", on));
    }
    ErrorCodes_t turnVcVoltageStimulusOnHeld(bool on, bool /*apply*/) override
    {
        return step(onOff("vc stim", on));
    }
    ErrorCodes_t turnCcCurrentStimulusOnHeld(bool on, bool /*apply*/) override
    {
        return step(onOff("cc stim", on));
    }
    ErrorCodes_t turnCcVoltageReaderOnHeld(bool on, bool /*apply*/) override
    {
        return step(onOff("cc reader", on));
    }
    ErrorCodes_t setVcCurrentRangeHeld(uint16_t rangeIdx, bool /*apply*/) override
    {
        return selectRange(TravikVcCurrent, rangeIdx);
    }
    ErrorCodes_t setVcVoltageRangeHeld(uint16_t rangeIdx, bool /*apply*/) override
    {
        return selectRange(TravikVcVoltage, rangeIdx);
    }
    ErrorCodes_t setCcCurrentRangeHeld(uint16_t rangeIdx, bool /*apply*/) override
    {
        return selectRange(TravikCcCurrent, rangeIdx);
    }
    ErrorCodes_t setCcVoltageRangeHeld(uint16_t rangeIdx, bool /*apply*/) override
    {
        return selectRange(TravikCcVoltage, rangeIdx);
    }
    ErrorCodes_t selectVoltageReadoutHeld(uint16_t value, bool /*apply*/) override
    {
        return selectReadout(TravikVoltageReadout, value);
    }
    ErrorCodes_t selectCurrentReadoutHeld(uint16_t value, bool /*apply*/) override
    {
        return selectReadout(TravikCurrentReadout, value);
    }

private:
    ErrorCodes_t selectRange(TravikSignal_t signal, uint16_t rangeIdx)
    {
        const std::string name = "range " + std::to_string(signal);
        // Recorded before the answer is looked up, so a refused range still shows. An accepted one
        // goes on into the part's own selection, which adds "corrections" right after it.
        calls.push_back(name + " " + std::to_string(rangeIdx));
        const auto answer = answers.find(name);
        return answer != answers.end() ? answer->second : part->selectRange(signal, rangeIdx);
    }
    ErrorCodes_t selectReadout(TravikReadout_t readout, uint16_t value)
    {
        // Only noted, not passed on to the part, so the readout steps of a modality leave
        // selectedReadoutIdx alone and send no registers.
        return step("readout " + std::to_string(readout) + " " + std::to_string(value));
    }

    static std::string onOff(const std::string& name, bool on)
    {
        return name + (on ? " on" : " off");
    }
    ErrorCodes_t step(const std::string& name)
    {
        // Noted first and answered second: the lists show refused steps in their place, which is
        // how a test sees that a sequence went on after a failure.
        calls.push_back(name);
        const auto answer = answers.find(name);
        return answer != answers.end() ? answer->second : Success;
    }
};

// The records a device keeps, and the part over them.
struct Settings {
    // Comes before the switches and the part, which are both built on it; members are constructed
    // in the order they are declared.
    Recorder link;
    TravikSwitches switches{link};
    std::mutex ljMutex;
    OptionList<RangedMeasurement_t> vcCurrentRanges, vcVoltageRanges, ccCurrentRanges,
        ccVoltageRanges;
    // One record per quantity, shared by both clamp forms: the voltage clamp and current clamp
    // entries handed to the part below name the same range and resolution.
    RangedMeasurement_t currentRange, voltageRange;
    std::atomic<double> currentResolution{1.0}, voltageResolution{1.0};
    OptionList<Measurement_t> vcVoltageFilters, ccCurrentFilters, samplingRates;
    std::vector<Measurement_t> realSamplingRates;
    Measurement_t samplingRate, integrationStep;
    int32_t resetPulseMs = 0;
    // Counts the registers of both readouts. At 0 the model has no readout to select.
    uint16_t readoutRegistersNum = 2;
    std::vector<uint16_t> readoutValues{0, 1};
    std::vector<uint16_t> voltageReadoutRegisters{30, 31};
    std::vector<uint16_t> currentReadoutRegisters{40, 41};
    // A single index for the voltage and the current readout together.
    uint16_t selectedReadoutIdx = 0;
    OptionList<ClampingModality_t> modalities;
    bool modalitySet = false;
    ClampingModality_t selectedModality = ClampingModalitiesNum;
    ClampingModality_t previousModality = ClampingModalitiesNum;
    uint32_t storedVcCurrentRangeIdx = 0;
    DataFilter dataFilter;
    uint16_t channelsNum = 2;
    bool protocolsImplemented = true;
    // Declared last, so that the records it is given are built before it and outlive it. It works
    // on these very records, which is why a test can change protocolsImplemented or
    // readoutRegistersNum afterwards and see the effect.
    TravikSettings part{link, link, switches, ljMutex,
        {{{{vcCurrentRanges, currentRange, currentResolution},
             {vcVoltageRanges, voltageRange, voltageResolution},
             {ccCurrentRanges, currentRange, currentResolution},
             {ccVoltageRanges, voltageRange, voltageResolution}}},
            vcVoltageFilters, ccCurrentFilters, samplingRates, realSamplingRates, samplingRate,
            integrationStep, resetPulseMs,
            {{{readoutRegistersNum, readoutValues, voltageReadoutRegisters},
                {readoutRegistersNum, readoutValues, currentReadoutRegisters}}},
            selectedReadoutIdx, modalities, modalitySet, selectedModality, previousModality,
            storedVcCurrentRangeIdx, dataFilter, channelsNum, protocolsImplemented}};

    Settings()
    {
        // Closes the circle: the part calls the link, and the link's range steps call the part.
        link.part = &part;
        // The current clamp ranges stay empty; the test that enters current clamp answers for
        // "range 2" and "range 3" itself.
        vcCurrentRanges.assign({Small, Large});
        vcVoltageRanges.assign({Millivolts});
        // The tests select by position: 0 is voltage clamp, 1 zero current clamp, 2 current clamp.
        modalities.assign({VoltageClamp, ZeroCurrentClamp, CurrentClamp});
    }
};

TEST(TravikSettings, ARangeCarriesItsResolutionChangeAndIsKeptOnlyOnceAccepted)
{
    Settings s;
    s.currentResolution = Small.step;
    // Differs from the 0.25 of the voltage range, so that selecting it later is a change, and is
    // easy to recognise when a current range has to carry it along untouched.
    s.voltageResolution = 0.1;

    // A current range of another step changes the current resolution only.
    EXPECT_EQ(s.part.selectRange(TravikVcCurrent, 1), Success);
    EXPECT_TRUE(s.link.changes);
    EXPECT_EQ(s.link.to.current, Large.step);
    EXPECT_EQ(s.link.to.voltage, 0.1);
    EXPECT_EQ(s.vcCurrentRanges.selectedIdx(), 1u);
    EXPECT_EQ(s.currentRange.prefix, PrefixNano);
    EXPECT_EQ(s.currentResolution, Large.step);
    EXPECT_EQ(s.link.calls, (std::vector<std::string>{"corrections"}));

    // The same step again carries no change; a voltage range changes the
    // voltage resolution.
    EXPECT_EQ(s.part.selectRange(TravikVcCurrent, 1), Success);
    // The flag was true after the first switch, so this one did reach the link, with 0.05
    // replacing 0.05 and hence no change.
    EXPECT_FALSE(s.link.changes);
    EXPECT_EQ(s.part.selectRange(TravikVcVoltage, 0), Success);
    EXPECT_TRUE(s.link.changes);
    EXPECT_EQ(s.link.to.voltage, Millivolts.step);
    // A switch carries both resolutions; the one it does not concern keeps the value in force,
    // here from the current range selected before.
    EXPECT_EQ(s.link.to.current, Large.step);

    // Refused or beyond the ranges: nothing kept, nothing re-derived.
    s.link.calls.clear();
    s.link.sendAnswer = ErrorSendMessageFailed;
    EXPECT_EQ(s.part.selectRange(TravikVcCurrent, 0), ErrorSendMessageFailed);
    s.link.sendAnswer = Success;
    // Two ranges are assigned, so index 2 is the first one beyond them.
    EXPECT_EQ(s.part.selectRange(TravikVcCurrent, 2), ErrorValueOutOfRange);
    // The voltage switch left this true, so a later call must have overwritten it: a refused index
    // carries no change.
    EXPECT_FALSE(s.link.changes);
    EXPECT_EQ(s.vcCurrentRanges.selectedIdx(), 1u);
    EXPECT_EQ(s.currentResolution, Large.step);
    EXPECT_TRUE(s.link.calls.empty());
}

TEST(TravikSettings, AReadoutWritesEachOfItsRegistersAndKeepsOnlyAnAcceptedValue)
{
    Settings s;
    EXPECT_EQ(s.part.selectReadout(TravikCurrentReadout, 1), Success);
    // Register and value alternate, one pair for each of the two registers.
    EXPECT_EQ(s.link.sent.back(), (Words{40, 1, 41, 1}));
    EXPECT_EQ(s.selectedReadoutIdx, 1u);
    EXPECT_EQ(s.link.calls.back(), "corrections");

    s.link.calls.clear();
    EXPECT_EQ(s.part.selectReadout(TravikVoltageReadout, 2), ErrorValueOutOfRange);
    s.link.sendAnswer = ErrorSendMessageFailed;
    EXPECT_EQ(s.part.selectReadout(TravikVoltageReadout, 0), ErrorSendMessageFailed);
    EXPECT_EQ(s.link.sent.back(), (Words{30, 0, 31, 0}));
    EXPECT_EQ(s.selectedReadoutIdx, 1u);
    // The one entry is the failed send: the value beyond the list went nowhere, and neither
    // refusal re-derived the corrections.
    EXPECT_EQ(s.link.calls.size(), 1u);
    s.readoutRegistersNum = 0;
    // The link would still answer ErrorSendMessageFailed, so this answer shows that the missing
    // registers are noticed before anything is sent.
    EXPECT_EQ(s.part.selectReadout(TravikVoltageReadout, 0), ErrorFeatureNotImplemented);
}

TEST(TravikSettings, ARateIsFollowedByTheResetPulseWhateverItsAnswer)
{
    Settings s;
    s.samplingRates.assign(
        {Measurement_t(1.0, PrefixKilo, "Hz"), Measurement_t(2.0, PrefixKilo, "Hz")});
    // Runs parallel to the rates: index 1 pairs 2 kHz with a step of 0.5 ms, and the selection
    // takes one value from each list.
    s.realSamplingRates
        = {Measurement_t(1.0, PrefixMilli, "s"), Measurement_t(0.5, PrefixMilli, "s")};
    s.link.sendAnswer = ErrorSendMessageFailed;
    EXPECT_EQ(s.part.selectSamplingRate(1), ErrorSendMessageFailed);
    // The pulse runs although the rate was not accepted, while "coefficients" is missing because
    // the filter depends on a rate that was kept.
    EXPECT_EQ(s.link.calls, (std::vector<std::string>{"send 1025", "reset", "unreset"}));
    EXPECT_EQ(s.samplingRates.selectedIdx(), 0u);

    s.link.calls.clear();
    s.link.sendAnswer = Success;
    EXPECT_EQ(s.part.selectSamplingRate(1), Success);
    EXPECT_EQ(
        s.link.calls, (std::vector<std::string>{"send 1025", "reset", "unreset", "coefficients"}));
    EXPECT_EQ(s.link.sent.back(), (Words{1}));
    EXPECT_EQ(s.samplingRate.value, 2.0);
    EXPECT_EQ(s.integrationStep.value, 0.5);
    EXPECT_EQ(s.part.selectSamplingRate(2), ErrorValueOutOfRange);
}

TEST(TravikSettings, EachModalityRunsItsStepsInOrderAndAnswersTheFirstRealFailure)
{
    Settings s;
    // Steps the model lacks are skipped; the first other failure is kept.
    s.link.answers
        = {{"vc reader on", ErrorFeatureNotImplemented}, {"vc stim on", ErrorValueOutOfRange},
            {"cc stim off", ErrorSendMessageFailed}, {"cc reader off", ErrorDeviceNotConnected}};
    // ErrorFeatureNotImplemented and ErrorValueOutOfRange from the first two steps are both passed
    // over. The failed send is the first failure that counts, and the later
    // ErrorDeviceNotConnected does not replace it.
    EXPECT_EQ(s.part.selectClampingModality(0, false), ErrorSendMessageFailed);
    // No failure cuts the sequence short. There is one holding step per channel, and the form
    // being entered is turned on before the other is turned off. No "range 0" appears, since no
    // current range has been stored yet.
    EXPECT_EQ(s.link.calls,
        (std::vector<std::string>{"holding 0", "holding 1", "cc comp off", "vc reader on",
            "vc stim on", "cc stim off", "cc reader off", "range 1 0", "corrections", "vc comp on",
            "readout 0 0", "readout 1 0"}));
    EXPECT_FALSE(s.dataFilter.rawDataFilterVoltageFlag());
    EXPECT_TRUE(s.dataFilter.rawDataFilterCurrentFlag());

    // Leaving voltage clamp stores its current range and takes the largest.
    s.link.answers.clear();
    s.link.calls.clear();
    // Selects something other than index 0, or the stored range could not be told from the one
    // taken on leaving.
    ASSERT_EQ(s.part.selectRange(TravikVcCurrent, 1), Success);
    s.link.calls.clear();
    s.link.answers
        = {{"range 2", ErrorFeatureNotImplemented}, {"range 3", ErrorFeatureNotImplemented}};
    EXPECT_EQ(s.part.selectClampingModality(2, false), Success);
    // "range 0 0" is followed by "corrections" because the part's own selection ran; ranges 2 and
    // 3 are refused by the recorder before reaching it, so nothing follows them.
    EXPECT_EQ(s.link.calls,
        (std::vector<std::string>{"holding 0", "holding 1", "vc comp off", "range 0 0",
            "corrections", "cc reader on", "cc stim on", "vc stim off", "vc reader off",
            "range 2 0", "range 3 0", "cc comp on", "readout 0 1", "readout 1 1"}));
    // The index in use before "range 0 0" replaced it, so it has to be stored ahead of that step.
    EXPECT_EQ(s.storedVcCurrentRangeIdx, 1u);
    EXPECT_EQ(s.previousModality, VoltageClamp);
    EXPECT_TRUE(s.dataFilter.rawDataFilterVoltageFlag());

    // Back in voltage clamp the stored range returns; the selected index
    // again does nothing.
    s.link.calls.clear();
    EXPECT_EQ(s.part.selectClampingModality(0, false), Success);
    // Entry 7 follows the two holding steps, the compensation step and the four reader and
    // stimulus steps. On the first entry into voltage clamp "range 1 0" stood here.
    EXPECT_EQ(s.link.calls[7], "range 0 1");
    EXPECT_EQ(s.vcCurrentRanges.selectedIdx(), 1u);
    s.link.calls.clear();
    // A stop is asked for as well, yet not even that is recorded: reselecting returns before the
    // first step.
    EXPECT_EQ(s.part.selectClampingModality(0, true), Success);
    EXPECT_TRUE(s.link.calls.empty());
}

TEST(TravikSettings, AFailedStopAskedFirstIsAnsweredUnlessTheModelHasNoProtocols)
{
    struct Case {
        bool protocolsImplemented;
        ErrorCodes_t stop;
        ErrorCodes_t expected;
    };
    // clang-format off
    const std::vector<Case> cases{
        {true,  ErrorFeatureNotImplemented, ErrorFeatureNotImplemented},
        {true,  ErrorValueOutOfRange,       ErrorValueOutOfRange},
        {false, ErrorFeatureNotImplemented, Success},
        {false, ErrorSendMessageFailed,     ErrorSendMessageFailed},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.protocolsImplemented) + " " + std::to_string(c.stop));
        // Fresh records for each case; with index 1 already selected the next selection would do
        // nothing.
        Settings s;
        s.protocolsImplemented = c.protocolsImplemented;
        s.link.answers = {{"stop", c.stop}};
        // The stop is judged more strictly than the later steps: its ErrorValueOutOfRange is
        // answered, and ErrorFeatureNotImplemented is forgiven only where protocolsImplemented is
        // false.
        EXPECT_EQ(s.part.selectClampingModality(1, true), c.expected);
        // The stop comes first and the whole sequence still runs.
        EXPECT_EQ(s.link.calls.front(), "stop");
        EXPECT_EQ(s.link.calls.back(), "readout 1 1");
        // The modality is recorded even when the answer is the failure of the stop.
        EXPECT_EQ(s.selectedModality, ZeroCurrentClamp);
    }
}

} // namespace
