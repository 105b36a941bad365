// The clamp-mode switch without a device: which follow-ups run, in which
// order, with which ranges, and what a refused or repeated switch leaves
// alone.

#include "devicelib/fpga/TavuModalitySwitch.h"

#include "devicelib/core/BoolArrayCoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Builds the text under which an on/off follow-up is recorded. The tests compare whole strings, so
// the exact wording matters: a true apply flag adds " queued", as in "vc voltage stimulus on
// queued", and a false one adds nothing.
std::string onOff(const std::string& name, bool on, bool apply)
{
    return name + (on ? " on" : " off") + (apply ? " queued" : "");
}

// Same scheme for follow-ups that take an index: idx 3 with apply true gives "vc current range 3
// queued".
std::string ranged(const std::string& name, uint16_t idx, bool apply)
{
    return name + " " + std::to_string(idx) + (apply ? " queued" : "");
}

// Records every call of the switch, in order.
class Recorder final : public TavuCommandLink, public TavuModalityLink {
public:
    Calls calls;
    // Answer given for the link status, kept apart from the answers of the follow-ups so that a
    // test can tell which one the switch passes on.
    ErrorCodes_t linkAnswer = Success;
    bool hasWidest = true;

    void encodeBool(const BoolCoder*, uint32_t value) override
    {
        calls.push_back("modality " + std::to_string(value));
    }
    // Left unrecorded, like queueMessage and channelModelAt below: a call to one of these would
    // not show in the compared sequences.
    double encodeDouble(const DoubleCoder*, double value) override { return value; }
    ErrorCodes_t queueIfApplied(bool apply) override
    {
        // A call with apply false leaves no entry, so "queue" appears in the list only when
        // something is really to be sent.
        if (apply) {
            calls.push_back("queue");
        }
        return Success;
    }
    ErrorCodes_t queueMessage(TxMsgType_t, bool) override { return Success; }
    ChannelModel* channelModelAt(uint16_t) const override { return nullptr; }

    ErrorCodes_t turnCcVoltageReaderOnHeld(bool on, bool apply) override
    {
        return note(onOff("cc voltage reader", on, apply));
    }
    ErrorCodes_t turnVcCurrentReaderOnHeld(bool on, bool apply) override
    {
        return note(onOff("vc current reader", on, apply));
    }
    ErrorCodes_t turnVcVoltageStimulusOnHeld(bool on, bool apply) override
    {
        return note(onOff("vc voltage stimulus", on, apply));
    }
    ErrorCodes_t turnCcCurrentStimulusOnHeld(bool on, bool apply) override
    {
        return note(onOff("cc current stimulus", on, apply));
    }
    ErrorCodes_t enableVcCompensationsHeld(bool on, bool apply) override
    {
        return note(onOff("vc compensations", on, apply));
    }
    ErrorCodes_t enableCcCompensationsHeld(bool on, bool apply) override
    {
        return note(onOff("cc compensations", on, apply));
    }
    ErrorCodes_t setVcCurrentRangeHeld(uint16_t idx, bool apply) override
    {
        return note(ranged("vc current range", idx, apply));
    }
    ErrorCodes_t setVcVoltageRangeHeld(uint16_t idx, bool apply) override
    {
        return note(ranged("vc voltage range", idx, apply));
    }
    ErrorCodes_t setCcCurrentRangeHeld(uint16_t idx, bool apply) override
    {
        return note(ranged("cc current range", idx, apply));
    }
    ErrorCodes_t setCcVoltageRangeHeld(uint16_t idx, bool apply) override
    {
        return note(ranged("cc voltage range", idx, apply));
    }
    ErrorCodes_t selectVoltageReadoutHeld(uint16_t idx, bool apply) override
    {
        return note(ranged("voltage readout", idx, apply));
    }
    ErrorCodes_t selectCurrentReadoutHeld(uint16_t idx, bool apply) override
    {
        return note(ranged("current readout", idx, apply));
    }
    ErrorCodes_t stopProtocolHeld() override { return note("stop protocol"); }
    void setDataFilterSignals(bool voltages, bool currents) override
    {
        // With both flags false the entry is the bare word "filter", which is what dynamic clamp
        // is expected to give.
        calls.push_back(
            std::string("filter") + (voltages ? " voltages" : "") + (currents ? " currents" : ""));
    }
    void junctionFollowsModality(bool voltageClamp) override
    {
        calls.push_back(voltageClamp ? "junction applied" : "junction as offsets");
    }
    bool widestVcCurrentRange(uint32_t& rangeIdx) override
    {
        // The index is written even when the answer is false, so a switch that ignored the answer
        // would be seen selecting range 3.
        rangeIdx = 3;
        return hasWidest;
    }
    ErrorCodes_t commandLinkStatus() const override { return linkAnswer; }

private:
    // The follow-ups' answers are not looked at: each fails here.
    ErrorCodes_t note(const std::string& call)
    {
        calls.push_back(call);
        // Differs from Success and from the link answers used here, so a follow-up's answer
        // leaking out of select() would fail the tests.
        return ErrorValueOutOfRange;
    }
};

