/*
 * Checks how FTDI amplifiers are found, identified and turned into device objects, using simulated
 * chips. A chip is attached to a global registry, the driver calls list its channels, and the
 * static functions of TravikFtdiDevice derive from them an id, an identity and a device type.
 * Connecting then takes the type to the model catalogue, whose creator builds the object to
 * connect. The registry and the catalogue are shared by the whole process, so the fixture resets
 * them around the tests.
 */
#include "devicelib/ftdi/TravikFtdiDevice.h"
#include "devicelib/ModelCatalogue.h"
#include "devicelib/core/Clock.h"
#include "devicelib/core/RecordingDevice.h"
#include "devicelib/platform/d2xx/D2xx.h"
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "devicelib/platform/simulated/SimulatedFtdiChip.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using sim::SimulatedBackEnd;
using sim::SimulatedDevice;
using sim::SimulatedDeviceRegistry;
using sim::SimulatedFtdiChip;

namespace {

class TravikFtdiDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { SimulatedDeviceRegistry::global().clear(); }
    // Creators installed by a test may hold references to its local variables, so they must be
    // gone before the next test connects anything.
    void TearDown() override
    {
        SimulatedDeviceRegistry::global().clear();
        ModelCatalogue::resetModelCreators();
    }

    // Attaches a chip with a chosen serial and identity and returns it, so that a test can inject
    // faults and look at its channels. The registry shares the ownership.
    static std::shared_ptr<SimulatedFtdiChip> attach(
        const std::string& serial, DeviceIdentity_t identity)
    {
        auto chip = std::make_shared<SimulatedFtdiChip>(serial, identity);
        EXPECT_TRUE(SimulatedDeviceRegistry::global().attach(chip));
        return chip;
    }
    // Here the identity comes from the simulated serial itself. If the serial is not accepted, the
    // reason appears in the failure message.
    static std::shared_ptr<SimulatedFtdiChip> attach(const std::string& simulatedSerial)
    {
        std::string reason;
        auto chip = SimulatedFtdiChip::create(simulatedSerial, &reason);
        EXPECT_NE(chip, nullptr) << reason;
        EXPECT_TRUE(SimulatedDeviceRegistry::global().attach(chip));
        return chip;
    }
};

TEST_F(TravikFtdiDeviceTest, DetectionListsOneIdPerChipInTheDriversOrder)
{
    // The stale entry shows that the list is emptied even when no device is found.
    std::vector<std::string> ids{"stale"};
    EXPECT_EQ(TravikFtdiDevice::detectDevices(ids), ErrorNoDeviceFound);
    EXPECT_TRUE(ids.empty());

    attach("FTZ00009", {7, 1, 133});
    attach("FTA00001", {10, 3, 129});
    // A chip whose serial is empty lists single letters: no id.
    attach("", {7, 1, 133});
    // A board of another back end must neither appear among the ids nor shift the channel indexes
    // checked below.
    SimulatedDeviceRegistry::global().attach(
        std::make_shared<SimulatedDevice>("OKBOARD001", SimulatedBackEnd::OpalKelly));
    ids = {"stale"};
    EXPECT_EQ(TravikFtdiDevice::detectDevices(ids), Success);
    EXPECT_EQ(ids, (std::vector<std::string>{"FTZ00009", "FTA00001"}));

    // Each chip takes two places in the driver's list, A before B. Indexes 0 and 1 are FTZ00009, 2
    // and 3 are FTA00001, 4 and 5 the chip without a serial, and 6 is past the end. The flag
    // removes the channel letter, which leaves index 4 empty.
    EXPECT_EQ(TravikFtdiDevice::getDeviceSerial(1, false), "FTZ00009B");
    EXPECT_EQ(TravikFtdiDevice::getDeviceSerial(1, true), "FTZ00009");
    EXPECT_EQ(TravikFtdiDevice::getDeviceSerial(4, true), "");
    EXPECT_EQ(TravikFtdiDevice::getDeviceSerial(6, false), "");
    EXPECT_EQ(TravikFtdiDevice::getDeviceIndex("FTA00001B"), 3);
    // The lookup compares the full channel serial, so an id without a letter or with a letter that
    // is not listed gives -1.
    EXPECT_EQ(TravikFtdiDevice::getDeviceIndex("FTA00001"), -1);
    EXPECT_EQ(TravikFtdiDevice::getDeviceIndex("FTA00001C"), -1);
}

