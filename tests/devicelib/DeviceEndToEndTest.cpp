// The device library as the application uses it, through the entry points
// only, with a simulated device of every back end attached: the default set
// (an FTDI amplifier, the 10 MHz amplifier on a USB data board and the
// 384-channel reference amplifier on an Opal Kelly module) and a small test
// amplifier on a second Opal Kelly module. The devices are listed in the
// back ends' order, identified and asked for upgrades; the FPGA boards
// connect, stream data rows through getNextMessage that follow the holding
// voltage written to them, and disconnect, leaving the boards free and
// listed.

#include "devicelib/ModelCatalogue.h"
#include "devicelib/core/Clock.h"
#include "devicelib/core/MessageDispatcher.h"
#include "devicelib/core/MsgTypeId.h"
#include "devicelib/fpga/TestOpalKellyBoard.h"
#include "devicelib/platform/UsbBoardHost.h"
#include "devicelib/platform/simulated/SimulatedBitstream.h"
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "devicelib/platform/simulated/SimulatedFtdiChip.h"
#include "devicelib/platform/simulated/SimulatedOpalKellyModule.h"
#include "devicelib/platform/simulated/SimulatedUsbDataBoard.h"
#include "support/Eventually.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using sim::SimulatedDeviceRegistry;
using sim::SimulatedFtdiChip;
using sim::SimulatedOpalKellyModule;
using sim::SimulatedUsbDataBoard;
using tavu_test::TestOpalKellyModel;
using Ids = std::vector<std::string>;

// The default simulated devices, by the serials the environment variable
// takes, and the test model's module.
const char FtdiSerial[] = "SIMFT_T022"; // single-channel FTDI amplifier
constexpr DeviceTypes_t FtdiType = TypeMirelZQ1D_V04;
const char UsbSerial[] = "SIMUSB_FW11"; // 10 MHz amplifier, current firmware
const char ReferenceSerial[] = "SIMOK_T005"; // 384-channel reference amplifier
const char OpalKellySerial[] = "OKTEST0001"; // the test model on an Opal Kelly module
constexpr DeviceTypes_t OpalKellyType = TypeTestBoardZq3ab;

// Device threads that wait on the clock while a device streams: the
// communication loop, the parser and the procedure worker, and the thread
// that takes the messages.
constexpr std::size_t StreamingThreads = 4;

// What the messages of a stream held.
struct Rows {
    uint64_t count = 0; // data rows
    uint64_t misshapen = 0; // data messages that are not whole rows
    std::vector<int16_t> first; // first voltage channel, row by row
    std::vector<ErrorCodes_t> errors;
};

// A connected device, disconnected and deleted on every path out of a test
// (so that no device thread outlives the test's clock).
class Connection {
public:
    explicit Connection(ManualClock& clock)
        : clock_(clock)
    { }
    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    MessageDispatcher*& pointer() { return device_; }
    MessageDispatcher* operator->() const { return device_; }
    MessageDispatcher& operator*() const { return *device_; }

    void close()
    {
        if (device_ != nullptr) {
            clock_.runDriven([&] { EXPECT_EQ(device_->disconnect(), Success); });
            delete device_;
            device_ = nullptr;
        }
    }

private:
    ManualClock& clock_;
    MessageDispatcher* device_ = nullptr;
};

