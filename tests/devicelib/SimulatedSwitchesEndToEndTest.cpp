// The simulated amplifiers answering the switches a user sets, seen through
// the device library's entry points only: a simulated device is attached
// and connected, a switch is set, and the data rows that follow show its
// effect on the traces (input off, stimulus off, current clamp through the
// simulated cell, protocols, state arrays).

#include "devicelib/core/Clock.h"
#include "devicelib/core/DeviceTypes.h"
#include "devicelib/core/MessageDispatcher.h"
#include "devicelib/core/MsgTypeId.h"
#include "devicelib/platform/UsbBoardHost.h"
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "devicelib/platform/simulated/SimulatedFtdiAmplifier.h"
#include "devicelib/platform/simulated/SimulatedFtdiChip.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using sim::SimulatedDeviceRegistry;

// Device threads that wait on the clock while a device streams: the
// communication loop, the parser and the procedure worker, and the thread
// that takes the messages.
constexpr std::size_t StreamingThreads = 4;
// An FTDI amplifier's receive and transmit loops and procedure worker, and
// the thread that sends a command and waits for its acknowledgement.
constexpr std::size_t FtdiThreads = 4;

// The mean of channel 0's voltage and current over a stretch of rows, in mV
// and pA, and how far its current readings spread.
struct Trace {
    uint64_t rows = 0;
    double millivolts = 0.0;
    double picoamps = 0.0;
    double picoampsSpread = 0.0; // standard deviation
    double picoampsPerCode = 0.0;
    std::vector<double> voltageRows; // channel 0's voltage, row by row (mV)
};

double inPrefix(const RangedMeasurement_t& range, int32_t to)
{
    return range.step * std::pow(1000.0, range.prefix - to);
}

class SimulatedSwitchesEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories("FW");
        for (const auto& entry : fs::directory_iterator(tavu_test::firmwareFolder())) {
            fs::copy_file(entry.path(), fs::path("FW") / entry.path().filename());
        }
        SimulatedDeviceRegistry::global().clear();
        ASSERT_EQ(MessageDispatcher::allocateRxDataBuffer(data), Success);
    }

    void TearDown() override
    {
        disconnect();
        MessageDispatcher::deallocateRxDataBuffer(data);
        SimulatedDeviceRegistry::global().clear();
        // Attaching a simulated serial enters it in the board catalogue;
        // the next test finds the catalogue as it was.
        for (const std::string& serial : attached) {
            unregisterBoardSerial(serial);
        }
    }

    // Attaches and connects the simulated device of this serial.
    void connect(const std::string& serial)
    {
        attached.push_back(serial);
        ASSERT_EQ(
            SimulatedDeviceRegistry::global().attachSerials({serial}), std::vector<std::string>{});
        ErrorCodes_t result = ErrorUnknown;
        // Once an FTDI amplifier's data channel is open, its commands wait
        // for acknowledgements on the clock: the time moves only while the
        // device's threads wait too, not while its receive loop is about to
        // read an acknowledgement.
        const auto chip = SimulatedDeviceRegistry::global().findAs<sim::SimulatedFtdiChip>(serial);
        const auto quorum = [&]() -> std::size_t {
            if (chip == nullptr || chip->amplifier() == nullptr) {
                return 1;
            }
            return chip->isChannelOpen(chip->amplifier()->model().dataChannel) ? FtdiThreads : 1;
        };
        clock->runDriven(
            [&] { result = MessageDispatcher::connectDevice(serial, device, "FW/"); }, quorum);
        ASSERT_EQ(result, Success);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(device->getChannelsNumber(voltageChannels, currentChannels), Success);
        commandThreads = chip != nullptr ? FtdiThreads : 1;
    }

    void disconnect()
    {
        if (device != nullptr) {
            clock->runDriven([&] { EXPECT_EQ(device->disconnect(), Success); });
            delete device;
            device = nullptr;
        }
    }

    // Lets `settle` of clock time pass taking (and dropping) the rows, then
    // measures channel 0 over the next `rows` rows, converted with the
    // ranges in force. A second covers the boards' transfer blocks: the
    // slowest (the test boards, 64 KiB at about 190 kB/s) reach the host a
    // third of a second after they were sampled.
    Trace measure(uint64_t rows = 2000, Clock::duration settle = 1s, uint32_t channel = 0)
    {
        RangedMeasurement_t voltageRange, currentRange;
        EXPECT_EQ(device->getVoltageRange(voltageRange), Success);
        EXPECT_EQ(device->getCurrentRange(currentRange), Success);
        const double mvPerCode = inPrefix(voltageRange, PrefixMilli);
        const double paPerCode = inPrefix(currentRange, PrefixPico);
        const uint32_t channels = voltageChannels + currentChannels;
        Trace t;
        t.picoampsPerCode = paPerCode;
        double sum2 = 0.0;
        const Clock::time_point settled = clock->now() + settle;
        const Clock::time_point end = settled + 20s;
        clock->runDriven(
            [&] {
                RxOutput_t out;
                while (t.rows < rows && clock->now() < end) {
                    if (device->getNextMessage(out, data) != Success
                        || out.msgTypeId != MsgTypeIdAcquisitionData) {
                        continue;
                    }
                    if (clock->now() < settled) {
                        continue;
                    }
                    for (uint32_t k = 0; k + channels <= out.dataLen && t.rows < rows;
                         k += channels) {
                        const double mv = data[k + channel] * mvPerCode;
                        const double pa = data[k + voltageChannels + channel] * paPerCode;
                        t.voltageRows.push_back(mv);
                        t.millivolts += mv;
                        t.picoamps += pa;
                        sum2 += pa * pa;
                        ++t.rows;
                    }
                }
            },
            StreamingThreads);
        EXPECT_EQ(t.rows, rows);
        if (t.rows > 0) {
            const double n = static_cast<double>(t.rows);
            t.millivolts /= n;
            t.picoamps /= n;
            t.picoampsSpread = std::sqrt(std::max(0.0, sum2 / n - t.picoamps * t.picoamps));
        }
        return t;
    }

    // Takes rows in blocks of 100 until the means of a block of `channel`
    // (mV, pA) satisfy `ok`, or `limit` of clock time has passed; answers
    // whether they did. A command reaches the rows after the board's
    // transfer blocks, and a busy machine can let the clock run ahead of
    // them: a test waits for the level it expects, then measures.
    bool reachWhere(const std::function<bool(double, double)>& ok, uint32_t channel = 0,
        Clock::duration limit = 20s)
    {
        RangedMeasurement_t voltageRange, currentRange;
        EXPECT_EQ(device->getVoltageRange(voltageRange), Success);
        EXPECT_EQ(device->getCurrentRange(currentRange), Success);
        const double mvPerCode = inPrefix(voltageRange, PrefixMilli);
        const double paPerCode = inPrefix(currentRange, PrefixPico);
        const uint32_t channels = voltageChannels + currentChannels;
        const Clock::time_point end = clock->now() + limit;
        bool reached = false;
        double mv = 0.0, pa = 0.0;
        uint32_t rows = 0;
        clock->runDriven(
            [&] {
                RxOutput_t out;
                while (!reached && clock->now() < end) {
                    if (device->getNextMessage(out, data) != Success
                        || out.msgTypeId != MsgTypeIdAcquisitionData) {
                        continue;
                    }
                    for (uint32_t k = 0; k + channels <= out.dataLen && !reached; k += channels) {
                        mv += data[k + channel] * mvPerCode;
                        pa += data[k + voltageChannels + channel] * paPerCode;
                        if (++rows == 100) {
                            reached = ok(mv / rows, pa / rows);
                            mv = pa = 0.0;
                            rows = 0;
                        }
                    }
                }
            },
            StreamingThreads);
        return reached;
    }

    bool reach(double millivolts, uint32_t channel = 0)
    {
        return reachWhere(
            [millivolts](double mv, double) { return std::fabs(mv - millivolts) < 1.0; }, channel);
    }

    bool reachCurrent(double picoamps, double within)
    {
        return reachWhere([=](double, double pa) { return std::fabs(pa - picoamps) < within; });
    }

    ErrorCodes_t run(const std::function<ErrorCodes_t()>& command)
    {
        ErrorCodes_t result = ErrorUnknown;
        clock->runDriven([&] { result = command(); }, commandThreads);
        return result;
    }

    ScopedManualClock clock;
    tavu_test::TempFolder folder;
    tavu_test::ScopedHome home{folder.path()};
    tavu_test::ScopedWorkingFolder inFolder{folder.path()};
    int16_t* data = nullptr;
    MessageDispatcher* device = nullptr;
    std::vector<std::string> attached;
    // Threads that wait on the clock while a command runs.
    std::size_t commandThreads = 1;
    uint32_t voltageChannels = 0;
    uint32_t currentChannels = 0;
};