TEST_F(TravikFtdiDeviceTest, AFailingDriverListLeavesTheListAsItWas)
{
    auto chip = attach("FTA00001", {7, 1, 133});
    // A list that cannot be read differs from an empty one: the caller's ids stay as they were,
    // and the lookups fall back to -1 or an empty string.
    chip->setListingFails(true);
    std::vector<std::string> ids{"kept"};
    EXPECT_EQ(TravikFtdiDevice::detectDevices(ids), ErrorListDeviceFailed);
    EXPECT_EQ(ids, std::vector<std::string>{"kept"});
    EXPECT_EQ(TravikFtdiDevice::isDeviceSerialDetected("FTA00001"), ErrorListDeviceFailed);
    EXPECT_EQ(TravikFtdiDevice::getDeviceIndex("FTA00001A"), -1);
    EXPECT_EQ(TravikFtdiDevice::getDeviceSerial(0, true), "");
}

TEST_F(TravikFtdiDeviceTest, PresenceOfAnId)
{
    // With nothing attached the answer is that there are no devices at all; once a chip is listed,
    // an unknown id gets ErrorDeviceNotFound instead.
    EXPECT_EQ(TravikFtdiDevice::isDeviceSerialDetected("FTA00001"), ErrorNoDeviceFound);
    attach("FTA00001", {7, 1, 133});
    struct Case {
        const char* id;
        ErrorCodes_t result;
    };
    const Case cases[] = {
        {"FTA00001", Success},
        {"FTA00001A", ErrorDeviceNotFound}, // ids carry no channel letter
        {"fta00001", ErrorDeviceNotFound}, // exact comparison
        {"FTA0000", ErrorDeviceNotFound},
        {"", ErrorDeviceNotFound},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TravikFtdiDevice::isDeviceSerialDetected(c.id), c.result) << c.id;
    }
}

// Identification vectors: the identity in the chip's EEPROM, what
// getDeviceInfo reports and the device type getDeviceType finds.
TEST_F(TravikFtdiDeviceTest, IdentificationVectors)
{
    struct Case {
        DeviceIdentity_t identity;
        bool typed;
        DeviceTypes_t type;
    };
    // The firmware version takes part in the match: 7/1/133 and 7/1/128 give different types, and
    // 7/1/134 gives none. Different identities may also share a type, as 6/9/129 and 254/9/128 do.
    const Case cases[] = {
        {{7, 1, 133}, true, TypeMirelZQ1D_V04},
        {{7, 2, 135}, true, TypeMirelZQ1F_4D_PCBV02_V02},
        {{10, 3, 129}, true, TypeGorskDurvane},
        {{6, 9, 129}, true, TypeMirelZQ2E},
        {{254, 9, 128}, true, TypeMirelZQ2E},
        {{7, 1, 128}, true, TypeMirelZQ1D_V00},
        {{7, 2, 0}, true, TypeMirelZQ1D_V00},
        {{7, 3, 132}, true, TypeMirelZQ1F_4E_PCBV02_V02},
        {{254, 10, 129}, true, TypeMirelZQ1F_4E_PCBV02_V00},
        {{10, 12, 129}, true, TypeGorskDurvane_zq3cd_artix7_PCBV01},
        {{6, 11, 129}, true, TypeMirelZQ2F},
        {{7, 1, 134}, false, DeviceTypes_t{}},
        {{7, 5, 133}, false, DeviceTypes_t{}},
        {{253, 1, 129}, false, DeviceTypes_t{}}, // a demo identity in a real chip
        {{0, 0, 0}, false, DeviceTypes_t{}},
    };
    for (const Case& c : cases) {
        // The cases reuse one serial, so the chip of the previous case has to go first.
        SimulatedDeviceRegistry::global().clear();
        auto chip = attach("FTA00001", c.identity);
        const std::string what = std::to_string(c.identity.deviceVersion) + "/"
            + std::to_string(c.identity.deviceSubversion) + "/"
            + std::to_string(c.identity.fwVersion);
        // Starting from -1 shows that the zeros of the 0/0/0 case were really written.
        int32_t version = -1;
        int32_t subversion = -1;
        int32_t fw = -1;
        // Reading the identity succeeds for unknown combinations too. Whether a type belongs to it
        // is decided separately, by getDeviceType.
        EXPECT_EQ(TravikFtdiDevice::getDeviceInfo("FTA00001", version, subversion, fw), Success)
            << what;
        EXPECT_EQ(version, c.identity.deviceVersion) << what;
        EXPECT_EQ(subversion, c.identity.deviceSubversion) << what;
        EXPECT_EQ(fw, c.identity.fwVersion) << what;
        // None of the cases expects this type, so finding it unchanged after a failure shows that
        // the output was not touched.
        DeviceTypes_t type = TypeMirelWenz;
        if (c.typed) {
            EXPECT_EQ(TravikFtdiDevice::getDeviceType("FTA00001", type), Success) << what;
            EXPECT_EQ(type, c.type) << what;
        } else {
            EXPECT_EQ(
                TravikFtdiDevice::getDeviceType("FTA00001", type), ErrorDeviceTypeNotRecognized)
                << what;
            EXPECT_EQ(type, TypeMirelWenz) << what;
        }
        // Identification never keeps a channel.
        EXPECT_FALSE(chip->isChannelOpen('A')) << what;
        EXPECT_FALSE(chip->isChannelOpen('B')) << what;
    }
}

