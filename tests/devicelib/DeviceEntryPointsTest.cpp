// The static entry points of MessageDispatcher over the three back ends,
// with simulated devices behind each: the listing order and codes, which
// back end claims a serial for each operation, what each operation answers
// for it, and the upgrade that looks for the board again before it writes.

#include "devicelib/ModelCatalogue.h"
#include "devicelib/core/Clock.h"
#include "devicelib/core/MessageDispatcher.h"
#include "devicelib/core/RecordingDevice.h"
#include "devicelib/fpga/TestOpalKellyBoard.h"
#include "devicelib/ftdi/TravikFtdiDevice.h"
#include "devicelib/platform/UsbBoardHost.h"
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "devicelib/platform/simulated/SimulatedFtdiChip.h"
#include "devicelib/platform/simulated/SimulatedOpalKellyModule.h"
#include "devicelib/platform/simulated/SimulatedUsbDataBoard.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using sim::SimulatedDeviceRegistry;
using sim::SimulatedFtdiChip;
using sim::SimulatedOpalKellyModule;
using sim::SimulatedUsbDataBoard;
using tavu_test::makeUsbBoard;
using tavu_test::TestOpalKellyModel;
using Ids = std::vector<std::string>;

// An FTDI model object whose connect answers a chosen code, so that a
// claim by the FTDI family shows in the result.
class FakeFtdiModel : public tavu_test::RecordingDevice {
public:
    FakeFtdiModel(std::string id, ErrorCodes_t connectResult)
        : RecordingDevice(std::move(id))
        , connectResult_(connectResult)
    { }
    ErrorCodes_t connect(std::string /*fwPath*/) override { return connectResult_; }

private:
    ErrorCodes_t connectResult_;
};

// Runs in an empty folder of its own (no firmware or bitstream files to
// find), with an empty registry, the test Opal Kelly model as the class of
// the catalogue type its module serials are registered with, and FTDI
// models whose connect answers FtdiConnectResult.
class EntryPointsTest : public ::testing::Test {
public:
    static constexpr DeviceTypes_t OpalKellyType = TypeTestBoardZq3ab;
    static constexpr ErrorCodes_t FtdiConnectResult = ErrorDevicePingFailed;

    void SetUp() override
    {
        SimulatedDeviceRegistry::global().clear();
        ModelCatalogue::setModelCreator(OpalKellyType, &TestOpalKellyModel::create);
        setFtdiModels(FtdiConnectResult);
    }

    void TearDown() override
    {
        SimulatedDeviceRegistry::global().clear();
        ModelCatalogue::resetModelCreators();
        for (const std::string& serial : registeredSerials) {
            unregisterBoardSerial(serial);
        }
    }

    // Every FTDI type builds a model whose connect answers connectResult.
    static void setFtdiModels(ErrorCodes_t connectResult)
    {
        for (const ModelCatalogueEntry_t& entry : ModelCatalogue::entries()) {
            if (entry.backEnd == BackEnd_t::Ftdi) {
                ModelCatalogue::setModelCreator(
                    entry.type, [connectResult](DeviceTypes_t, const std::string& id) {
                        return std::make_unique<FakeFtdiModel>(id, connectResult);
                    });
            }
        }
    }

    // The tables' set-up functions attach devices through these.
    // A module of the test model. The module library lists at most the
    // first ten characters of a serial: a longer serial puts a listed serial
    // on the Opal Kelly back end that another back end's device can have too
    // (the registry keeps the serials of its devices apart).
    std::shared_ptr<SimulatedOpalKellyModule> attachOpalKelly(const std::string& serial)
    {
        auto module
            = std::make_shared<SimulatedOpalKellyModule>(serial, tavu_test::testOpalKellyBoard());
        EXPECT_TRUE(SimulatedDeviceRegistry::global().attach(module)) << serial;
        const std::string listed = serial.substr(0, BoardSerialLength);
        if (registerBoardSerial(listed, OpalKellyType)) {
            registeredSerials.push_back(listed);
        }
        return module;
    }
    static std::shared_ptr<SimulatedUsbDataBoard> attachUsb(const std::string& serial, uint8_t fw)
    {
        auto board = makeUsbBoard(serial, fw);
        EXPECT_TRUE(SimulatedDeviceRegistry::global().attach(board)) << serial;
        return board;
    }
    static std::shared_ptr<SimulatedFtdiChip> attachFtdi(
        const std::string& serial, DeviceIdentity_t identity)
    {
        auto chip = std::make_shared<SimulatedFtdiChip>(serial, identity);
        EXPECT_TRUE(SimulatedDeviceRegistry::global().attach(chip)) << serial;
        return chip;
    }