// Runs in a folder of its own, which is also the home folder (so no
// calibration files are found), and whose FW folder holds the bitstreams,
// as the application's working folder holds its firmware.
class DeviceEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories("FW");
        fs::copy_file(tavu_test::firmwareFolder() / "Harvel_V04.bit", "FW/Harvel_V04.bit");
        ASSERT_TRUE(sim::SimulatedBitstream::write("FW/TestOpalKelly.bit", "TestOpalKelly.bit"));

        SimulatedDeviceRegistry& registry = SimulatedDeviceRegistry::global();
        registry.clear();
        // The Opal Kelly modules first: the listing order is the back ends'.
        ASSERT_EQ(registry.attachSerials({ReferenceSerial}), Ids{});
        ASSERT_TRUE(registerBoardSerial(OpalKellySerial, OpalKellyType));
        ModelCatalogue::setModelCreator(OpalKellyType, &TestOpalKellyModel::create);
        ASSERT_TRUE(registry.attach(std::make_shared<SimulatedOpalKellyModule>(
            OpalKellySerial, tavu_test::testOpalKellyBoard())));
        ASSERT_EQ(registry.attachSerials({UsbSerial, FtdiSerial}), Ids{});

        ASSERT_EQ(MessageDispatcher::allocateRxDataBuffer(data), Success);
    }

    void TearDown() override
    {
        MessageDispatcher::deallocateRxDataBuffer(data);
        SimulatedDeviceRegistry::global().clear();
        ModelCatalogue::setModelCreator(OpalKellyType, nullptr);
        unregisterBoardSerial(OpalKellySerial);
    }

    // Whether the simulated device of this serial is free: no session open.
    static bool isFree(const std::string& serial)
    {
        SimulatedDeviceRegistry& registry = SimulatedDeviceRegistry::global();
        if (auto module = registry.findAs<SimulatedOpalKellyModule>(serial)) {
            return !module->isOpen();
        }
        if (auto board = registry.findAs<SimulatedUsbDataBoard>(serial)) {
            return board->openHandles() == 0;
        }
        return false;
    }

    ErrorCodes_t connect(const std::string& id, MessageDispatcher*& device)
    {
        ErrorCodes_t result = ErrorUnknown;
        clock->runDriven([&] { result = MessageDispatcher::connectDevice(id, device, "FW/"); });
        return result;
    }

    // Takes the device's messages while the clock moves whenever every
    // device thread waits, until done(rows) or `limit` of clock time.
    Rows stream(MessageDispatcher& device, uint32_t channels,
        const std::function<bool(const Rows&)>& done, Clock::duration limit = 5s)
    {
        Rows rows;
        const Clock::time_point end = clock->now() + limit;
        clock->runDriven(
            [&] {
                RxOutput_t out;
                while (!done(rows) && clock->now() < end) {
                    const ErrorCodes_t result = device.getNextMessage(out, data);
                    if (result == ErrorNoDataAvailable) {
                        continue;
                    }
                    if (result != Success) {
                        rows.errors.push_back(result);
                        continue;
                    }
                    if (out.msgTypeId != MsgTypeIdAcquisitionData) {
                        continue;
                    }
                    rows.misshapen += out.dataLen % channels != 0 ? 1 : 0;
                    for (uint32_t k = 0; k + channels <= out.dataLen; k += channels) {
                        rows.first.push_back(data[k]);
                        ++rows.count;
                    }
                }
            },
            StreamingThreads);
        return rows;
    }

    ScopedManualClock clock;
    tavu_test::TempFolder folder;
    // Set while the folder exists, put back before it is removed.
    tavu_test::ScopedHome home{folder.path()};
    tavu_test::ScopedWorkingFolder inFolder{folder.path()};
    int16_t* data = nullptr;
};

