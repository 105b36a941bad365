// The FTDI protocol commands without a device: what reaches the link and
// the sender, in which order, and what a refused command leaves untouched.

#include "devicelib/ftdi/TravikProtocols.h"
#include "devicelib/ftdi/ProtocolTestUnits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace tavu_test;

// Records every call of the part, in order; the current form has no range.
// Its structure and start are the part's own, as the device's are, unless
// structureAnswer refuses the structure first. It keeps the tables and
// selections the part reads; the last protocol programmed, which the part
// writes, shows in calls as "programmed" ahead of the next send once it
// changed (of the form whose rest changed, or else of the structure sent).
class Recorder final : public TravikCommandSender, public TravikProtocolLink {
public:
    std::vector<std::string> calls;
    std::vector<Words> sent;
    ErrorCodes_t sendAnswer = Success;
    TravikProtocols* part = nullptr;
    bool startable = true;
    uint32_t itemsMax = 4;
    ErrorCodes_t structureAnswer = Success;
    OptionList<RangedMeasurement_t> voltageRanges;
    OptionList<RangedMeasurement_t> currentRanges;
    const uint32_t triggerEventsNum = 2;
    const uint32_t triggerOutputsNum = 1;
    const bool repetitiveTriggers = true;
    ClampingModality_t modality = VoltageClamp;
    uint16_t lastId = 10;
    Measurement_t voltageRest = mV(0);
    Measurement_t currentRest{0.0, PrefixNone, "A"};

    Recorder() { voltageRanges.assign({volts}); }
    TravikProtocolRecords_t records()
    {
        return {voltageRanges, currentRanges, times, frequencies, itemsMax, triggerEventsNum,
            triggerOutputsNum, repetitiveTriggers, startable, modality, lastId, voltageRest,
            currentRest};
    }
    // The last protocol programmed, in voltage clamp (voltage) or current
    // clamp.
    void setResting(uint16_t id, bool voltage, const Measurement_t& rest)
    {
        lastId = id;
        modality = voltage ? VoltageClamp : CurrentClamp;
        (voltage ? voltageRest : currentRest) = rest;
        seen = {lastId, voltageRest.value, currentRest.value};
    }

    ErrorCodes_t sendCommandHeld(
        uint16_t opcode, const std::vector<uint16_t>& payload, uint16_t dataLen) override
    {
        noteProgramming(opcode);
        calls.push_back("send " + std::to_string(opcode));
        sent.emplace_back(payload.begin(), payload.begin() + dataLen);
        return sendAnswer;
    }
    ErrorCodes_t stopProtocolHeld() override
    {
        calls.push_back("stop");
        return Success;
    }
    ErrorCodes_t setVoltageProtocolStructureHeld(uint16_t protocolId, uint16_t itemsNum,
        uint16_t sweepsNum, Measurement_t vRest, bool /*stopProtocolFirst*/) override
    {
        return programStructure(true, protocolId, itemsNum, sweepsNum, vRest);
    }
    ErrorCodes_t setCurrentProtocolStructureHeld(uint16_t protocolId, uint16_t itemsNum,
        uint16_t sweepsNum, Measurement_t iRest, bool /*stopProtocolFirst*/) override
    {
        return programStructure(false, protocolId, itemsNum, sweepsNum, iRest);
    }
    ErrorCodes_t programStructure(bool voltage, uint16_t protocolId, uint16_t itemsNum,
        uint16_t sweepsNum, const Measurement_t& rest)
    {
        if (structureAnswer != Success) {
            return structureAnswer;
        }
        return part->sendStructure(voltage, protocolId, itemsNum, sweepsNum, rest, false);
    }
    ErrorCodes_t startProtocolHeld() override
    {
        calls.push_back("start");
        return part->start();
    }

private:
    struct Seen_t {
        uint16_t id;
        double voltageRest;
        double currentRest;
    };
    Seen_t seen{lastId, voltageRest.value, currentRest.value};

    void noteProgramming(uint16_t opcode)
    {
        const bool voltageChanged = voltageRest.value != seen.voltageRest;
        const bool currentChanged = currentRest.value != seen.currentRest;
        if (lastId == seen.id && !voltageChanged && !currentChanged) {
            return;
        }
        const bool voltage = voltageChanged || (!currentChanged && opcode == 0x0C01);
        calls.push_back("programmed " + std::to_string(lastId) + (voltage ? " V " : " A ")
            + std::to_string((voltage ? voltageRest : currentRest).value));
        seen = {lastId, voltageRest.value, currentRest.value};
    }
};

