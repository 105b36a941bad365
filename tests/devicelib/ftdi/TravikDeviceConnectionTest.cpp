// The connection lifecycle of the FTDI family against the simulated
// amplifier, on the manual clock: the order of the connect sequence, the
// resets, the failures of an amplifier that does not answer, and teardown.

#include "devicelib/ftdi/TestFtdiAmplifier.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace tavu_test {
namespace {

using namespace std::chrono_literals;
using Frame = sim::SimulatedFtdiAmplifier::ReceivedFrame;

// A default switch in word 2 (0x0100) and a default register 30 = 7; the
// protocol bit is 0x0200 of word 2.
void addDefaults(TestFtdiModel& d)
{
    d.switches.tables().defaultSwitches = {{2}, {0x0100}, {true}};
    d.switches.tables().defaultRegisters = {{30}, {7}};
    d.switches.tables().protocolSwitchWord = 2;
    d.switches.tables().protocolSwitchMask = 0x0200;
}

class TravikDeviceConnection : public FtdiLinkFixture {
protected:
    ErrorCodes_t connectOnClock()
    {
        ErrorCodes_t result = ErrorUnknown;
        drive([&] { result = device->connect(""); });
        return result;
    }

    // The frames of the connect sequence that this test follows, in order.
    std::vector<Frame> sequenceFrames() const
    {
        static const std::set<uint16_t> followed{TravikOpSwitchWords, TravikOpRegisters,
            TravikOpFwReset, TravikOpPing, TravikOpVoltageProtocolStruct,
            TravikOpVoltageProtocolStep, TravikOpStartProtocol};
        std::vector<Frame> frames;
        for (const Frame& f : amplifier->receivedFrames()) {
            if (followed.count(f.opcode) != 0) {
                frames.push_back(f);
            }
        }
        return frames;
    }

    static bool resetBit(const Frame& f)
    {
        return f.opcode == TravikOpSwitchWords && f.payload.size() > 1
            && (f.payload[1] & 0x8000) != 0;
    }