Measurement_t mV(double v)
{
    return Measurement_t(v, PrefixMilli, "V");
}

Measurement_t ms(double t)
{
    return Measurement_t(t, PrefixMilli, "s");
}

Measurement_t pA(double i)
{
    return Measurement_t(i, PrefixPico, "A");
}

// The boards of both families that switch their inputs or their channels'
// stimulus: the FPGA boards through their registers, the FTDI amplifiers
// through their switch words (the input switch of the zq3cd boards, the
// stimulus switch of the multi-channel boards).
struct SwitchCase {
    const char* serial;
    bool inputSwitch; // the board switches its inputs
    bool stimulusSwitch; // the board switches its channels' stimulus
    bool zeroCurrentClamp; // the board offers zero-current clamp
};

// clang-format off
const SwitchCase SwitchCases[] = {
    {"SIMOK_T005", true,  true,  false}, // the 384-channel reference amplifier
    {"SIMOK_T010", true,  true,  false}, // single-chip test board, ZQ3ab chip
    {"SIMOK_T011", true,  true,  false}, // single-chip test board, ZQ3c chip (the
                                         // family's two register layouts)
    {"SIMFT_T027", false, false, true},  // ZQ1F_4D, single channel
    {"SIMFT_T034", false, false, true},  // ZQ2E
    {"SIMFT_T043", false, false, true},  // ZQ2F
    {"SIMFT_T049", false, true,  true},  // four-channel ZQ2 for the partner instrument
    {"SIMFT_T051", false, true,  true},  // four-channel zq3ab
    {"SIMFT_T056", true,  true,  true},  // eight-channel zq3cd on the Artix-7 board
};
// clang-format on

// Input off: the channel reads the open input, noise around 0, while the
// voltage channel goes on reading the command and the other channels keep
// their cells; on again, the cell's current is back.
TEST_F(SimulatedSwitchesEndToEndTest, InputOffReadsTheOpenInputLevel)
{
    for (const SwitchCase& c : SwitchCases) {
        if (!c.inputSwitch) {
            continue;
        }
        SCOPED_TRACE(c.serial);
        connect(c.serial);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(
            run([&] { return device->setHoldingVoltageTuner({0}, {mV(100)}, true); }), Success);
        ASSERT_TRUE(reach(100.0));
        // +100 mV drives 100-450 pA through the simulated cells.
        const Trace on = measure();
        EXPECT_NEAR(on.millivolts, 100.0, 1.0);
        EXPECT_GT(on.picoamps, 80.0);

        ASSERT_EQ(run([&] { return device->turnChannelsOnOff({0}, {false}, true); }), Success);
        ASSERT_TRUE(reachCurrent(0.0, 2.0));
        const Trace off = measure();
        EXPECT_NEAR(off.millivolts, 100.0, 1.0);
        EXPECT_NEAR(off.picoamps, 0.0, 2.0);
        // Noise only (a few pA, or the rounding to a code of the range):
        // no transient, no events.
        EXPECT_LT(off.picoampsSpread, std::max(5.0, off.picoampsPerCode));
        // The other channels keep their cells.
        ASSERT_TRUE(reachWhere([](double, double pa) { return std::fabs(pa) > 20.0; }, 1));

        ASSERT_EQ(run([&] { return device->turnChannelsOnOff({0}, {true}, true); }), Success);
        ASSERT_TRUE(reachWhere([](double, double pa) { return pa > 80.0; }));
        EXPECT_NEAR(measure().picoamps, on.picoamps, 0.1 * on.picoamps);
        disconnect();
    }
}