// Opcodes as the calls name them.
const std::string outputTrigger = "send " + std::to_string(0x1804);
const std::string repetitiveTrigger = "send " + std::to_string(0x1806);
const std::string voltageStructure = "send " + std::to_string(0x0C01);
const std::string voltageStep = "send " + std::to_string(0x0C02);
const std::string voltageSine = "send " + std::to_string(0x0C04);
const std::string startCommand = "send " + std::to_string(0x0C05);

TEST(TravikProtocols, AStructureStopsSendsTheTriggersAndIsRecordedBeforeItGoesOut)
{
    Recorder r;
    TravikProtocols protocols(r, r, r.records());
    EXPECT_EQ(protocols.sendStructure(true, 7, 2, 3, mV(-20), true), Success);
    EXPECT_EQ(r.calls,
        (std::vector<std::string>{"stop", outputTrigger, repetitiveTrigger,
            "programmed 7 V " + std::to_string(-20.0), voltageStructure}));
    EXPECT_EQ(r.sent.back(), (Words{7, 2, 3, static_cast<uint16_t>(-40), 0xFFFF}));

    // Without the stop asked for, only the triggers precede it; a refused
    // send is answered, the protocol stays recorded.
    r.calls.clear();
    r.sendAnswer = ErrorSendMessageFailed;
    EXPECT_EQ(protocols.sendStructure(true, 8, 1, 1, mV(0), false), ErrorSendMessageFailed);
    EXPECT_EQ(r.calls,
        (std::vector<std::string>{outputTrigger, repetitiveTrigger,
            "programmed 8 V " + std::to_string(0.0), voltageStructure}));
}

TEST(TravikProtocols, ARefusedStructureStopsNothingRecordsNothingAndSendsNothing)
{
    Recorder r;
    TravikProtocols protocols(r, r, r.records());
    // More items than the model takes, a rest beyond the range, no range.
    EXPECT_EQ(protocols.sendStructure(true, 1, 5, 1, mV(0), true), ErrorValueOutOfRange);
    EXPECT_EQ(protocols.sendStructure(true, 1, 2, 1, mV(600), true), ErrorValueOutOfRange);
    EXPECT_EQ(protocols.sendStructure(false, 1, 2, 1, mV(0), true), ErrorFeatureNotImplemented);
    EXPECT_TRUE(r.calls.empty());
    EXPECT_EQ(r.lastId, 10);
    EXPECT_EQ(r.voltageRest.value, 0.0);
}

TEST(TravikProtocols, ItemsGoOutInTheirFormOnlyOnceTheEncoderAndTheLoopCheckPassed)
{
    Recorder r;
    TravikProtocols protocols(r, r, r.records());
    ASSERT_EQ(protocols.sendStructure(true, 1, 3, 1, mV(0), false), Success);
    r.calls.clear();

    // A value beyond the range: neither sent nor counted.
    EXPECT_EQ(protocols.sendStepItem(true, 0, 1, 1, false, mV(600), mV(0), ms(5), ms(0)),
        ErrorValueOutOfRange);
    EXPECT_EQ(protocols.encoder().itemsSet(), 0);
    // The current form has no range here.
    EXPECT_EQ(protocols.sendStepItem(false, 0, 1, 1, false, mV(0), mV(0), ms(5), ms(0)),
        ErrorFeatureNotImplemented);
    EXPECT_TRUE(r.calls.empty());

    // A next item beyond those accepted: counted, not sent.
    EXPECT_EQ(protocols.sendRampItem(true, 0, 2, 1, false, mV(0), mV(10), ms(5)),
        ErrorInvalidProtocolLoop);
    EXPECT_EQ(protocols.encoder().itemsSet(), 1);
    EXPECT_TRUE(r.calls.empty());

    EXPECT_EQ(protocols.sendStepItem(true, 1, 2, 1, false, mV(10), mV(0), ms(5), ms(0)), Success);
    EXPECT_EQ(protocols.sendSineItem(
                  true, 2, 0, 1, false, mV(0), mV(10), Measurement_t(5.0, PrefixNone, "Hz")),
        Success);
    EXPECT_EQ(r.calls, (std::vector<std::string>{voltageStep, voltageSine}));
    EXPECT_EQ(r.sent.back().size(), TravikProtocolEncoder::ItemWords);
}

