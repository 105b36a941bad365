// The FTDI connect and reset sequences without a transport: the steps they
// run on a device that records them, what a failing step leaves behind, and
// the waits they make on the manual clock.

#include "devicelib/ftdi/TravikConnectSequence.h"
#include "devicelib/core/Clock.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"
#include "support/InertDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Steps = std::vector<std::string>;

// Records every step; a step named in answers answers that code.
class Recorder final : public tavu_test::InertDevice, public TravikConnectLink {
public:
    // The body runs after sequence has been built, so the channel count reaches the sequence only
    // because it is read from the device later. Two channels give the suffix "0 1" in the offset
    // steps, for example "vc offsets 0 1"; changing the count changes those names and the keys
    // that refer to them.
    Recorder()
        : InertDevice("recorder")
    {
        currentChannelsNum = 2;
    }

    Steps steps;
    // Keys must equal a recorded step name exactly, including any channel or item number. A key
    // that matches no step has no effect, and that step then succeeds.
    std::map<std::string, ErrorCodes_t> answers;
    // getNextMessage hands out the firmware-reset answer from this call on
    // (1: the first; 0: never).
    int fwAnswerFromCall = 1;
    // Counts empty polls as well, which leave no entry in steps; this is the only trace of them.
    int nextMessageCalls = 0;
    bool protocolsImplemented = true;
    int32_t hwResetDelayMs = 50;
    int32_t hwResetPulseMs = 10;
    // Declared after the three settings so that they are initialised first. The tests change those
    // settings on a finished Recorder and expect the change to count, so the sequence has to see
    // the current members rather than values taken at construction.
    TravikConnectSequence sequence{
        *this, *this, protocolsImplemented, hwResetDelayMs, hwResetPulseMs};

    // Logs the name before looking up the answer, so a refused step still appears in steps, as its
    // last entry if the sequence stops there.
    ErrorCodes_t step(const std::string& name)
    {
        steps.push_back(name);
        const auto it = answers.find(name);
        return it == answers.end() ? Success : it->second;
    }

    ErrorCodes_t openConnection(std::string /*fwPath*/) override { return step("open"); }
    ErrorCodes_t allocateBuffers() override { return step("allocate"); }
    // Returns nothing, so an entry in answers cannot make this step fail; the same holds for
    // deinitialize.
    void createChannelData() override { step("channel data"); }
    ErrorCodes_t applyDefaultConfiguration() override { return step("defaults"); }
    ErrorCodes_t runResetSequence() override { return step("reset sequence"); }
    void deinitialize() override { step("deinitialize"); }
    ErrorCodes_t closeConnection() override { return step("close"); }
    // A wrong argument is reported by the expectations but does not change the returned code, so
    // the sequence carries on and the step list stays comparable.
    ErrorCodes_t setVoltageProtocolStructure(uint16_t protocolId, uint16_t itemsNum,
        uint16_t sweepsNum, Measurement_t vRest, bool stopProtocolFirst) override
    {
        EXPECT_EQ(protocolId, 0xFFFF);
        EXPECT_EQ(itemsNum, 2);
        EXPECT_EQ(sweepsNum, 1);
        EXPECT_EQ(vRest.value, 0.0);
        EXPECT_TRUE(stopProtocolFirst);
        return step("structure");
    }
    // The link check is done in int: item 0 must lead to 1 and item 1 to 0, while an index of 2
    // would need -1, which no uint16_t can equal. The index goes into the step name, so each item
    // can be refused separately.
    ErrorCodes_t setVoltageProtocolStep(uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps,
        bool applySteps, Measurement_t v0, Measurement_t vStep, Measurement_t t0,
        Measurement_t /*tStep*/, bool /*vHalfFlag*/) override
    {
        // Two items of 100 ks at 0 V that lead to each other.
        EXPECT_EQ(nextItemIdx, 1 - itemIdx);
        EXPECT_EQ(loopReps, 0);
        EXPECT_FALSE(applySteps);
        EXPECT_EQ(v0.value, 0.0);
        EXPECT_EQ(vStep.value, 0.0);
        EXPECT_EQ(t0.value, 100.0);
        EXPECT_EQ(t0.prefix, PrefixKilo);
        return step("item " + std::to_string(itemIdx));
    }
    ErrorCodes_t startProtocol() override { return step("start"); }
    ErrorCodes_t stopProtocol() override { return step("stop"); }
    // One setter serves both edges of the pulse; separate names let a test refuse the rising or
    // the falling edge alone.
    ErrorCodes_t resetHw(bool reset, bool /*apply*/) override
    {
        return step(reset ? "hw set" : "hw clear");
    }
    // With fwAnswerFromCall at 3, calls 1 and 2 report no data and call 3 sets the firmware-reset
    // type and logs "fw answer". Every later call answers too.
    ErrorCodes_t getNextMessage(RxOutput_t& rxOutput, int16_t* data) override
    {
        EXPECT_NE(data, nullptr);
        ++nextMessageCalls;
        if (fwAnswerFromCall > 0 && nextMessageCalls >= fwAnswerFromCall) {
            rxOutput.msgTypeId = TravikRxFwResetAnswer;
            return step("fw answer");
        }
        return ErrorNoDataAvailable;
    }

