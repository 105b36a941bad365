// A protocol from its phases to the acquired data: the phases expand into
// segments, the protocol manager programs and starts them on the simulated
// 384-channel reference amplifier, and the voltage channel the device
// streams back shows the programmed steps with their durations, loop
// repetitions, sweeps and rest value, on the manual clock.

#include "devicelib/core/Clock.h"
#include "devicelib/core/MessageDispatcher.h"
#include "devicelib/core/MsgTypeId.h"
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "protocol/FakeStoredProtocol.h"
#include "protocol/ProtocolExpansion.h"
#include "protocol/ProtocolManager.h"
#include "support/TestDataDir.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using sim::SimulatedDeviceRegistry;
using tavu_test::FakeStoredProtocol;

const char ReferenceSerial[] = "SIMOK_T005";
// The device threads (communication loop, parser, procedure worker) and
// the thread that takes the messages.
constexpr std::size_t StreamingThreads = 4;
// Voltage readings of the reference amplifier: 0.125 mV per code, with a
// little noise.
constexpr double MillivoltsPerCode = 0.125;
constexpr int Tolerance = 16;

// Runs of rows near one level: (level in codes, rows).
using Runs = std::vector<std::pair<int, int>>;

class ProtocolEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path firmware
            = fs::path(TAVU_TEST_DATA_DIR).parent_path().parent_path() / "FW" / "Harvel_V04.bit";
        fs::create_directories("FW");
        fs::copy_file(firmware, "FW/Harvel_V04.bit");
        SimulatedDeviceRegistry& registry = SimulatedDeviceRegistry::global();
        registry.clear();
        ASSERT_EQ(registry.attachSerials({ReferenceSerial}), std::vector<std::string>{});
        ASSERT_EQ(MessageDispatcher::allocateRxDataBuffer(data), Success);
    }

    void TearDown() override
    {
        if (device != nullptr) {
            clock->runDriven([&] { EXPECT_EQ(device->disconnect(), Success); });
            delete device;
        }
        MessageDispatcher::deallocateRxDataBuffer(data);
        SimulatedDeviceRegistry::global().clear();
    }

    // Voltage channel 0 of every data row the device delivers while the
    // clock moves on by `time`. The clock moves only while every device
    // thread and the reader wait, so the reader has taken all rows the
    // device had by then, up to its last pipe read.
    std::vector<int> stream(Clock::duration time)
    {
        uint32_t voltageChannels = 0, currentChannels = 0;
        EXPECT_EQ(device->getChannelsNumber(voltageChannels, currentChannels), Success);
        const uint32_t channels = voltageChannels + currentChannels;
        std::vector<int> first;
        const Clock::time_point end = clock->now() + time;
        clock->runDriven(
            [&] {
                RxOutput_t out;
                while (clock->now() < end) {
                    if (device->getNextMessage(out, data) != Success
                        || out.msgTypeId != MsgTypeIdAcquisitionData) {
                        continue;
                    }
                    for (uint32_t k = 0; k + channels <= out.dataLen; k += channels) {
                        first.push_back(data[k]);
                    }
                }
            },
            StreamingThreads);
        return first;
    }

    static int code(double millivolts)
    {
        return static_cast<int>(std::lround(millivolts / MillivoltsPerCode));
    }

    // The runs of codes, each code taken as the nearest of levels; a code
    // near none of them is a run of its own.
    static Runs runsOf(const std::vector<int>& codes, const std::vector<int>& levels)
    {
        Runs runs;
        for (int c : codes) {
            int level = c;
            for (int l : levels) {
                if (std::abs(c - l) <= Tolerance) {
                    level = l;
                }
            }
            if (!runs.empty() && runs.back().first == level) {
                ++runs.back().second;
            } else {
                runs.push_back({level, 1});
            }
        }
        return runs;
    }

    ScopedManualClock clock;
    tavu_test::TempFolder folder;
    tavu_test::ScopedHome home{folder.path()};
    tavu_test::ScopedWorkingFolder inFolder{folder.path()};
    int16_t* data = nullptr;
    MessageDispatcher* device = nullptr;
};