// A device offering voltage clamp, zero-current clamp, current clamp and
// dynamic clamp, with the selections of its signal ranges.
struct Fixture {
    // Stands in for both links of the switch, which puts the calls on either interface into one
    // common order. Members are initialised in declaration order, so the recorder and the state
    // below must stay ahead of part, which is built from them.
    Recorder r;
    BoolArrayCoder modalityCoder{BoolCoder::CoderConfig_t{0, 0, 2}};
    TavuCoderRecord_t coders;
    OptionList<ClampingModality_t> modalities;
    bool modalitySet = false;
    // ClampingModalitiesNum marks that no modality has been chosen yet; a refused switch must
    // leave it so.
    ClampingModality_t modality = ClampingModalitiesNum;
    ClampingModality_t previous = ClampingModalitiesNum;
    // Differs from the selected range (1) on purpose of the first check: it shows which of the two
    // indices voltage clamp takes.
    uint32_t storedVcCurrentRangeIdx = 0;
    OptionList<RangedMeasurement_t> vcCurrent;
    OptionList<RangedMeasurement_t> vcVoltage;
    OptionList<RangedMeasurement_t> ccCurrent;
    OptionList<RangedMeasurement_t> ccVoltage;
    TavuModalitySwitch part{r, r, coders,
        {modalities, modalitySet, modality, previous, storedVcCurrentRangeIdx, vcCurrent, vcVoltage,
            ccCurrent, ccVoltage}};

    Fixture()
    {
        coders.clampingModalityCoder = &modalityCoder;
        // The position in this list is the index given to select(): 0 voltage clamp, 1
        // zero-current clamp, 2 current clamp, 3 dynamic clamp.
        modalities.assign({VoltageClamp, ZeroCurrentClamp, CurrentClamp, DynamicClamp});
        // The selections 1, 2, 4 and 5 and the widest range 3 are all different, so the number in
        // a recorded range call shows where it came from.
        vcCurrent.select(1);
        vcVoltage.select(2);
        ccCurrent.select(4);
        ccVoltage.select(5);
    }
};