// Stimulus off: the channel applies neither its holding voltage nor the
// protocol; the cell sees 0 mV.
TEST_F(SimulatedSwitchesEndToEndTest, StimulusOffDropsTheHoldingVoltageAndTheProtocol)
{
    for (const SwitchCase& c : SwitchCases) {
        if (!c.stimulusSwitch) {
            continue;
        }
        SCOPED_TRACE(c.serial);
        connect(c.serial);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(run([&] {
            return device->setHoldingVoltageTuner({0, 1}, {mV(80), mV(80)}, true);
        }),
            Success);
        ASSERT_TRUE(reach(80.0));
        const Trace on = measure();
        EXPECT_NEAR(on.millivolts, 80.0, 1.0);

        ASSERT_EQ(run([&] { return device->turnStimulusOnOff({0}, {false}, true); }), Success);
        ASSERT_TRUE(reach(0.0));
        const Trace off = measure();
        EXPECT_NEAR(off.millivolts, 0.0, 1.0);
        // At 0 mV the cell passes less current than at +80 mV.
        EXPECT_LT(off.picoamps, on.picoamps - 50.0);
        // Channel 1 keeps its stimulus.
        EXPECT_NEAR(measure(500, 0s, 1).millivolts, 80.0, 1.0);

        // A protocol moves the channels whose stimulus is on only.
        ASSERT_EQ(run([&] { return device->setVoltageProtocolStructure(3, 1, 1, mV(0), true); }),
            Success);
        ASSERT_EQ(run([&] {
            return device->setVoltageProtocolStep(
                0, 1, 1, false, mV(-40), mV(0), ms(30000), ms(0), false);
        }),
            Success);
        ASSERT_EQ(run([&] { return device->startProtocol(); }), Success);
        ASSERT_TRUE(reach(40.0, 1));
        EXPECT_NEAR(measure().millivolts, 0.0, 1.0);

        ASSERT_EQ(run([&] { return device->turnStimulusOnOff({0}, {true}, true); }), Success);
        ASSERT_TRUE(reach(40.0));
        EXPECT_NEAR(measure().millivolts, 80.0 - 40.0, 1.0);
        disconnect();
    }
}

// Current clamp: the voltage readings show the membrane of the simulated
// cell answering the injected holding current (V = E + I * Rm, E -70 to
// -50 mV, Rm 300 to 1000 MOhm), the current readings the injected current;
// the stimulus switch stops the injection, the input switch leaves no
// membrane to read, and zero-current clamp injects none.
TEST_F(SimulatedSwitchesEndToEndTest, CurrentClampShowsTheMembraneAnsweringTheInjectedCurrent)
{
    for (const SwitchCase& c : SwitchCases) {
        SCOPED_TRACE(c.serial);
        connect(c.serial);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(
            run([&] { return device->setHoldingVoltageTuner({0}, {mV(20)}, true); }), Success);
        ASSERT_TRUE(reach(20.0));

        ASSERT_EQ(
            run([&] { return device->setClampingModality(CurrentClamp, true, false); }), Success);
        ClampingModality_t modality = VoltageClamp;
        ASSERT_EQ(device->getClampingModality(modality), Success);
        ASSERT_EQ(modality, CurrentClamp);
        ASSERT_EQ(run([&] { return device->setHoldingCurrentTuner({0}, {pA(0)}, true); }), Success);
        ASSERT_TRUE(reachWhere([](double mv, double) { return mv < -45.0; }));
        const Trace rest = measure();
        EXPECT_GE(rest.millivolts, -71.0);
        EXPECT_LE(rest.millivolts, -49.0);
        EXPECT_NEAR(rest.picoamps, 0.0, 3.0);

        ASSERT_EQ(
            run([&] { return device->setHoldingCurrentTuner({0}, {pA(100)}, true); }), Success);
        ASSERT_TRUE(reachCurrent(100.0, 3.0));
        ASSERT_TRUE(reachWhere([&](double mv, double) { return mv > rest.millivolts + 25.0; }));
        const Trace depolarised = measure(2000, 1s);
        EXPECT_NEAR(depolarised.picoamps, 100.0, 3.0);
        // 100 pA through 300-1000 MOhm: 30-100 mV above rest.
        EXPECT_GE(depolarised.millivolts - rest.millivolts, 29.0);
        EXPECT_LE(depolarised.millivolts - rest.millivolts, 101.0);

        ASSERT_EQ(
            run([&] { return device->setHoldingCurrentTuner({0}, {pA(-100)}, true); }), Success);
        ASSERT_TRUE(reachCurrent(-100.0, 3.0));
        ASSERT_TRUE(reachWhere([&](double mv, double) { return mv < rest.millivolts - 25.0; }));
        const Trace hyperpolarised = measure(2000, 1s);
        EXPECT_NEAR(hyperpolarised.picoamps, -100.0, 3.0);
        // Linear: as far below rest as +100 pA went above.
        EXPECT_NEAR(rest.millivolts - hyperpolarised.millivolts,
            depolarised.millivolts - rest.millivolts, 2.0);

        if (c.stimulusSwitch) {
            // The stimulus switch stops the injection; the membrane rests.
            ASSERT_EQ(run([&] { return device->turnStimulusOnOff({0}, {false}, true); }), Success);
            ASSERT_TRUE(reachCurrent(0.0, 3.0));
            const Trace unstimulated = measure(2000, 2s);
            EXPECT_NEAR(unstimulated.millivolts, rest.millivolts, 1.0);
            EXPECT_NEAR(unstimulated.picoamps, 0.0, 3.0);
            ASSERT_EQ(run([&] { return device->turnStimulusOnOff({0}, {true}, true); }), Success);
        }
        if (c.inputSwitch) {
            ASSERT_EQ(run([&] { return device->turnChannelsOnOff({0}, {false}, true); }), Success);
            // Input off: no membrane to read.
            ASSERT_TRUE(reach(0.0));
            EXPECT_NEAR(measure().millivolts, 0.0, 1.0);
            ASSERT_EQ(run([&] { return device->turnChannelsOnOff({0}, {true}, true); }), Success);
        }

        if (c.zeroCurrentClamp) {
            // Zero-current clamp: no current, the membrane at rest.
            ASSERT_EQ(
                run([&] { return device->setClampingModality(ZeroCurrentClamp, true, false); }),
                Success);
            ASSERT_TRUE(reachWhere(
                [&](double mv, double) { return std::fabs(mv - rest.millivolts) < 1.0; }));
            EXPECT_NEAR(measure().picoamps, 0.0, 3.0);
        }

        // Back in voltage clamp the voltage readings show the command.
        ASSERT_EQ(
            run([&] { return device->setClampingModality(VoltageClamp, true, false); }), Success);
        ASSERT_EQ(
            run([&] { return device->setHoldingVoltageTuner({0}, {mV(30)}, true); }), Success);
        ASSERT_TRUE(reach(30.0));
        EXPECT_NEAR(measure().millivolts, 30.0, 1.0);
        disconnect();
    }
}