    // The bool drops the configured code: anything but Success becomes false, and the error that
    // connect then returns is chosen by the sequence.
    bool startThreads() override { return step("threads") == Success; }
    ErrorCodes_t sendFwReset() override { return step("fw reset"); }
    ErrorCodes_t ping() override { return step("ping"); }
    ErrorCodes_t applyDispatcherDefaults() override { return step("dispatcher defaults"); }
    ErrorCodes_t applyDefaultSwitches() override { return step("default switches"); }
    ErrorCodes_t setProtocolSwitch(bool on) override
    {
        return step(on ? "protocol on" : "protocol off");
    }
    ErrorCodes_t applyDefaultRegisters() override { return step("default registers"); }
    // Building the name from the channel list makes the comparison of steps check the channels and
    // their order too. The expected unit is ampere here and volt in the voltage offset setter.
    ErrorCodes_t setCalibVcCurrentOffset(std::vector<uint16_t> channelIndexes,
        std::vector<Measurement_t> offsets, bool /*apply*/) override
    {
        return step(offsetsStep("vc offsets", channelIndexes, offsets, "A"));
    }
    ErrorCodes_t setCalibCcVoltageOffset(std::vector<uint16_t> channelIndexes,
        std::vector<Measurement_t> offsets, bool /*apply*/) override
    {
        return step(offsetsStep("cc offsets", channelIndexes, offsets, "V"));
    }

    // The step of an offset setter: its channels, each of whose offsets
    // must be zero in the unit.
    static std::string offsetsStep(std::string name, const std::vector<uint16_t>& channelIndexes,
        const std::vector<Measurement_t>& offsets, const std::string& unit)
    {
        EXPECT_EQ(offsets.size(), channelIndexes.size());
        for (const Measurement_t& offset : offsets) {
            EXPECT_EQ(offset.value, 0.0);
            EXPECT_EQ(offset.unit, unit);
        }
        for (uint16_t c : channelIndexes) {
            name += " " + std::to_string(c);
        }
        return name;
    }
};