    // Every kind of claim, each on serials of its own:
    //   OKTEST0001    Opal Kelly module (no bitstream to find)
    //   OKTEST0002    FTDI chip, and listed by a module ("OKTEST0002X")
    //                 that does not open by that serial
    //   RUXA000008    USB data board with old firmware, and listed by a
    //                 module ("RUXA000008X") that does not open by it
    //   SIMUSB_FW08   USB data board with old firmware
    //   SIMUSB_FW11   USB data board with current firmware
    //   SIMUSB_MUTE   USB data board that does not answer its identity
    //   FTA00001      FTDI chip of a known identity
    //   FTB00002      FTDI chip whose EEPROM cannot be read
    void attachEveryKind()
    {
        attachFtdi("FTA00001", {10, 6, 133});
        attachOpalKelly("OKTEST0001");
        attachUsb("SIMUSB_FW08", 8);
        attachFtdi("OKTEST0002", {7, 1, 133});
        attachUsb("RUXA000008", 8);
        attachUsb("SIMUSB_FW11", 11);
        attachOpalKelly("OKTEST0002X");
        attachFtdi("FTB00002", {7, 1, 133})->setEepromReadFails(true);
        attachOpalKelly("RUXA000008X");
        attachUsb("SIMUSB_MUTE", 11)
            ->injectRequestFault(0xC1, 1000, SimulatedUsbDataBoard::RequestFault::Stall);
    }

    ErrorCodes_t connectDevice(const std::string& id, MessageDispatcher*& device)
    {
        ErrorCodes_t result = ErrorUnknown;
        clock->runDriven(
            [&] { result = MessageDispatcher::connectDevice(id, device, folder.path()); });
        return result;
    }

    ScopedManualClock clock;
    tavu_test::TempFolder folder;
    tavu_test::ScopedWorkingFolder inFolder{folder.path()};
    std::vector<std::string> registeredSerials;
};

// ---- detection ---------------------------------------------------------------------------

