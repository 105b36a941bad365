// The 384-channel reference model connected end to end: the simulated board
// of the default set ("SIMOK_T005", described by the simulation on its own)
// found by the Opal Kelly factory, the model built, its bitstream loaded,
// the default configuration and the reset sequence run on the manual clock,
// and 384 voltage and 384 current channels streamed back.

#include "devicelib/core/Clock.h"
#include "devicelib/core/MsgTypeId.h"
#include "devicelib/fpga/TavuOpalKellyDevice.h"
#include "devicelib/fpga/TestOpalKellyBoard.h"
#include "devicelib/fpga/models/TavuHarvel_prot_v04_fw_v04.h"
#include "devicelib/platform/simulated/SimulatedBitstream.h"
#include "devicelib/platform/simulated/SimulatedDeviceFactory.h"
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "devicelib/platform/simulated/SimulatedOpalKellyModule.h"
#include "support/Eventually.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using sim::SimulatedBitstream;
using sim::SimulatedDeviceFactory;
using sim::SimulatedDeviceRegistry;
using sim::SimulatedOpalKellyModule;
using namespace std::chrono_literals;

constexpr std::size_t RowValues = 768; // 384 voltages, then 384 currents

class HarvelConnect : public ::testing::Test {
protected:
    // The communication loop, the parser and the procedure worker.
    static constexpr std::size_t DeviceThreads = 3;

    void SetUp() override
    {
        SimulatedDeviceRegistry::global().clear();
        std::string reason;
        module = std::dynamic_pointer_cast<SimulatedOpalKellyModule>(
            SimulatedDeviceFactory::create(serial, &reason));
        ASSERT_NE(module, nullptr) << reason;
        ASSERT_TRUE(SimulatedDeviceRegistry::global().attach(module));
        ASSERT_TRUE(SimulatedBitstream::write(fw.file("Harvel_V04.bit"), "Harvel_V04.bit"));
        ASSERT_EQ(MessageDispatcher::allocateRxDataBuffer(data), Success);
    }

    void TearDown() override
    {
        if (device != nullptr) {
            clock->runDriven([&] { EXPECT_EQ(device->disconnect(), Success); });
            delete device;
            device = nullptr;
        }
        MessageDispatcher::deallocateRxDataBuffer(data);
        SimulatedDeviceRegistry::global().clear();
    }

    // Connects through the factory. Until the device threads run, the
    // connecting thread is the only one that waits on the clock; it starts
    // them before its third sleep (after the default configuration's two).
    ErrorCodes_t connect()
    {
        ErrorCodes_t result = ErrorUnknown;
        MessageDispatcher* dispatcher = nullptr;
        clock->clearSleepLog();
        tavu_test::driveClock(
            clock.clock(),
            [&] { result = TavuOpalKellyDevice::connectDevice(serial, dispatcher, fw.path()); }, 1,
            [&] { return clock->sleepLog().size() >= 3; }, DeviceThreads + 1);
        device = dispatcher;
        return result;
    }

    // Drives the clock until condition holds (at most RealTimeLimit of real time).
    bool driveUntil(const std::function<bool()>& condition)
    {
        return tavu_test::driveClockUntil(clock.clock(), DeviceThreads, condition);
    }

    // Takes data messages until `samples` rows arrived (at most RealTimeLimit of real
    // time); answers the rows and the message types other than data.
    std::vector<int16_t> receive(std::size_t samples, std::vector<uint16_t>& others)
    {
        std::vector<int16_t> rows;
        clock->runDriven(
            [&] {
                const auto deadline = std::chrono::steady_clock::now() + tavu_test::RealTimeLimit;
                while (rows.size() < samples * RowValues
                    && std::chrono::steady_clock::now() < deadline) {
                    RxOutput_t out;
                    const ErrorCodes_t result = device->getNextMessage(out, data);
                    if (result != Success) {
                        continue;
                    }
                    if (out.msgTypeId == MsgTypeIdAcquisitionData) {
                        EXPECT_EQ(out.dataLen % RowValues, 0u);
                        rows.insert(rows.end(), data, data + out.dataLen);
                    } else {
                        others.push_back(static_cast<uint16_t>(out.msgTypeId));
                    }
                }
            },
            DeviceThreads + 1);
        return rows;
    }