TEST_F(TravikFtdiDeviceTest, UnreadableAbsentAndDemoDevicesHaveAnIdentityButNoType)
{
    struct Case {
        const char* id;
        int32_t version;
        int32_t subversion;
        int32_t fw;
    };
    auto unreadable = attach("FTU00001", {7, 1, 133});
    unreadable->setEepromReadFails(true);
    auto busy = attach("FTB00001", {7, 1, 133});
    FtHandle held = nullptr;
    // Holding channel A through the driver makes the chip busy, so its identity cannot be read and
    // the fallback 255/255/0 is reported.
    ASSERT_EQ(FT_OpenEx("FTB00001A", FtOpenBySerialNumber, &held), FtOk);
    // A chip listed under a demo serial is never opened: its EEPROM says otherwise.
    auto demo = attach("Mirel Demo", {7, 1, 133});

    // The demo identities follow from the name alone: one demo serial is attached with a different
    // identity in its EEPROM, the other is not attached at all.
    const Case cases[] = {
        {"FTU00001", 255, 255, 0},
        {"FTB00001", 255, 255, 0},
        {"FTX00001", 255, 255, 0}, // not attached
        {"Mirel Demo", 253, 1, 129},
        {"Vadro Demo", 253, 2, 129},
    };
    for (const Case& c : cases) {
        int32_t version = -1;
        int32_t subversion = -1;
        int32_t fw = -1;
        EXPECT_EQ(TravikFtdiDevice::getDeviceInfo(c.id, version, subversion, fw), Success) << c.id;
        EXPECT_EQ(version, c.version) << c.id;
        EXPECT_EQ(subversion, c.subversion) << c.id;
        EXPECT_EQ(fw, c.fw) << c.id;
        DeviceTypes_t type{};
        EXPECT_EQ(TravikFtdiDevice::getDeviceType(c.id, type), ErrorDeviceTypeNotRecognized)
            << c.id;
        // Must be null before the call, since connecting refuses a pointer that already holds a
        // device.
        MessageDispatcher* device = nullptr;
        EXPECT_EQ(
            TravikFtdiDevice::connectDevice(c.id, device, "FW/"), ErrorDeviceTypeNotRecognized)
            << c.id;
        EXPECT_EQ(device, nullptr);
    }
    EXPECT_EQ(demo->openCount(), 0u);
    EXPECT_FALSE(unreadable->isChannelOpen('A'));
    // The failed identification must not close a channel that somebody else holds.
    EXPECT_TRUE(busy->isChannelOpen('A'));
    EXPECT_EQ(FT_Close(held), FtOk);
}

// Every FTDI type that has an identification row is found from the chip;
// one whose catalogue row has no model class is not recognised at
// connection, one with a class gets as far as its model's connect.
TEST_F(TravikFtdiDeviceTest, EverySimulatedTypeIsIdentifiedAndConnectsAsTheCatalogueSays)
{
    // Runs over the enumerators as integers, so it relies on their values being contiguous up to
    // TypeMirelWenz, which is itself left out.
    for (int t = TypeMirelZQ1D_V04; t < TypeMirelWenz; ++t) {
        SimulatedDeviceRegistry::global().clear();
        const auto expected = static_cast<DeviceTypes_t>(t);
        const std::string id = SimulatedFtdiChip::serialOfType(expected);
        attach(id);
        ASSERT_EQ(TravikFtdiDevice::isDeviceSerialDetected(id), Success) << id;
        DeviceTypes_t type{};
        EXPECT_EQ(TravikFtdiDevice::getDeviceType(id, type), Success) << id;
        EXPECT_EQ(type, expected) << id;
        const ModelCatalogueEntry_t* entry = ModelCatalogue::find(expected);
        ASSERT_NE(entry, nullptr) << id;
        MessageDispatcher* device = nullptr;
        // On the manual clock, so that a board's 35 s FPGA boot and the
        // connect's waits pass at once.
        ScopedManualClock clock;
        // The clock was declared in this iteration and lives to its end, so the connection, the
        // disconnection and the deletion below all run on it.
        ErrorCodes_t connected = ErrorUnknown;
        clock->runDriven([&] { connected = TravikFtdiDevice::connectDevice(id, device, "FW/"); });
        if (entry->create == nullptr) {
            EXPECT_EQ(connected, ErrorDeviceTypeNotRecognized) << id;
            EXPECT_EQ(device, nullptr) << id;
        } else {
            // What the model's own connect returns is left open here. It may fail, so the device
            // is tested for null before it is cleaned up.
            EXPECT_NE(connected, ErrorDeviceTypeNotRecognized) << id;
        }
        if (device != nullptr) {
            // Disconnecting may wait on the clock as well, so it is driven too, and it comes
            // before the object is deleted.
            clock->runDriven([&] { device->disconnect(); });
            delete device;
        }
    }
}