TEST_F(EntryPointsTest, DetectionListsTheBackEndsInOrderAndAnswersTheFtdiCodeWhenNothingIsFound)
{
    struct Case {
        const char* name;
        std::function<void(EntryPointsTest&)> attach;
        ErrorCodes_t expected;
        Ids ids;
    };
    const Case cases[] = {
        {"nothing attached", [](EntryPointsTest&) {}, ErrorNoDeviceFound, {}},
        {"one Opal Kelly module", [](EntryPointsTest& t) { t.attachOpalKelly("OKTEST0001"); },
            Success, {"OKTEST0001"}},
        {"the FTDI driver cannot list",
            [](EntryPointsTest&) {
                attachFtdi("FTA00001", {10, 6, 133})->setListingFails(true);
            },
            ErrorListDeviceFailed, {}},
        {"the FTDI driver cannot list, a USB data board is there",
            [](EntryPointsTest&) {
                attachFtdi("FTA00001", {10, 6, 133})->setListingFails(true);
                attachUsb("SIMUSB_FW11", 11);
            },
            Success, {"SIMUSB_FW11"}},
        {"two of each back end, attached mixed",
            [](EntryPointsTest& t) {
                t.attachOpalKelly("OKTEST0002");
                attachUsb("SIMUSB_FW11", 11);
                attachFtdi("FTB00002", {10, 6, 133});
                t.attachOpalKelly("OKTEST0001");
                attachFtdi("FTA00001", {7, 1, 133});
                attachUsb("SIMUSB_FW08", 8);
            },
            Success,
            {"FTB00002", "FTA00001", "SIMUSB_FW11", "SIMUSB_FW08", "OKTEST0002", "OKTEST0001"}},
        {"serials listed by two back ends each are listed twice, in the back ends' order",
            [](EntryPointsTest& t) {
                t.attachOpalKelly("OKTEST0001X");
                t.attachOpalKelly("RUXA000008X");
                attachUsb("RUXA000008", 8);
                attachFtdi("OKTEST0001", {10, 6, 133});
            },
            Success, {"OKTEST0001", "RUXA000008", "OKTEST0001", "RUXA000008"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedDeviceRegistry::global().clear();
        c.attach(*this);
        Ids ids{"stale"};
        EXPECT_EQ(MessageDispatcher::detectDevices(ids), c.expected);
        EXPECT_EQ(ids, c.ids);
    }
}

// ---- claims by serial --------------------------------------------------------------------

TEST_F(EntryPointsTest, ConnectionGoesToTheFirstOfOpalKellyUsbDataBoardAndFtdiThatListsTheSerial)
{
    attachEveryKind();
    struct Case {
        const char* id;
        ErrorCodes_t expected;
    };
    const Case cases[] = {
        {"OKTEST0001", ErrorFwNotFound}, // the Opal Kelly model finds no bitstream
        {"OKTEST0002", ErrorDeviceConnectionFailed}, // Opal Kelly before FTDI
        {"RUXA000008", ErrorDeviceConnectionFailed}, // Opal Kelly before the USB data board
        {"SIMUSB_FW08", ErrorFwNotCompatible},
        {"SIMUSB_MUTE", ErrorDeviceTypeNotRecognized},
        {"FTA00001", FtdiConnectResult},
        {"FTB00002", ErrorDeviceTypeNotRecognized}, // unreadable identity
        {"NOSUCHID", ErrorDeviceTypeNotRecognized},
        {"", ErrorDeviceTypeNotRecognized},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        MessageDispatcher* device = nullptr;
        EXPECT_EQ(connectDevice(c.id, device), c.expected);
        EXPECT_EQ(device, nullptr);
    }
    EXPECT_EQ(TestOpalKellyModel::liveObjects.load(), 0);
}

TEST_F(EntryPointsTest, ConnectionDropsWhatThePointerHeldInsteadOfRefusingIt)
{
    attachEveryKind();
    tavu_test::RecordingDevice held("HELD");

    MessageDispatcher* device = &held;
    EXPECT_EQ(connectDevice("NOSUCHID", device), ErrorDeviceTypeNotRecognized);
    EXPECT_EQ(device, nullptr);

    device = &held;
    EXPECT_EQ(connectDevice("SIMUSB_FW08", device), ErrorFwNotCompatible);
    EXPECT_EQ(device, nullptr);

    // An FTDI model that connects: a new object, not the one held.
    setFtdiModels(Success);
    device = &held;
    ASSERT_EQ(connectDevice("FTA00001", device), Success);
    ASSERT_NE(device, nullptr);
    EXPECT_NE(device, &held);
    std::string id;
    EXPECT_EQ(device->getDeviceId(id), Success);
    EXPECT_EQ(id, "FTA00001");
    delete device;
}

TEST_F(EntryPointsTest, IdentityComesFromTheBackEndThatClaimsTheSerial)
{
    attachEveryKind();
    struct Case {
        const char* id;
        ErrorCodes_t expected;
        int32_t version, subversion, fw;
    };
    constexpr int32_t untouched = 77;
    const Case cases[] = {
        {"OKTEST0001", ErrorFeatureNotImplemented, -1, -1, -1},
        {"OKTEST0002", ErrorFeatureNotImplemented, -1, -1, -1}, // not the FTDI chip's identity
        {"RUXA000008", ErrorFeatureNotImplemented, -1, -1, -1}, // not the board's identity
        {"SIMUSB_FW08", Success, 11, 1, 8},
        {"SIMUSB_FW11", Success, 11, 1, 11},
        {"SIMUSB_MUTE", Success, 255, 255, 0},
        {"FTA00001", Success, 10, 6, 133},
        {"FTB00002", Success, 255, 255, 0},
        {"NOSUCHID", ErrorDeviceTypeNotRecognized, untouched, untouched, untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        int32_t version = untouched, subversion = untouched, fw = untouched;
        EXPECT_EQ(MessageDispatcher::getDeviceInfo(c.id, version, subversion, fw), c.expected);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(subversion, c.subversion);
        EXPECT_EQ(fw, c.fw);
    }
}

TEST_F(EntryPointsTest, OnlyUsbDataBoardsAreOfferedAndGivenUpgrades)
{
    attachEveryKind();
    struct Case {
        const char* id;
        ErrorCodes_t upgradable;
        ErrorCodes_t upgrade;
    };
    const Case cases[] = {
        {"OKTEST0001", ErrorFwUpToDate, ErrorFwUpToDate},
        {"OKTEST0002", ErrorFwUpToDate, ErrorFwUpToDate},
        {"RUXA000008", ErrorFwUpToDate, ErrorFwUpToDate}, // the old board is not offered
        // Offered; the upgrade runs and finds no firmware folder here.
        {"SIMUSB_FW08", Success, ErrorFwNotFound},
        {"SIMUSB_FW11", ErrorFwUpToDate, ErrorFwUpToDate},
        {"SIMUSB_MUTE", ErrorDeviceTypeNotRecognized, ErrorFwUpToDate},
        {"FTA00001", ErrorFwUpToDate, ErrorFwUpToDate},
        {"FTB00002", ErrorFwUpToDate, ErrorFwUpToDate},
        {"NOSUCHID", ErrorDeviceTypeNotRecognized, ErrorFwUpToDate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(MessageDispatcher::isDeviceUpgradable(c.id), c.upgradable);
        ErrorCodes_t result = ErrorUnknown;
        clock->runDriven([&] { result = MessageDispatcher::upgradeDevice(c.id); });
        EXPECT_EQ(result, c.upgrade);
    }
}

// ---- the upgrade looks again -------------------------------------------------------------

// The board is found upgradable; then, before the upgrade starts, it is
// pulled out or its serial turns up on another back end: nothing is written.
// Left alone, the same board takes the upgrade.
TEST_F(EntryPointsTest, UpgradeRunsOnlyWhileTheUsbDataBoardStillHasTheSerial)
{
    fs::create_directories("FW");
    for (const char* name : {"RUXA-FX3_V04.img", "Sabrel_V11.bin"}) {
        fs::copy_file(tavu_test::firmwareFolder() / name, fs::path("FW") / name);
    }
    const std::string serial = "RUXA000008";

    struct Case {
        const char* name;
        // The change runs at the board's open number atOpen counted after
        // the opens that found it upgradable: 0 is the last of those (the
        // Opal Kelly modules were asked before it), 1 the first of the
        // presence test that follows (the Opal Kelly modules are asked
        // before it).
        int atOpen;
        std::function<void(EntryPointsTest&)> change;
        ErrorCodes_t expected;
        int fwAfter;
    };
    const Case cases[] = {
        {"pulled out", 1,
            [&](EntryPointsTest&) { SimulatedDeviceRegistry::global().detach(serial); },
            ErrorDeviceTypeNotRecognized, 8},
        {"pulled out, the serial on an FTDI chip", 1,
            [&](EntryPointsTest&) {
                SimulatedDeviceRegistry::global().detach(serial);
                attachFtdi(serial, {10, 6, 133});
            },
            ErrorFwUpToDate, 8},
        {"the serial also listed by an Opal Kelly module", 0,
            [&](EntryPointsTest& t) { t.attachOpalKelly(serial + "X"); }, ErrorFwUpToDate, 8},
        {"left alone", 0, nullptr, Success, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedDeviceRegistry::global().clear();
        const std::shared_ptr<SimulatedUsbDataBoard> board = attachUsb(serial, 8);

        // The opens it takes to find the board and read its upgradability.
        int opens = 0;
        board->setEventHook([&](const SimulatedUsbDataBoard::Event& e) {
            opens += e.kind == SimulatedUsbDataBoard::Event::Kind::Open ? 1 : 0;
        });
        ASSERT_EQ(MessageDispatcher::isDeviceUpgradable(serial), Success);
        const int opensToDecide = opens;
        ASSERT_GT(opensToDecide, 0);

        opens = 0;
        board->setEventHook([&](const SimulatedUsbDataBoard::Event& e) {
            if (e.kind == SimulatedUsbDataBoard::Event::Kind::Open
                && ++opens == opensToDecide + c.atOpen && c.change) {
                c.change(*this);
            }
        });
        board->clearLogs();
        ErrorCodes_t result = ErrorUnknown;
        clock->runDriven([&] { result = MessageDispatcher::upgradeDevice(serial); });
        board->setEventHook(nullptr);

        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(static_cast<int>(board->identity().fwVersion), c.fwAfter);
        if (c.expected != Success) {
            for (const SimulatedUsbDataBoard::VendorRequestRecord& r : board->vendorRequests()) {
                EXPECT_NE(r.request, SimulatedUsbDataBoard::RequestFlashEraseSector);
                EXPECT_NE(r.request, SimulatedUsbDataBoard::RequestFlashWrite);
            }
        }
    }
}

} // namespace