TEST(TravikConnectSequence, ConnectRunsItsStepsInOrder)
{
    ScopedManualClock clock;
    for (const bool protocols : {true, false}) {
        SCOPED_TRACE(protocols ? "with protocols" : "without protocols");
        Recorder r;
        r.protocolsImplemented = protocols;
        // Without protocols the answer is the last item's.
        r.answers["item 1"] = protocols ? ErrorValueOutOfRange : Success;
        // Both passes share one clock, so without this the second would also find the first pass's
        // 500 ms entry.
        clock->clearSleepLog();
        // Starts at a code the test does not expect, so a result that was never assigned cannot
        // pass.
        ErrorCodes_t result = ErrorUnknown;
        clock->runDriven([&] { result = r.sequence.connect("fw"); });
        // With protocols, item 1 is refused and connect still succeeds, because the answer of
        // start decides. Without them there is no start.
        EXPECT_EQ(result, Success);
        // The recorder overrides the default configuration and the reset sequence, so each shows
        // up as one step and none of their own pauses reach the sleep log.
        Steps expected{"open", "allocate", "threads", "channel data", "defaults", "reset sequence",
            "structure", "item 0", "item 1"};
        if (protocols) {
            expected.push_back("start");
        }
        EXPECT_EQ(r.steps, expected);
        // The settling pause between the configuration and the resets.
        EXPECT_EQ(clock->sleepLog(), (std::vector<Clock::duration>{500ms}));
    }
}