// Every family whose model can start a protocol plays it: the voltage
// channels follow the protocol's step on top of the holding voltage. The
// boards that start a protocol with the protocol trigger and those that
// start it by releasing their reset bit, on Opal Kelly modules and on the
// USB data board; the fast boards at their slowest rate.
struct ProtocolCase {
    const char* serial;
    int samplingRateIdx; // -1: the default
};

class SimulatedProtocolsEndToEndTest : public SimulatedSwitchesEndToEndTest {
protected:
    void playStep(const ProtocolCase& c)
    {
        SCOPED_TRACE(c.serial);
        connect(c.serial);
        ASSERT_NE(device, nullptr);
        if (c.samplingRateIdx >= 0) {
            ASSERT_EQ(run([&] {
                return device->setSamplingRate(static_cast<uint16_t>(c.samplingRateIdx), true);
            }),
                Success);
        }
        ASSERT_EQ(
            run([&] { return device->setHoldingVoltageTuner({0}, {mV(10)}, true); }), Success);
        // The slowest board (the lipid-bilayer amplifier at 1.2 kHz) fills a
        // transfer block of 1 MiB in a little over a second.
        ASSERT_TRUE(reach(10.0));
        EXPECT_NEAR(measure(500, 2500ms).millivolts, 10.0, 1.0);

        // The FTDI amplifiers acknowledge every command on the clock.
        ASSERT_EQ(run([&] { return device->setVoltageProtocolStructure(5, 1, 1, mV(0), true); }),
            Success);
        ASSERT_EQ(run([&] {
            return device->setVoltageProtocolStep(
                0, 1, 1, false, mV(40), mV(0), ms(20000), ms(0), false);
        }),
            Success);
        ASSERT_EQ(run([&] { return device->startProtocol(); }), Success);
        ASSERT_TRUE(reach(50.0));
        EXPECT_NEAR(measure(500, 2500ms).millivolts, 10.0 + 40.0, 1.0);
        disconnect();
    }
};

TEST_F(SimulatedProtocolsEndToEndTest, PlayOnTheLargeBoards)
{
    const ProtocolCase cases[] = {
        {"SIMOK_T000", -1}, // 192-channel lipid-bilayer amplifier
        {"SIMOK_T001", -1}, // 384-channel nanopore amplifier
        {"SIMOK_T005", -1}, // 384-channel patch clamp, protocol trigger
        {"SIMOK_T006", -1}, // the same with a protocol-reset bit
        {"SIMOK_T008", -1}, // 384-channel patch clamp on the ZQ3c chip
    };
    for (const ProtocolCase& c : cases) {
        playStep(c);
    }
}

