// Every model of the Harvel line besides the reference, connected end to end
// against the simulated board of its type ("SIMOK_Tnnn", described by the
// simulation on its own): found by the Opal Kelly factory, its bitstream
// loaded, the default configuration and the Harvel reset sequence run on the
// manual clock (boot wait, firmware pulse, 1 s, hardware reset held 100 ms),
// and every voltage and current channel streamed back.

#include "devicelib/core/Clock.h"
#include "devicelib/core/MsgTypeId.h"
#include "devicelib/fpga/TavuOpalKellyDevice.h"
#include "devicelib/fpga/TestOpalKellyBoard.h"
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
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using tavu::sim::SimulatedBitstream;
using tavu::sim::SimulatedDeviceFactory;
using tavu::sim::SimulatedDeviceRegistry;
using tavu::sim::SimulatedOpalKellyModule;
using namespace std::chrono_literals;

struct ConnectCase {
    DeviceTypes_t type;
    const char* deviceName;
    const char* bitstream;
    std::chrono::seconds bootWait;
    std::size_t channels; // voltage channels, as many current channels
    std::size_t imageWords;
    double rateHz; // the default sampling rate
    // The register word and bit of the protocol reset, when there is one:
    // released at connection.
    int protocolResetWord;
};

std::ostream& operator<<(std::ostream& os, const ConnectCase& c)
{
    return os << "type " << static_cast<int>(c.type);
}

class FpgaModelConnect : public ::testing::TestWithParam<ConnectCase> {
protected:
    // The communication loop, the parser and the procedure worker.
    static constexpr std::size_t kDeviceThreads = 3;

    void SetUp() override
    {
        SimulatedDeviceRegistry::global().clear();
        serial = SimulatedDeviceFactory::opalKellySerial(GetParam().type);
        std::string reason;
        module = std::dynamic_pointer_cast<SimulatedOpalKellyModule>(
            SimulatedDeviceFactory::create(serial, &reason));
        ASSERT_NE(module, nullptr) << reason;
        ASSERT_TRUE(SimulatedDeviceRegistry::global().attach(module));
        ASSERT_TRUE(SimulatedBitstream::write(fw.file(GetParam().bitstream), GetParam().bitstream));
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
    // them before its 500 ms pause.
    ErrorCodes_t connect()
    {
        ErrorCodes_t result = ErrorUnknown;
        MessageDispatcher* dispatcher = nullptr;
        clock->clearSleepLog();
        tavu_test::driveClock(
            clock.clock(),
            [&] { result = TavuOpalKellyDevice::connectDevice(serial, dispatcher, fw.path()); }, 1,
            [&] {
                const auto log = clock->sleepLog();
                return std::find(log.begin(), log.end(), 500ms) != log.end();
            },
            kDeviceThreads + 1);
        device = dispatcher;
        return result;
    }

    bool driveUntil(const std::function<bool()>& condition)
    {
        return tavu_test::driveClockUntil(clock.clock(), kDeviceThreads, condition);
    }

    // Takes data messages until `samples` rows of rowValues arrived (at most
    // RealTimeLimit of real time); counts the data messages that are not whole rows.
    std::vector<int16_t> receive(std::size_t samples, std::size_t rowValues, int& misshapen)
    {
        std::vector<int16_t> rows;
        clock->runDriven(
            [&] {
                const auto deadline = std::chrono::steady_clock::now() + tavu_test::RealTimeLimit;
                while (rows.size() < samples * rowValues
                    && std::chrono::steady_clock::now() < deadline) {
                    RxOutput_t out;
                    if (device->getNextMessage(out, data) != Success
                        || out.msgTypeId != MsgTypeIdAcquisitionData) {
                        continue;
                    }
                    misshapen += out.dataLen % rowValues != 0 ? 1 : 0;
                    rows.insert(rows.end(), data, data + out.dataLen);
                }
            },
            kDeviceThreads + 1);
        return rows;
    }

    std::string serial;
    tavu::ScopedManualClock clock;
    tavu_test::TempFolder fw;
    // No calibration files: the neutral calibration applies.
    tavu_test::ScopedHome home{fw.path()};
    std::shared_ptr<SimulatedOpalKellyModule> module;
    MessageDispatcher* device = nullptr;
    int16_t* data = nullptr;
};

TEST_P(FpgaModelConnect, ConnectsResetsAndStreamsEveryChannel)
{
    const ConnectCase& c = GetParam();
    EXPECT_EQ(module->model().voltageChannels, c.channels);
    EXPECT_EQ(module->model().currentChannels, c.channels);

    ASSERT_EQ(connect(), Success);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(module->loadedDesign(), c.bitstream);
    EXPECT_EQ(device->getDeviceName(), c.deviceName);

    // The reset sequence after the 500 ms pause: the boot wait, 1 s between
    // the firmware pulse and the hardware reset, which is held 100 ms.
    const std::vector<tavu::Clock::duration> log = clock->sleepLog();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(std::vector<tavu::Clock::duration>(log.end() - 4, log.end()),
        (std::vector<tavu::Clock::duration>{500ms, c.bootWait, 1s, 100ms}));

    // What the board saw after the default configuration's whole image: the
    // firmware reset set and cleared, the hardware reset set and cleared,
    // each as a write of word 0.
    const std::size_t wholeImage = c.imageWords / 2;
    std::size_t imageWrite = 0;
    const auto resetsArrived = [&] {
        const auto writes = module->registerWrites();
        for (std::size_t i = writes.size(); i-- > 0;) {
            if (writes[i].entries.size() == wholeImage) {
                imageWrite = i;
                return writes.size() - i - 1 >= 4;
            }
        }
        return false;
    };
    ASSERT_TRUE(driveUntil(resetsArrived));
    const std::vector<SimulatedOpalKellyModule::RegisterWrite> writes = module->registerWrites();
    ASSERT_EQ(writes.size(), imageWrite + 5) << "nothing after the hardware reset";
    const uint32_t resetBits[] = {0x2, 0x0, 0x1, 0x0};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& entries = writes[imageWrite + 1 + i].entries;
        ASSERT_EQ(entries.size(), 1u) << i;
        EXPECT_EQ(entries[0].address, 0u) << i;
        EXPECT_EQ(entries[0].data & 0x3, resetBits[i]) << i;
    }
    // The pulses follow the boot wait and the pause between them (the
    // communication loop sends them once its pipe read returns).
    EXPECT_GE(writes[imageWrite + 1].time - writes[imageWrite].time, c.bootWait);
    EXPECT_GE(writes.back().time - writes[imageWrite].time, c.bootWait + 1100ms);