ProtocolPhase phase(int type, double x0, double xStep, double t0)
{
    ProtocolPhase p;
    p.type = type;
    p.x0 = x0;
    p.xStep = xStep;
    p.t0 = t0;
    p.receiveData = true;
    return p;
}

TEST_F(ProtocolEndToEndTest, AStepProtocolShowsItsStepsDurationsAndRepetitionsInTheVoltageChannel)
{
    ErrorCodes_t connected = ErrorUnknown;
    clock->runDriven(
        [&] { connected = MessageDispatcher::connectDevice(ReferenceSerial, device, "FW/"); });
    ASSERT_EQ(connected, Success);
    ASSERT_NE(device, nullptr);
    // The rows of the connection hold 0 mV. The device reads its board two
    // seconds after its communication thread starts, and while the clock
    // moves for the connection that thread may first run as late as the end
    // of it. The board hands its rows over a pipe read (about 680 rows,
    // 136 ms) at a time: take windows of a few reads until one holds rows.
    std::vector<int> before;
    for (int window = 0; window < 8 && before.empty(); ++window) {
        before = stream(400ms);
    }
    ASSERT_FALSE(before.empty());
    EXPECT_NEAR(before.back(), 0, Tolerance);

    // A hold at -70 mV for 5 ms, then A (-30 mV, +10 mV per sweep) for
    // 10 ms and B (+20 mV) for 5 ms repeated 3 times; 2 sweeps on a holding
    // of -70 mV.
    ProtocolPhase repeat;
    repeat.type = protocol_item_type::VRepSeq;
    repeat.repetitions = 3 - 1;
    repeat.itemsNum = 2;
    ProtocolExpansion expansion
        = expandProtocolPhases({phase(protocol_item_type::VHold, -70, 0, 5),
                                   phase(protocol_item_type::VStepTStep, -30, 10, 10),
                                   phase(protocol_item_type::VStepTStep, 20, 0, 5), repeat},
            -70.0, false, 15);
    ASSERT_EQ(expansion.status, ProtocolStarted);
    FakeStoredProtocol protocol;
    protocol.segments = std::move(expansion.segments);
    protocol.sweeps = 2;
    protocol.holding = Measurement_t(-70.0, PrefixMilli, "V");
    protocol.prefix = PrefixMilli;

    ProtocolManager manager(device);
    ProtocolApplicationStatus_t outcome = ProtocolNotProcessed;
    clock->runDriven([&] { outcome = manager.startProtocol(&protocol); }, StreamingThreads);
    ASSERT_EQ(outcome, ProtocolStarted);

    // 2 sweeps of 5 + 3 x 15 ms are 500 rows at 5 kHz (100 ms); then the
    // rest. The device sends the program between two reads of its pipe
    // (about 680 rows each), and the rows arrive a read at a time.
    const std::vector<int> rows = stream(1s);
    const int hold = code(-70), a0 = code(-30), a1 = code(-20), b = code(20);
    const Runs runs = runsOf(rows, {0, hold, a0, a1, b});

    // The rows from before the start are at 0 mV.
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs[0].first, 0);
    const Runs played(runs.begin() + 1, runs.end());
    // clang-format off
    const Runs expected{
        {hold, 25}, {a0, 50}, {b, 25}, {a0, 50}, {b, 25}, {a0, 50}, {b, 25},
        {hold, 25}, {a1, 50}, {b, 25}, {a1, 50}, {b, 25}, {a1, 50}, {b, 25},
    };
    // clang-format on
    ASSERT_GT(played.size(), expected.size());
    EXPECT_EQ(Runs(played.begin(), played.begin() + expected.size()), expected);
    // Then the rest value holds to the end of the rows.
    EXPECT_EQ(played[expected.size()].first, hold);
    EXPECT_EQ(played.size(), expected.size() + 1);
    EXPECT_GT(played.back().second, 100);
}

} // namespace