TEST(TravikProtocols, AStartNeedsAModelThatStartsProtocolsAndOnlyItsItemsOfferThem)
{
    Recorder r;
    TravikProtocols protocols(r, r, r.records());
    r.startable = false;
    EXPECT_EQ(protocols.start(), ErrorFeatureNotImplemented);
    EXPECT_EQ(protocols.offered(), ErrorFeatureNotImplemented);
    EXPECT_TRUE(r.calls.empty());

    r.startable = true;
    r.sendAnswer = ErrorSendMessageFailed;
    EXPECT_EQ(protocols.start(), ErrorSendMessageFailed);
    EXPECT_EQ(r.calls, (std::vector<std::string>{startCommand}));
    EXPECT_TRUE(r.sent.back().empty());
    EXPECT_EQ(protocols.offered(), Success);
    // A model that starts protocols but takes no items offers none.
    r.itemsMax = 0;
    EXPECT_EQ(protocols.offered(), ErrorFeatureNotImplemented);
}

TEST(TravikProtocols, AStopProgramsAndStartsTheRestProtocolHeldWithinTheRange)
{
    Recorder r;
    TravikProtocols protocols(r, r, r.records());
    r.part = &protocols;
    // A rest taken under a wider range is held at this range's end; the
    // rest protocol's id is the last id - 1.
    r.setResting(0, true, mV(700));
    EXPECT_EQ(protocols.stop(), Success);
    EXPECT_EQ(r.calls,
        (std::vector<std::string>{outputTrigger, repetitiveTrigger,
            "programmed 65535 V " + std::to_string(500.0), voltageStructure, voltageStep,
            voltageStep, "start", startCommand}));
    // Two items of 2 ms at 0, each leading to the next once: the value
    // code, the duration code, then index, next index, repetitions, steps.
    ASSERT_EQ(r.sent.size(), 6u);
    for (uint16_t item = 0; item < 2; ++item) {
        const Words& words = r.sent[3 + item];
        ASSERT_EQ(words.size(), TravikProtocolEncoder::ItemWords);
        EXPECT_EQ(Words(words.begin(), words.begin() + 2), (Words{0, 0}));
        EXPECT_EQ(Words(words.begin() + 4, words.begin() + 6), (Words{2, 0}));
        EXPECT_EQ(Words(words.end() - 4, words.end()),
            (Words{item, static_cast<uint16_t>(item + 1), 1, 0}));
    }
    EXPECT_EQ(protocols.encoder().itemsSet(), 2);

    // A structure that could not be sent still leaves the start to end the
    // running protocol; its answer is the start's.
    r.calls.clear();
    r.structureAnswer = ErrorSendMessageFailed;
    EXPECT_EQ(protocols.stop(), Success);
    EXPECT_EQ(r.calls.back(), startCommand);
}

TEST(TravikProtocols, AStopWhoseStructureWasRefusedStartsNothing)
{
    struct Case {
        bool startable;
        ErrorCodes_t refusal;
        ErrorCodes_t expected;
    };
    // clang-format off
    const std::vector<Case> cases{
        {true,  ErrorValueOutOfRange,       ErrorValueOutOfRange},
        {true,  ErrorFeatureNotImplemented, ErrorFeatureNotImplemented},
        // A model without protocols has none to stop, whatever refused it.
        {false, ErrorValueOutOfRange,       ErrorFeatureNotImplemented},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        Recorder r;
        TravikProtocols protocols(r, r, r.records());
        r.part = &protocols;
        r.startable = c.startable;
        r.structureAnswer = c.refusal;
        EXPECT_EQ(protocols.stop(), c.expected);
        EXPECT_TRUE(r.calls.empty());
    }
    // The current form in a model whose current form has no range: the
    // part's own structure refuses it before anything goes out.
    Recorder r;
    TravikProtocols protocols(r, r, r.records());
    r.part = &protocols;
    r.setResting(3, false, Measurement_t(0.0, PrefixNone, "A"));
    EXPECT_EQ(protocols.stop(), ErrorFeatureNotImplemented);
    EXPECT_TRUE(r.calls.empty());
}

TEST(TravikProtocols, ARestingProtocolGoesOutAsItIsAndStartsWhateverItsStepsAnswer)
{
    // The items of 100 ks lie beyond the times these tests code, so the
    // encoder refuses them; the start goes out all the same.
    Recorder r;
    TravikProtocols protocols(r, r, r.records());
    r.part = &protocols;
    r.setResting(10, true, mV(20));
    protocols.startResting();
    EXPECT_EQ(r.calls,
        (std::vector<std::string>{outputTrigger, repetitiveTrigger,
            "programmed 9 V " + std::to_string(20.0), voltageStructure, "start", startCommand}));

    // Unlike a stop, the rest value is not held within the range: a
    // structure refused for it still leaves the start to go out.
    r.calls.clear();
    r.setResting(0, true, mV(700));
    protocols.startResting();
    EXPECT_EQ(r.calls, (std::vector<std::string>{"start", startCommand}));
}

} // namespace