    const std::vector<uint16_t> image = module->appliedImage();
    ASSERT_EQ(image.size(), c.imageWords);
    if (c.protocolResetWord >= 0) {
        EXPECT_EQ((image[c.protocolResetWord] >> 14) & 1, 0) << "the protocol runs freely";
    }
    EXPECT_EQ(module->samplingRateHz(), c.rateHz);

    // The stream: rows of every voltage, then every current channel, the
    // voltages at the 0 mV holding within a few codes.
    ASSERT_EQ(device->purgeData(), Success);
    const std::size_t rowValues = 2 * c.channels;
    int misshapen = 0;
    const std::vector<int16_t> rows = receive(500, rowValues, misshapen);
    ASSERT_GE(rows.size(), 500 * rowValues);
    EXPECT_EQ(misshapen, 0);
    for (std::size_t s = 0; s < 500; s += 100) {
        for (std::size_t v = 0; v < c.channels; ++v) {
            ASSERT_LE(std::abs(rows[s * rowValues + v]), 16) << "voltage channel " << v;
        }
    }
    // Every current channel carries its own cell.
    std::vector<int16_t> currents(rows.begin() + c.channels, rows.begin() + rowValues);
    std::sort(currents.begin(), currents.end());
    EXPECT_GT(
        static_cast<std::size_t>(std::unique(currents.begin(), currents.end()) - currents.begin()),
        c.channels / 2);

    // A command reaches the board: the holding voltage of the last channel.
    const uint16_t last = static_cast<uint16_t>(c.channels - 1);
    ASSERT_EQ(
        device->setHoldingVoltageTuner({last}, {Measurement_t(-60.0, PrefixMilli, "V")}, true),
        Success);
    ASSERT_TRUE(driveUntil([&] {
        int16_t voltage = 0;
        const std::vector<uint16_t> now = module->appliedImage();
        // The holding words: 448 + c on the 384-channel boards, 264 + c on
        // the test board.
        voltage = static_cast<int16_t>(now.at((c.channels == 8 ? 264 : 448) + last));
        return voltage == -480;
    }));
}

// clang-format off
const ConnectCase kCases[] = {
    // type                         name              bitstream            boot  ch   words  rate     reset
    {TypeHarvel_prot_v01_fw_v02,    "Harvel",         "Harvel_V02.bit",    20s,  384, 4504,  5000.0,  -1},
    {TypeHarvel_prot_v04_fw_v03,    "Harvel",         "Harvel_V03.bit",    21s,  384, 4888,  5000.0,  -1},
    {TypeHarvel_prot_v04_fw_v05,    "Harvel",         "Harvel_V05.bit",    23s,  384, 4888,  5000.0,  4},
    {TypeHarvel_prot_v05_fw_v06,    "Harvel",         "Harvel_V06.bit",    23s,  384, 4888,  5000.0,  4},
    {TypeTormid_prot_v04_fw_v03,    "Tormid",         "Harvel_V03.1.bit",  21s,  384, 4888,  5000.0,  4},
    {TypeTestBoardZq3ab,            "TestBoardZQ3ab", "TB_ZQ3ab_V02.bit",  2s,   8,   360,   6250.0,  4},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(HarvelLine, FpgaModelConnect, ::testing::ValuesIn(kCases));

} // namespace