TEST_F(SimulatedProtocolsEndToEndTest, PlayOnTheSmallAndTheFastBoards)
{
    const ProtocolCase cases[] = {
        {"SIMOK_T010", -1}, // ZQ3ab test board
        {"SIMOK_T012", -1}, // ZQ3d test board
        {"SIMOK_T013", 5}, // dual-channel 10 MHz amplifier
        {"SIMOK_T015", 5}, // four-channel 10 MHz amplifier
        {"SIMUSB_FW11", 5}, // single-channel 10 MHz amplifier on the USB data board
    };
    for (const ProtocolCase& c : cases) {
        playStep(c);
    }
}

// The state array of the four-channel 10 MHz amplifier: the enabled
// channel follows the states (each held for its timeout, then its timeout
// state), the others keep their holding voltage.
TEST_F(SimulatedSwitchesEndToEndTest, StateArrayDrivesTheEnabledChannelsThroughTheStates)
{
    connect("SIMOK_T015");
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(run([&] { return device->setSamplingRate(5, true); }), Success);
    ASSERT_EQ(run([&] {
        return device->setHoldingVoltageTuner({0, 1}, {mV(10), mV(10)}, true);
    }),
        Success);
    ASSERT_TRUE(reach(10.0));

    ASSERT_EQ(device->setStateArrayStructure(2, 0, ms(1)), Success);
    // State 0: +30 mV for 3 s, then state 1: -20 mV for good.
    ASSERT_EQ(device->setStateArrayState(0, mV(30), true, Measurement_t(3.0, PrefixNone, "s"), 1,
                  pA(0), pA(0), 0, false, false),
        Success);
    ASSERT_EQ(
        device->setStateArrayState(1, mV(-20), false, ms(0), 1, pA(0), pA(0), 1, false, false),
        Success);
    ASSERT_EQ(device->setStateArrayEnabled(0, true), Success);
    ASSERT_EQ(device->setStateArrayEnabled(1, false), Success);
    ASSERT_EQ(run([&] { return device->startStateArray(); }), Success);

    ASSERT_TRUE(reach(30.0));
    EXPECT_NEAR(measure(2000, 0s).millivolts, 30.0, 1.0);
    EXPECT_NEAR(measure(2000, 0s, 1).millivolts, 10.0, 1.0);
    // After the timeout: state 1, for good.
    ASSERT_TRUE(reach(-20.0));
    EXPECT_NEAR(measure(2000, 0s, 1).millivolts, 10.0, 1.0);
    EXPECT_NEAR(measure(2000, 1s).millivolts, -20.0, 1.0);
}

// ---- the FTDI amplifiers ---------------------------------------------------------------

// A current protocol plays into the injected current in current clamp: the
// current readings follow its step on top of the holding current. (Of the
// FTDI amplifiers only the multi-channel ones start protocols.)
TEST_F(SimulatedSwitchesEndToEndTest, FtdiCurrentProtocolPlaysInCurrentClamp)
{
    for (const char* serial : {"SIMFT_T049", "SIMFT_T056"}) {
        SCOPED_TRACE(serial);
        connect(serial);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(
            run([&] { return device->setClampingModality(CurrentClamp, true, false); }), Success);
        ASSERT_EQ(
            run([&] { return device->setHoldingCurrentTuner({0}, {pA(20)}, true); }), Success);
        ASSERT_TRUE(reachCurrent(20.0, 3.0));

        ASSERT_EQ(run([&] { return device->setCurrentProtocolStructure(3, 1, 1, pA(0), true); }),
            Success);
        ASSERT_EQ(run([&] {
            return device->setCurrentProtocolStep(
                0, 1, 1, false, pA(50), pA(0), ms(20000), ms(0), false);
        }),
            Success);
        ASSERT_EQ(run([&] { return device->startProtocol(); }), Success);
        ASSERT_TRUE(reachCurrent(70.0, 3.0));
        EXPECT_NEAR(measure().picoamps, 20.0 + 50.0, 3.0);
        disconnect();
    }
}

// The FTDI amplifiers that start protocols (the multi-channel ones) play
// them into the command voltage.
TEST_F(SimulatedProtocolsEndToEndTest, PlayOnTheFtdiAmplifiers)
{
    const ProtocolCase cases[] = {
        {"SIMFT_T049", -1}, // four-channel ZQ2 for the partner instrument
        {"SIMFT_T050", -1}, // its eight-channel build
        {"SIMFT_T051", -1}, // four-channel zq3ab
        {"SIMFT_T056", -1}, // eight-channel zq3cd
    };
    for (const ProtocolCase& c : cases) {
        playStep(c);
    }
}

} // namespace