TEST(TravikConnectSequence, AFailingStepIsAnsweredAfterEverythingWasReleased)
{
    ScopedManualClock clock;
    struct Case {
        const char* step;
        ErrorCodes_t answered;
        bool protocols;
        // The last steps expected before the release, ending with the failing one.
        Steps tail;
    };
    const Steps released{"deinitialize", "close"};
    const Case cases[] = {
        {"allocate", ErrorMemoryInitialization, true, {"allocate"}},
        {"threads", ErrorDeviceConnectionFailed, true, {"threads"}},
        {"reset sequence", ErrorDevicePingFailed, true, {"reset sequence"}},
        {"start", ErrorSendMessageFailed, true, {"item 1", "start"}},
        {"item 1", ErrorSendMessageFailed, false, {"item 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        Recorder r;
        r.protocolsImplemented = c.protocols;
        r.answers[c.step] = c.answered;
        ErrorCodes_t result = Success;
        clock->runDriven([&] { result = r.sequence.connect("fw"); });
        EXPECT_EQ(result, c.answered);
        // Keeps the iterator arithmetic below inside the vector: the "start" case needs 2 + 2 = 4
        // recorded steps, and with fewer the range would begin before the first one.
        ASSERT_GE(r.steps.size(), c.tail.size() + released.size());
        // The 2 stands for the two released steps. For "allocate" this takes the last three
        // entries, which proves that nothing ran between the failure and the release.
        const Steps last(
            r.steps.end() - static_cast<std::ptrdiff_t>(c.tail.size() + 2), r.steps.end());
        Steps expected = c.tail;
        expected.insert(expected.end(), released.begin(), released.end());
        EXPECT_EQ(last, expected);
    }

    // A link that does not open leaves nothing to release.
    Recorder r;
    r.answers["open"] = ErrorDeviceConnectionFailed;
    EXPECT_EQ(r.sequence.connect("fw"), ErrorDeviceConnectionFailed);
    EXPECT_EQ(r.steps, Steps{"open"});
}

TEST(TravikConnectSequence, TheDefaultConfigurationAnswersItsFirstRefusedStep)
{
    ScopedManualClock clock;
    const Steps all{"dispatcher defaults", "default switches", "protocol off", "vc offsets 0 1",
        "cc offsets 0 1", "default registers"};
    struct Case {
        const char* refused;
        // Length of the prefix of all that must have run, counting the refused step itself.
        std::size_t stepsRun;
        ErrorCodes_t answered;
    };
    // The protocol switch and the offsets are not looked at.
    const Case cases[] = {
        {"nothing", 6, Success},
        {"dispatcher defaults", 1, ErrorSendMessageFailed},
        {"default switches", 2, ErrorSendMessageFailed},
        {"protocol off", 6, Success},
        {"vc offsets 0 1", 6, Success},
        {"cc offsets 0 1", 6, Success},
        {"default registers", 6, ErrorSendMessageFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        Recorder r;
        // "nothing" names no step, so that case runs all six with success.
        r.answers[c.refused] = ErrorSendMessageFailed;
        clock->clearSleepLog();
        ErrorCodes_t result = ErrorUnknown;
        // Calls the sequence directly; going through the recorder's own method would only log
        // "defaults".
        clock->runDriven([&] { result = r.sequence.applyDefaultConfiguration(); });
        EXPECT_EQ(result, c.answered);
        EXPECT_EQ(
            r.steps, Steps(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.stepsRun)));
        // The pause before the first step.
        EXPECT_EQ(clock->sleepLog(), (std::vector<Clock::duration>{10ms}));
    }
}

TEST(TravikConnectSequence, TheResetSequencePulsesTheHardwareResetAfterAnAnsweredPing)
{
    ScopedManualClock clock;
    Recorder r;
    // These become the two entries of the sleep log, in this order; the negative pulse is still
    // logged, as a wait of zero.
    r.hwResetDelayMs = 30;
    r.hwResetPulseMs = -5;
    ErrorCodes_t result = ErrorUnknown;
    clock->runDriven([&] { result = r.sequence.runResetSequence(); });
    EXPECT_EQ(result, Success);
    EXPECT_EQ(
        r.steps, (Steps{"fw reset", "fw answer", "ping", "hw set", "stop", "hw clear", "stop"}));
    // A negative pulse width waits nothing.
    EXPECT_EQ(clock->sleepLog(), (std::vector<Clock::duration>{30ms, 0ms}));

    // An edge the device refuses fails the sequence there.
    for (const char* edge : {"hw set", "hw clear"}) {
        SCOPED_TRACE(edge);
        Recorder refused;
        refused.answers[edge] = ErrorSendMessageFailed;
        clock->runDriven([&] { result = refused.sequence.runResetSequence(); });
        // The code the device gave is replaced by the hardware-reset error, and the stop that
        // normally follows each edge is not reached.
        EXPECT_EQ(result, ErrorDeviceHwResetFailed);
        EXPECT_EQ(refused.steps.back(), edge);
    }
}

TEST(TravikConnectSequence, TheResetSequenceGivesUpOnAnAmplifierThatDoesNotAnswer)
{
    ScopedManualClock clock;
    // No firmware-reset answer: seven empty waits end the first round.
    Recorder silent;
    silent.fwAnswerFromCall = 0;
    ErrorCodes_t result = Success;
    clock->runDriven([&] { result = silent.sequence.runResetSequence(); });
    EXPECT_EQ(result, ErrorDeviceFwResetFailed);
    EXPECT_EQ(silent.nextMessageCalls, 7);
    // Neither a second firmware reset nor a ping follows: a missing answer ends the sequence,
    // unlike a missing ping, which is retried.
    EXPECT_EQ(silent.steps, Steps{"fw reset"});

    // The answer came, the pings do not: six rounds, each a firmware reset
    // and a ping, and the answer is looked for only once.
    Recorder deaf;
    deaf.answers["ping"] = ErrorDevicePingFailed;
    clock->runDriven([&] { result = deaf.sequence.runResetSequence(); });
    EXPECT_EQ(result, ErrorDevicePingFailed);
    Steps expected{"fw reset", "fw answer", "ping"};
    // Adds rounds two to six, two steps each: 3 + 5 * 2 = 13 steps in all, with "fw answer" only
    // in the first three.
    for (int round = 1; round < 6; ++round) {
        expected.insert(expected.end(), {"fw reset", "ping"});
    }
    EXPECT_EQ(deaf.steps, expected);

    // A ping answered in a later round goes on to the hardware reset.
    Recorder late;
    // Two empty polls come before the answer, well within the seven after which the sequence gives
    // up.
    late.fwAnswerFromCall = 3;
    clock->runDriven([&] { result = late.sequence.runResetSequence(); });
    EXPECT_EQ(result, Success);
    EXPECT_EQ(late.nextMessageCalls, 3);
}

} // namespace