TEST_F(DeviceEndToEndTest, EveryBackEndIsListedInOrderIdentifiedAndOfferedNoUpgrade)
{
    Ids ids{"stale"};
    ASSERT_EQ(MessageDispatcher::detectDevices(ids), Success);
    EXPECT_EQ(ids, (Ids{FtdiSerial, UsbSerial, ReferenceSerial, OpalKellySerial}));

    const DeviceIdentity_t ftdi
        = SimulatedDeviceRegistry::global().findAs<SimulatedFtdiChip>(FtdiSerial)->identity();
    struct Case {
        const char* id;
        ErrorCodes_t info;
        int32_t version, subversion, fw;
    };
    const Case cases[] = {
        {FtdiSerial, Success, ftdi.deviceVersion, ftdi.deviceSubversion, ftdi.fwVersion},
        {UsbSerial, Success, 11, 1, 11},
        {ReferenceSerial, ErrorFeatureNotImplemented, -1, -1, -1},
        {OpalKellySerial, ErrorFeatureNotImplemented, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        int32_t version = 0, subversion = 0, fw = 0;
        EXPECT_EQ(MessageDispatcher::getDeviceInfo(c.id, version, subversion, fw), c.info);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(subversion, c.subversion);
        EXPECT_EQ(fw, c.fw);
        EXPECT_EQ(MessageDispatcher::isDeviceUpgradable(c.id), ErrorFwUpToDate);
        ErrorCodes_t upgraded = ErrorUnknown;
        clock->runDriven([&] { upgraded = MessageDispatcher::upgradeDevice(c.id); });
        EXPECT_EQ(upgraded, ErrorFwUpToDate);
    }

    // While the FTDI amplifier's model is not part of the library (no
    // class in its catalogue row), it is listed and identified, but does
    // not connect.
    if (ModelCatalogue::find(FtdiType)->create == nullptr) {
        MessageDispatcher* device = nullptr;
        EXPECT_EQ(connect(FtdiSerial, device), ErrorDeviceTypeNotRecognized);
        EXPECT_EQ(device, nullptr);
    }
}

TEST_F(DeviceEndToEndTest, FpgaBoardsConnectStreamTheHoldingVoltageAndDisconnect)
{
    struct Case {
        const char* id;
        const char* name;
        uint32_t voltageChannels, currentChannels;
        int tolerance; // codes of voltage readout noise
    };
    const Case cases[] = {
        {UsbSerial, "Sabrel", 1, 1, 5},
        {ReferenceSerial, "Harvel", 384, 384, 16},
        {OpalKellySerial, "TestOpalKellyModel", 2, 2, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Connection device(clock.clock());
        ASSERT_EQ(connect(c.id, device.pointer()), Success);
        ASSERT_NE(device.pointer(), nullptr);
        EXPECT_FALSE(isFree(c.id));
        EXPECT_EQ(device->getDeviceName(), c.name);
        std::string id;
        EXPECT_EQ(device->getDeviceId(id), Success);
        EXPECT_EQ(id, c.id);
        uint32_t voltageChannels = 0, currentChannels = 0;
        EXPECT_EQ(device->getChannelsNumber(voltageChannels, currentChannels), Success);
        EXPECT_EQ(voltageChannels, c.voltageChannels);
        EXPECT_EQ(currentChannels, c.currentChannels);
        const uint32_t channels = voltageChannels + currentChannels;

        // 100 mV on the first channel, in codes of the voltage range.
        RangedMeasurement_t range;
        ASSERT_EQ(device->getVoltageRange(range), Success);
        const double millivoltsPerCode = range.step * std::pow(1000.0, range.prefix - PrefixMilli);
        const int code = static_cast<int>(std::lround(100.0 / millivoltsPerCode));
        ASSERT_EQ(
            device->setHoldingVoltageTuner({0}, {Measurement_t(100.0, PrefixMilli, "V")}, true),
            Success);

        // The rows read it once the backlog from before the command has gone
        // through; from then on every row does.
        const auto reached = [&](const Rows& r) {
            return !r.first.empty() && std::abs(r.first.back() - code) <= c.tolerance;
        };
        Rows rows = stream(*device, channels, reached);
        ASSERT_TRUE(reached(rows))
            << "last voltage " << (rows.first.empty() ? 0 : rows.first.back());
        EXPECT_EQ(rows.misshapen, 0u);
        EXPECT_TRUE(rows.errors.empty());

        rows = stream(*device, channels, [](const Rows& r) { return r.count >= 5000; });
        ASSERT_GE(rows.count, 5000u);
        EXPECT_EQ(rows.misshapen, 0u);
        EXPECT_TRUE(rows.errors.empty());
        for (const int16_t v : rows.first) {
            ASSERT_NEAR(v, code, c.tolerance);
        }

        device.close();
        EXPECT_TRUE(isFree(c.id));
    }

    // Free and listed again for the next connection.
    Ids ids;
    ASSERT_EQ(MessageDispatcher::detectDevices(ids), Success);
    EXPECT_EQ(ids, (Ids{FtdiSerial, UsbSerial, ReferenceSerial, OpalKellySerial}));
}

// The set the application attaches when the environment names none,
// connected as a user connects it: through the entry points, one device at a
// time, on the real clock. Its boards report that they are ready at once, so
// no connection waits the boot time and reset pulses of the hardware it
// imitates (the tests of each model keep those waits for boards that do not
// report ready).
TEST(DefaultSimulatedSetTest, EachDeviceConnectsInRealTimeAndTheSetWithinTwoSeconds)
{
    tavu_test::TempFolder folder;
    tavu_test::ScopedHome home{folder.path()};
    tavu_test::ScopedWorkingFolder inFolder{folder.path()};
    fs::create_directories("FW");
    fs::copy_file(tavu_test::firmwareFolder() / "Harvel_V04.bit", "FW/Harvel_V04.bit");

    const char* const variable = SimulatedDeviceRegistry::EnvironmentVariable;
    const char* const set = std::getenv(variable);
    const std::string previous = set != nullptr ? set : "";
    ::unsetenv(variable);
    SimulatedDeviceRegistry& registry = SimulatedDeviceRegistry::global();
    registry.clear();
    registry.attachConfiguredDevices();
    if (set != nullptr) {
        ::setenv(variable, previous.c_str(), 1);
    }

    Ids ids;
    ASSERT_EQ(MessageDispatcher::detectDevices(ids), Success);
    ASSERT_EQ(ids, (Ids{FtdiSerial, UsbSerial, ReferenceSerial}));

    struct Case {
        const char* id;
        DeviceTypes_t type;
    };
    const Case cases[] = {
        {FtdiSerial, FtdiType},
        {UsbSerial, TypeSabrel_V01},
        {ReferenceSerial, TypeHarvel_prot_v04_fw_v04},
    };
    std::chrono::steady_clock::duration total{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // A type whose model class is not part of the library yet is not
        // recognised, at once.
        const bool modelExists = ModelCatalogue::find(c.type)->create != nullptr;
        MessageDispatcher* device = nullptr;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(MessageDispatcher::connectDevice(c.id, device, "FW/"),
            modelExists ? Success : ErrorDeviceTypeNotRecognized);
        const auto took = std::chrono::steady_clock::now() - start;
        total += took;
        if (tavu_test::RealTimeBoundsHold) {
            EXPECT_LT(took, 2s);
        }
        if (device != nullptr) {
            EXPECT_EQ(device->disconnect(), Success);
            delete device;
        }
    }
    if (tavu_test::RealTimeBoundsHold) {
        EXPECT_LT(total, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(total).count()
                             << " ms";
    }
    registry.clear();
}

} // namespace