    // Nothing runs and nothing is open.
    void expectTornDown()
    {
        EXPECT_FALSE(device->threadsStarted);
        EXPECT_EQ(device->receiveLoopState(), 0);
        EXPECT_FALSE(chip->isChannelOpen('A'));
        EXPECT_FALSE(chip->isChannelOpen('B'));
        EXPECT_EQ(device->rxFtdiHandle, nullptr);
    }
};

TEST_F(TravikDeviceConnection, ConnectRunsItsStepsInOrderOnTheDeviceClock)
{
    addDefaults(*device);
    clock->clearSleepLog();
    ASSERT_EQ(connectOnClock(), Success);

    // The device clock's sleeps of the connecting thread: the pause before
    // the configuration, the rate's reset pulse, the configuration's settling,
    // the pause before the resets, the hardware-reset delay and pulse.
    const std::vector<Clock::duration> sleeps = clock->sleepLog();
    const std::vector<Clock::duration> expectedSleeps{10ms, 10ms, 100ms, 500ms, 50ms, 10ms};
    EXPECT_EQ(sleeps, expectedSleeps);

    const std::vector<Frame> frames = sequenceFrames();
    const auto first = [&](const std::function<bool(const Frame&)>& match, std::size_t from = 0) {
        const auto it
            = std::find_if(frames.begin() + static_cast<std::ptrdiff_t>(from), frames.end(), match);
        return static_cast<std::size_t>(it - frames.begin());
    };
    const std::size_t defaults = first([](const Frame& f) {
        return f.opcode == TravikOpSwitchWords && (f.payload[2] & 0x0100) != 0;
    });
    const std::size_t registers = first([](const Frame& f) {
        return f.opcode == TravikOpRegisters && f.payload == std::vector<uint16_t>{30, 7};
    });
    const std::size_t fwReset = first([](const Frame& f) { return f.opcode == TravikOpFwReset; });
    ASSERT_LT(fwReset, frames.size());
    EXPECT_LT(defaults, registers);
    EXPECT_LT(registers, fwReset);
    // The protocol bit is cleared after the default switches.
    EXPECT_EQ(frames[defaults + 1].opcode, TravikOpSwitchWords);
    EXPECT_EQ(frames[defaults + 1].payload[2] & 0x0200, 0);

    // One firmware reset, answered at once, then the ping.
    EXPECT_EQ(amplifier->receivedFrames(TravikOpFwReset).size(), 1u);
    ASSERT_EQ(frames[fwReset + 1].opcode, TravikOpPing);
    const Frame& ping = frames[fwReset + 1];

    // The reset bit set at least 50 ms after the ping, cleared at least
    // 10 ms later; each edge is followed by the rest protocol.
    const std::size_t set = first(resetBit, fwReset);
    ASSERT_LT(set, frames.size());
    EXPECT_GE(frames[set].time - ping.time, 50ms);
    const std::vector<uint16_t> restProtocol{TravikOpVoltageProtocolStruct,
        TravikOpVoltageProtocolStep, TravikOpVoltageProtocolStep, TravikOpStartProtocol};
    const auto opcodesFrom = [&](std::size_t i, std::size_t n) {
        std::vector<uint16_t> opcodes;
        for (std::size_t k = i; k < std::min(frames.size(), i + n); ++k) {
            opcodes.push_back(frames[k].opcode);
        }
        return opcodes;
    };
    EXPECT_EQ(opcodesFrom(set + 1, 4), restProtocol);
    const Frame& cleared = frames[set + 5];
    ASSERT_EQ(cleared.opcode, TravikOpSwitchWords);
    EXPECT_FALSE(resetBit(cleared));
    EXPECT_GE(cleared.time - frames[set].time, 10ms);
    EXPECT_EQ(opcodesFrom(set + 6, 4), restProtocol);

    // The holding protocol last: the structure asks for a stop first (one
    // more rest protocol), then id 0xFFFF with two items of 100 ks (10^9
    // codes of 0.1 ms) leading to each other, then its start.
    EXPECT_EQ(opcodesFrom(set + 10, 4), restProtocol);
    ASSERT_EQ(frames.size(), set + 18);
    const Frame& structure = frames[set + 14];
    ASSERT_EQ(structure.opcode, TravikOpVoltageProtocolStruct);
    EXPECT_EQ(structure.payload[0], 0xFFFF);
    EXPECT_EQ(structure.payload[1], 2);
    for (std::size_t item : {0u, 1u}) {
        const Frame& step = frames[set + 15 + item];
        ASSERT_EQ(step.opcode, TravikOpVoltageProtocolStep);
        const uint32_t t0 = step.payload[4] | (static_cast<uint32_t>(step.payload[5]) << 16);
        EXPECT_EQ(t0, 1000000000u);
        EXPECT_EQ(step.payload[12], item);
        EXPECT_EQ(step.payload[13], 1 - item);
    }
    EXPECT_EQ(frames.back().opcode, TravikOpStartProtocol);
    EXPECT_TRUE(amplifier->protocolPlaying());
    EXPECT_TRUE(device->threadsStarted);
}

TEST_F(TravikDeviceConnection, AModelWithoutProtocolsOrDefaultsSendsNeither)
{
    device->protocolsImplemented = false;
    ASSERT_EQ(connectOnClock(), Success);
    for (const Frame& f : amplifier->receivedFrames()) {
        EXPECT_NE(f.opcode, TravikOpStartProtocol);
        if (f.opcode == TravikOpSwitchWords) {
            EXPECT_EQ(f.payload[2] & 0x0100, 0) << "no default switch";
        }
        if (f.opcode == TravikOpRegisters) {
            EXPECT_NE(f.payload, (std::vector<uint16_t>{30, 7})) << "no default register";
        }
    }
    // The holding protocol is programmed all the same.
    const auto structures = amplifier->receivedFrames(TravikOpVoltageProtocolStruct);
    ASSERT_FALSE(structures.empty());
    EXPECT_EQ(structures.back().payload[0], 0xFFFF);
}

TEST_F(TravikDeviceConnection, DefaultSwitchesAndRegistersAnswerTheirFirstRefusal)
{
    ASSERT_EQ(connect(), Success);
    device->createChannelData();
    const auto run = [&](const std::function<ErrorCodes_t()>& operation) {
        ErrorCodes_t result = ErrorUnknown;
        drive([&] { result = operation(); });
        return result;
    };
    addDefaults(*device);
    device->switches.tables().defaultRegisters = {{30, 31}, {7, 8}};
    EXPECT_EQ(run([&] { return device->applyDefaultConfiguration(); }), Success);
    EXPECT_EQ(amplifier->registers().at(31), 8);
    EXPECT_EQ(amplifier->switchWords()[2] & 0x0100, 0x0100);

    // The registers stop at the first one refused.
    amplifier = std::make_shared<sim::SimulatedFtdiAmplifier>(testFtdiAmplifier(), 7);
    chip->connectAmplifier(amplifier);
    amplifier->refuseFrames(-1, TravikOpRegisters);
    EXPECT_EQ(run([&] { return device->applyDefaultRegisters(); }), ErrorSendMessageFailed);
    for (const Frame& f : amplifier->receivedFrames(TravikOpRegisters)) {
        EXPECT_EQ(f.payload, (std::vector<uint16_t>{30, 7}));
    }
    // Refused default switches leave the image as it was.
    const std::vector<uint16_t> image{0, 0, 0, 0};
    device->setSwitchesStatus(image);
    amplifier->refuseFrames(-1, TravikOpSwitchWords);
    EXPECT_EQ(run([&] { return device->applyDefaultSwitches(); }), ErrorSendMessageFailed);
    std::vector<uint16_t> words;
    device->getSwitchesStatus(words);
    EXPECT_EQ(words, image);

    // Without defaults nothing is sent, whatever the amplifier would say.
    device->switches.tables().defaultSwitches = {};
    device->switches.tables().defaultRegisters = {};
    const std::size_t frames = amplifier->receivedFrames().size();
    EXPECT_EQ(run([&] { return device->applyDefaultSwitches(); }), Success);
    EXPECT_EQ(run([&] { return device->applyDefaultRegisters(); }), Success);
    EXPECT_EQ(amplifier->receivedFrames().size(), frames);
    amplifier->refuseFrames(0);
}

TEST_F(TravikDeviceConnection, TheFirmwareResetIsSentOnlyWhenAskedAndClearsTheReportedOffset)
{
    ASSERT_EQ(connect(), Success);
    device->readoutOffset = 300.0;
    ErrorCodes_t result = ErrorUnknown;
    drive([&] { result = device->resetFw(false, true); });
    EXPECT_EQ(result, Success);
    EXPECT_TRUE(amplifier->receivedFrames(TravikOpFwReset).empty());
    EXPECT_EQ(device->readoutOffset, 300.0);

    EXPECT_EQ(device->stackedMessages(), 0u);

    drive([&] { result = device->resetFw(true, true); });
    EXPECT_EQ(result, Success);
    EXPECT_TRUE(driveUntil([&] { return amplifier->receivedFrames(TravikOpFwReset).size() == 1; }));
    EXPECT_EQ(device->readoutOffset, 0.0);
}

struct FailureCase {
    std::string name;
    std::function<void(sim::SimulatedFtdiAmplifier&)> fault;
    ErrorCodes_t expected;
    std::size_t fwResets;
    std::size_t pings;
};

TEST_F(TravikDeviceConnection, AnAmplifierThatDoesNotAnswerFailsConnectAndLeavesNothingBehind)
{
    // clang-format off
    const std::vector<FailureCase> cases{
        {"no firmware-reset answer",
            [](sim::SimulatedFtdiAmplifier& a) { a.refuseFrames(-1, TravikOpFwReset); },
            ErrorDeviceFwResetFailed, 1, 0},
        {"an answer but no ping acknowledgement",
            [](sim::SimulatedFtdiAmplifier& a) { a.refuseFrames(-1, TravikOpPing); },
            ErrorDevicePingFailed, 6, 30},
        {"a refused reset bit",
            [](sim::SimulatedFtdiAmplifier& a) { a.refuseFrames(-1, TravikOpSwitchWords); },
            ErrorDeviceHwResetFailed, 1, 1},
    };
    // clang-format on
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        amplifier = std::make_shared<sim::SimulatedFtdiAmplifier>(testFtdiAmplifier(), 7);
        chip->connectAmplifier(amplifier);
        c.fault(*amplifier);
        Clock::time_point end;
        ErrorCodes_t result = ErrorUnknown;
        drive([&] {
            result = device->connect("");
            end = clock->now();
        });
        EXPECT_EQ(result, c.expected);
        const auto fwResets = amplifier->receivedFrames(TravikOpFwReset);
        EXPECT_EQ(fwResets.size(), c.fwResets);
        EXPECT_EQ(amplifier->receivedFrames(TravikOpPing).size(), c.pings);
        if (c.expected == ErrorDeviceFwResetFailed && !fwResets.empty()) {
            // Seven empty waits of 200 ms (a streaming amplifier's data do
            // not stretch them).
            EXPECT_GE(end - fwResets.back().time, 1400ms);
            EXPECT_LE(end - fwResets.back().time, 1450ms);
        }
        // Nothing of the holding protocol was sent.
        for (const Frame& f : amplifier->receivedFrames(TravikOpVoltageProtocolStruct)) {
            EXPECT_NE(f.payload[0], 0xFFFF);
        }
        expectTornDown();
    }