    const std::string serial = SimulatedDeviceFactory::opalKellySerial(TypeHarvel_prot_v04_fw_v04);
    ScopedManualClock clock;
    tavu_test::TempFolder fw;
    // No calibration files: the neutral calibration applies.
    tavu_test::ScopedHome home{fw.path()};
    std::shared_ptr<SimulatedOpalKellyModule> module;
    MessageDispatcher* device = nullptr;
    int16_t* data = nullptr;
};

// Words first..last of an image all hold value.
struct Block {
    uint16_t first;
    uint16_t last;
    uint16_t value;
    const char* what;
};

TEST_F(HarvelConnect, DefaultBoardConnectsResetsAndStreamsEveryChannel)
{
    // The default set attaches the reference board.
    const std::vector<std::string> defaults = SimulatedDeviceFactory::defaultSerials();
    ASSERT_NE(std::find(defaults.begin(), defaults.end(), serial), defaults.end());
    EXPECT_EQ(module->model().voltageChannels, 384);
    EXPECT_EQ(module->model().currentChannels, 384);

    const Clock::time_point start = clock->now();
    ASSERT_EQ(connect(), Success);
    ASSERT_NE(dynamic_cast<TavuHarvel_prot_v04_fw_v04*>(device), nullptr);
    EXPECT_EQ(module->loadedDesign(), "Harvel_V04.bit");
    EXPECT_EQ(device->getDeviceName(), "Harvel");

    // The connect sequence's waits, the boot wait and the reset pulses
    // among them, all on the device clock.
    EXPECT_EQ(
        clock->sleepLog(), (std::vector<Clock::duration>{10ms, 100ms, 500ms, 23s, 1s, 100ms}));
    EXPECT_GE(clock->now() - start, 24710ms);

    // What the board saw: the default configuration's messages ending with
    // the whole image, then the firmware reset set and cleared, and the
    // hardware reset set and cleared, each followed by an apply pulse. The
    // wait covers the pulses too: the device writes, then pulses in a second
    // call, and a slow device thread may sit between the two.
    ASSERT_TRUE(driveUntil([&] {
        return module->registerWrites().size() >= 8 && module->triggerPulses().size() >= 8;
    }));
    const std::vector<SimulatedOpalKellyModule::RegisterWrite> writes = module->registerWrites();
    ASSERT_EQ(writes.size(), 8u);
    const SimulatedOpalKellyModule::RegisterWrite& wholeImage = writes[3];
    ASSERT_EQ(wholeImage.entries.size(), 2444u);
    EXPECT_EQ(wholeImage.entries.front().address, 0u);
    const uint32_t resetBits[] = {0x2, 0x0, 0x1, 0x0};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& entries = writes[4 + i].entries;
        ASSERT_EQ(entries.size(), 1u) << i;
        EXPECT_EQ(entries[0].address, 0u) << i;
        EXPECT_EQ(entries[0].data & 0x3, resetBits[i]) << i;
    }
    // The pulses follow the boot wait and the pause between them (the
    // communication loop sends them once its pipe read returns).
    EXPECT_GE(writes[4].time - wholeImage.time, 23s);
    EXPECT_GE(writes[7].time - wholeImage.time, 24100ms);
    std::vector<int> pulses;
    for (const auto& p : module->triggerPulses()) {
        EXPECT_EQ(p.endpoint, SimulatedOpalKellyModule::TriggerInAddress);
        pulses.push_back(p.bit);
    }
    EXPECT_EQ(pulses, std::vector<int>(8, SimulatedOpalKellyModule::TriggerApply));

    // The default configuration as the board applied it.
    const std::vector<uint16_t> image = module->appliedImage();
    ASSERT_EQ(image.size(), 4888u);
    const Block blocks[] = {
        {0, 0, 0x0000, "resets released, 5 kHz, voltage clamp"},
        {2, 2, 112, "word 2 at its start value"},
        {3, 3, 0x0000, "readouts"},
        {10, 10, 0x0000, "range indexes"},
        {11, 11, 0x0001, "the 3.6 kHz current filter that 5 kHz selects"},
        {12, 35, 0x0000, "digital offset compensation off"},
        {36, 59, 0xFFFF, "stimuli on"},
        {60, 83, 0xFFFF, "channels on"},
        {84, 107, 0x0000, "calibration resistors off"},
        {108, 131, 0xFFFF, "voltage-clamp current readers on"},
        {132, 155, 0x0000, "current-clamp voltage readers off"},
        {156, 179, 0xFFFF, "every channel in voltage clamp"},
        {180, 203, 0x0000, "current-clamp current stimuli off"},
        {448, 831, 0x0000, "holding voltages 0 mV"},
        {1216, 1599, 0x0000, "shunt conductances 0"},
        {1600, 1983, 1024, "stimulus gains 1"},
        {1984, 2367, 0x0000, "stimulus offsets 0"},
        {2368, 2751, 1024, "readout gains 1"},
        {2752, 3135, 0x0000, "readout offsets 0"},
        {3136, 3159, 0x0000, "pipette compensations off"},
        {3352, 3375, 0x0000, "membrane compensations off"},
        {3784, 3807, 0x0000, "Rs corrections off"},
        {4096, 4119, 0x0000, "Rs predictions off"},
        {4504, 4887, 0x0000, "liquid-junction voltages 0 mV"},
    };
    for (const Block& b : blocks) {
        for (uint16_t w = b.first; w <= b.last; ++w) {
            ASSERT_EQ(image[w], b.value) << b.what << ", word " << w;
        }
    }
    EXPECT_EQ(module->samplingRateHz(), 5000.0);

    // The stream: rows of 384 voltages and 384 currents at 5 kHz, the
    // voltages at the 0 mV holding within a few codes. The rows of the boot
    // wait, more than the message queue holds, are dropped first.
    ASSERT_EQ(device->purgeData(), Success);
    std::vector<uint16_t> others;
    const std::vector<int16_t> rows = receive(2500, others);
    ASSERT_GE(rows.size(), 2500 * RowValues);
    EXPECT_TRUE(others.empty()) << "the board streams data frames only";
    for (std::size_t s = 0; s < 2500; s += 500) {
        for (std::size_t v = 0; v < 384; v += 97) {
            EXPECT_LE(std::abs(rows[s * RowValues + v]), 16) << "voltage channel " << v;
        }
    }
    // The currents differ from channel to channel: each has its own cell.
    std::vector<int16_t> currents(rows.begin() + 384, rows.begin() + RowValues);
    std::sort(currents.begin(), currents.end());
    EXPECT_GT(std::unique(currents.begin(), currents.end()) - currents.begin(), 100);

    // A command of the model reaches the board.
    ASSERT_EQ(device->setHoldingVoltageTuner({383}, {Measurement_t(-60.0, PrefixMilli, "V")}, true),
        Success);
    ASSERT_TRUE(driveUntil(
        [&] { return module->appliedImage().at(448 + 383) == static_cast<uint16_t>(-480); }));
}

// The same board set to report that it is ready, as the application's
// simulated boards are: the pause after the threads start, the boot wait and
// the reset pulses' waits end at once, while the resets still go out in
// their order.
TEST_F(HarvelConnect, ABoardThatReportsReadySkipsTheBootWaitAndTheResetPulseWaits)
{
    module->setReadyAtOnce(true);
    ASSERT_EQ(connect(), Success);
    EXPECT_EQ(clock->sleepLog(), (std::vector<Clock::duration>{10ms, 100ms}));

    ASSERT_TRUE(driveUntil([&] { return module->registerWrites().size() >= 8; }));
    const std::vector<SimulatedOpalKellyModule::RegisterWrite> writes = module->registerWrites();
    ASSERT_EQ(writes.size(), 8u);
    // Firmware reset set, cleared; hardware reset set, cleared (word 0,
    // bits 1 and 0 of register 0).
    const uint32_t expected[] = {0x2, 0x0, 0x1, 0x0};
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_FALSE(writes[4 + i].entries.empty()) << i;
        EXPECT_EQ(writes[4 + i].entries[0].address, 0u) << i;
        EXPECT_EQ(writes[4 + i].entries[0].data & 0x3, expected[i]) << i;
    }
}

} // namespace