TEST(TavuModalitySwitch, LeavingVoltageClampKeepsItsCurrentRangeAndReturningSelectsItAgain)
{
    Fixture f;
    // The first switch runs even onto the index already selected.
    ASSERT_EQ(f.part.select(0, false, false), Success);
    // The whole list is compared, so an extra, missing or reordered call fails. The voltage
    // stimulus is queued at once although select() was called with apply false.
    EXPECT_EQ(f.r.calls,
        (Calls{"modality 0", "filter currents", "junction applied", "cc compensations off",
            "vc current reader on", "vc voltage stimulus on queued", "cc current stimulus off",
            "cc voltage reader off", "vc current range 0", "vc voltage range 2",
            "vc compensations on", "voltage readout 0", "current readout 0"}))
        << "before any voltage clamp, the stored range (0) is selected";
    EXPECT_EQ(f.modality, VoltageClamp);
    EXPECT_TRUE(f.modalitySet);

    // Into current clamp: the selected range is kept and the widest goes out
    // at once.
    f.r.calls.clear();
    ASSERT_EQ(f.part.select(2, true, false), Success);
    // Widening comes after the compensations are off and before the current clamp reader and
    // stimulus go on. The final "queue" comes from the true second argument.
    EXPECT_EQ(f.r.calls,
        (Calls{"modality 2", "filter voltages", "junction as offsets", "vc compensations off",
            "vc current range 3 queued", "cc voltage reader on", "cc current stimulus on queued",
            "vc voltage stimulus off", "vc current reader off", "cc current range 4",
            "cc voltage range 5", "cc compensations on", "voltage readout 1", "current readout 1",
            "queue"}));
    // The kept index is the selection (1), not the widest range (3) just sent.
    EXPECT_EQ(f.storedVcCurrentRangeIdx, 1u);
    EXPECT_EQ(f.previous, VoltageClamp);
    EXPECT_EQ(f.modalities.selectedIdx(), 2u);

    // Zero-current clamp after current clamp: no stimulus, and the kept range
    // stays as it is.
    f.r.calls.clear();
    // Makes the selection differ from the kept index: storing it again on this switch would turn 1
    // into 3 and fail the check below.
    f.vcCurrent.select(3);
    ASSERT_EQ(f.part.select(1, false, false), Success);
    // Voltage clamp is not being left here, so neither "vc compensations off" nor a widest range
    // appears, and the current stimulus goes off instead of on.
    EXPECT_EQ(f.r.calls,
        (Calls{"modality 1", "filter voltages", "junction as offsets", "cc voltage reader on",
            "cc current stimulus off queued", "vc voltage stimulus off", "vc current reader off",
            "cc current range 4", "cc voltage range 5", "cc compensations on", "voltage readout 1",
            "current readout 1"}));
    EXPECT_EQ(f.storedVcCurrentRangeIdx, 1u);

    // Back in voltage clamp, the range kept when it was left.
    f.r.calls.clear();
    ASSERT_EQ(f.part.select(0, false, false), Success);
    // Ends the test before entry 8 is read from a list that is too short.
    ASSERT_GT(f.r.calls.size(), 9u);
    // Entry 8 is where the first switch had "vc current range 0"; now it carries the kept 1,
    // although the selection stands at 3.
    EXPECT_EQ(f.r.calls[8], "vc current range 1");
}

TEST(TavuModalitySwitch, WithoutAWidestRangeLeavingVoltageClampQueuesNoRange)
{
    Fixture f;
    f.r.hasWidest = false;
    ASSERT_EQ(f.part.select(0, false, false), Success);
    // Needed because entering voltage clamp records a "vc current range" call itself, which the
    // loop below would reject.
    f.r.calls.clear();
    ASSERT_EQ(f.part.select(1, false, false), Success);
    for (const std::string& call : f.r.calls) {
        EXPECT_EQ(call.find("vc current range"), std::string::npos) << call;
    }
    // The range is kept even when there is no widest one to send.
    EXPECT_EQ(f.storedVcCurrentRangeIdx, 1u);
}

TEST(TavuModalitySwitch, ARefusedOrRepeatedSwitchChangesNothingAndTheAnswerIsTheLink)
{
    Fixture f;
    // Beyond the modalities, also beyond the count the model states.
    EXPECT_EQ(f.part.select(4, true, true), ErrorValueOutOfRange);
    // The list still holds four modalities, but with a count of 2 only the indices 0 and 1 are
    // accepted.
    f.modalities.setCount(2);
    EXPECT_EQ(f.part.select(2, true, true), ErrorValueOutOfRange);
    // Not even "stop protocol" is recorded although the third argument asks for it: the index is
    // checked first.
    EXPECT_TRUE(f.r.calls.empty());
    EXPECT_FALSE(f.modalitySet);
    EXPECT_EQ(f.modality, ClampingModalitiesNum);

    // The protocol is stopped before anything is encoded; the failures of
    // the follow-ups are not answered, the link status is.
    f.modalities.setCount(4);
    f.r.linkAnswer = ErrorSendMessageFailed;
    EXPECT_EQ(f.part.select(3, false, true), ErrorSendMessageFailed);
    // Dynamic clamp gets the modality and an empty filter, with no junction, reader, stimulus or
    // range call.
    EXPECT_EQ(f.r.calls, (Calls{"stop protocol", "modality 3", "filter"}));

    // The modality already selected: nothing at all.
    f.r.calls.clear();
    // Success although linkAnswer is still the send failure: a repeated switch returns without
    // passing on the link status. It also shows that the failed answer before did not undo the
    // selection of index 3.
    EXPECT_EQ(f.part.select(3, true, true), Success);
    EXPECT_TRUE(f.r.calls.empty());
}

} // namespace