    // The same object connects to the same chip once the amplifier answers.
    amplifier = std::make_shared<sim::SimulatedFtdiAmplifier>(testFtdiAmplifier(), 7);
    chip->connectAmplifier(amplifier);
    ASSERT_EQ(connectOnClock(), Success);
    EXPECT_TRUE(chip->isChannelOpen('B'));
}

TEST_F(TravikDeviceConnection, DisconnectClosesTheLinkAndTheSameChipConnectsAgain)
{
    ASSERT_EQ(connectOnClock(), Success);
    ASSERT_TRUE(chip->isChannelOpen('B'));
    ErrorCodes_t result = ErrorUnknown;
    drive([&] { result = device->disconnect(); }, 0);
    EXPECT_EQ(result, Success);
    expectTornDown();
    // Teardown twice changes nothing.
    drive([&] { result = device->disconnect(); }, 0);
    EXPECT_EQ(result, Success);
    expectTornDown();

    const std::size_t opens = chip->openCount();
    ASSERT_EQ(connectOnClock(), Success);
    EXPECT_EQ(chip->openCount(), opens + 1);
    EXPECT_TRUE(device->threadsStarted);

    // The destructor alone tears a connected device down too.
    clock->runDriven([&] { device.reset(); });
    EXPECT_FALSE(chip->isChannelOpen('B'));
}

TEST_F(TravikDeviceConnection, BuffersAreFreedTwiceAndAfterAPartialAllocation)
{
    // A second free and a free of nothing allocated are harmless.
    device->freeBuffers();
    ASSERT_EQ(device->allocateBuffers(), Success);
    EXPECT_NE(device->rxQueue.records(), nullptr);
    EXPECT_EQ(device->tuners.voltageTunerCorrections(), std::vector<double>(2, 0.0));
    device->freeBuffers();
    device->freeBuffers();
    EXPECT_EQ(device->rxQueue.records(), nullptr);
    EXPECT_EQ(device->txQueue.payload(), nullptr);
    // Part of the buffers, as an allocation that ran out midway leaves them.
    device->rxQueue.allocateRecordsOnly();
    device->freeBuffers();
    EXPECT_EQ(device->rxQueue.records(), nullptr);
}

} // namespace
} // namespace tavu_test