// A model object that records its connection and whose connect answers a
// chosen code.
class FakeModel : public tavu_test::RecordingDevice {
public:
    // Kept outside the model so that the test can still read the counts after the object has been
    // deleted.
    struct Log {
        DeviceTypes_t type{};
        std::string fwPath;
        int deinitialized = 0;
        int destroyed = 0;
    };
    // The log is held by reference and has to outlive the model.
    FakeModel(std::string id, Log& log, ErrorCodes_t connectResult)
        : RecordingDevice(std::move(id))
        , log_(log)
        , connectResult_(connectResult)
    { }
    ~FakeModel() override { ++log_.destroyed; }
    ErrorCodes_t connect(std::string fwPath) override
    {
        log_.fwPath = std::move(fwPath);
        return connectResult_;
    }
    void deinitialize() override { ++log_.deinitialized; }
    const std::string& id() const { return deviceId; }

private:
    Log& log_;
    ErrorCodes_t connectResult_;
};

TEST_F(TravikFtdiDeviceTest, ConnectionBuildsTheModelOfTheTypeAndDropsItWhenConnectFails)
{
    attach("FTA00001", {10, 6, 133});
    FakeModel::Log log;
    // The creator below captures this by reference, so changing it later changes the result of the
    // next model built without installing a new creator.
    ErrorCodes_t connectResult = Success;
    ModelCatalogue::setModelCreator(TypeGorskDurvane_zq3ab,
        [&](DeviceTypes_t type, const std::string& id) -> std::unique_ptr<MessageDispatcher> {
            log.type = type;
            return std::make_unique<FakeModel>(id, log, connectResult);
        });

    MessageDispatcher* device = nullptr;
    ASSERT_EQ(TravikFtdiDevice::connectDevice("FTA00001", device, "FW/"), Success);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(log.type, TypeGorskDurvane_zq3ab);
    EXPECT_EQ(log.fwPath, "FW/");
    // The cast holds because the creator above builds nothing but FakeModel objects.
    EXPECT_EQ(static_cast<FakeModel*>(device)->id(), "FTA00001");
    EXPECT_EQ(log.deinitialized, 0);

    // A pointer that holds a device is left alone and nothing is built.
    MessageDispatcher* held = device;
    // Clears the record of the first connection. The creator would set the type again if it ran,
    // so the default value found below shows that it did not.
    log = FakeModel::Log();
    EXPECT_EQ(
        TravikFtdiDevice::connectDevice("FTA00001", held, "FW/"), ErrorDeviceAlreadyConnected);
    EXPECT_EQ(held, device);
    EXPECT_EQ(log.type, DeviceTypes_t{});
    delete device;

    // A failing connect: the half-built object is deinitialized and deleted.
    log = FakeModel::Log();
    connectResult = ErrorDevicePingFailed;
    device = nullptr;
    EXPECT_EQ(TravikFtdiDevice::connectDevice("FTA00001", device, "FW/"), ErrorDevicePingFailed);
    EXPECT_EQ(device, nullptr);
    // The log was reset after the first object had been deleted, so both counts belong to the
    // model whose connect failed.
    EXPECT_EQ(log.deinitialized, 1);
    EXPECT_EQ(log.destroyed, 1);

    // A creator without a class for the type: not recognised.
    ModelCatalogue::setModelCreator(TypeGorskDurvane_zq3ab,
        [](DeviceTypes_t, const std::string&) -> std::unique_ptr<MessageDispatcher> {
            return nullptr;
        });
    // A creator that returns null gives the same answer as an identity without a type, and the
    // caller's pointer stays null.
    EXPECT_EQ(
        TravikFtdiDevice::connectDevice("FTA00001", device, "FW/"), ErrorDeviceTypeNotRecognized);
    EXPECT_EQ(device, nullptr);
}

} // namespace
