// The Opal Kelly transport's statics, factory and opening against simulated
// modules: listing by serial, building the model class of a catalogued
// serial, the bitstream look-up, connect failures, and a pipe read that
// runs over the end of the byte ring.

#include "devicelib/fpga/TestOpalKellyBoard.h"
#include "devicelib/platform/SmallTestBoard.h"
#include "support/HostileFiles.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using sim::SimulatedDeviceRegistry;
using sim::SimulatedOpalKellyModule;
using tavu_test::OpalKellyFixture;
using tavu_test::ParsedFrame;
using tavu_test::parseFrames;
using tavu_test::ScopedWorkingFolder;
using tavu_test::TempFolder;
using tavu_test::testOpalKellyBoard;
using tavu_test::TestOpalKellyModel;

// ---- listing --------------------------------------------------------------------

class TavuOpalKellyListing : public ::testing::Test {
protected:
    void SetUp() override { SimulatedDeviceRegistry::global().clear(); }
    void TearDown() override { SimulatedDeviceRegistry::global().clear(); }

    static void attach(const std::string& serial)
    {
        ASSERT_TRUE(SimulatedDeviceRegistry::global().attach(
            std::make_shared<SimulatedOpalKellyModule>(serial, testOpalKellyBoard())));
    }
};

TEST_F(TavuOpalKellyListing, NoModuleAttached)
{
    std::vector<std::string> serials{"stale"};
    EXPECT_EQ(TavuOpalKellyDevice::detectDevices(serials), ErrorNoDeviceFound);
    EXPECT_TRUE(serials.empty());
    EXPECT_EQ(TavuOpalKellyDevice::isDeviceSerialDetected("OKTEST0001"), ErrorNoDeviceFound);
    EXPECT_EQ(TavuOpalKellyDevice::getDeviceSerial(0), "");
}

TEST_F(TavuOpalKellyListing, SerialsInTheLibrarysOrderCutAtTenCharacters)
{
    attach("OKTEST0002");
    attach("OKTEST0001");
    attach("OKLONGSERIAL99");

    std::vector<std::string> serials{"stale"};
    EXPECT_EQ(TavuOpalKellyDevice::detectDevices(serials), Success);
    EXPECT_EQ(serials, (std::vector<std::string>{"OKTEST0002", "OKTEST0001", "OKLONGSERI"}));
    EXPECT_EQ(TavuOpalKellyDevice::getDeviceSerial(1), "OKTEST0001");
    EXPECT_EQ(TavuOpalKellyDevice::getDeviceSerial(2), "OKLONGSERI");
    // An index equal to the module count names no module.
    EXPECT_EQ(TavuOpalKellyDevice::getDeviceSerial(3), "");

    EXPECT_EQ(TavuOpalKellyDevice::isDeviceSerialDetected("OKTEST0001"), Success);
    EXPECT_EQ(TavuOpalKellyDevice::isDeviceSerialDetected("OKTEST0003"), ErrorDeviceNotFound);

    // A module that was pulled out is no longer listed.
    SimulatedDeviceRegistry::global()
        .findAs<SimulatedOpalKellyModule>("OKTEST0002")
        ->loseModule(FrontPanelDeviceGone);
    EXPECT_EQ(TavuOpalKellyDevice::detectDevices(serials), Success);
    EXPECT_EQ(serials, (std::vector<std::string>{"OKTEST0001", "OKLONGSERI"}));
}

// ---- the factory ------------------------------------------------------------------

TEST(TavuOpalKellyFactory, EveryOpalKellyTypeBuildsTheModelTheCatalogueLists)
{
    // A type without a model class in the catalogue is not recognised; a
    // type with one builds it, which finds no module to open here.
    SimulatedDeviceRegistry::global().clear();
    const std::string serial = "OKTYPE0000";
    int types = 0;
    for (const ModelCatalogueEntry_t& entry : ModelCatalogue::entries()) {
        if (entry.backEnd != BackEnd_t::OpalKelly) {
            continue;
        }
        ++types;
        ASSERT_TRUE(registerBoardSerial(serial, entry.type));
        MessageDispatcher* device = nullptr;
        EXPECT_EQ(TavuOpalKellyDevice::connectDevice(serial, device, "FW"),
            entry.create == nullptr ? ErrorDeviceTypeNotRecognized : ErrorDeviceConnectionFailed)
            << entry.type;
        EXPECT_EQ(device, nullptr);
    }
    unregisterBoardSerial(serial);
    EXPECT_EQ(types, TypeKorvil_QuadAnalog_PCBV01_DIGV01_V05 + 1);
}

TEST(TavuOpalKellyFactory, SerialOutsideTheCatalogueAndAConnectedDevice)
{
    MessageDispatcher* device = nullptr;
    EXPECT_EQ(TavuOpalKellyDevice::connectDevice("NOSUCHSER1", device, "FW"),
        ErrorDeviceTypeNotRecognized);
    EXPECT_EQ(device, nullptr);

    // The pointer is only ever compared with null here.
    int placeholder = 0;
    device = reinterpret_cast<MessageDispatcher*>(&placeholder);
    EXPECT_EQ(TavuOpalKellyDevice::connectDevice("NOSUCHSER1", device, "FW"),
        ErrorDeviceAlreadyConnected);
    EXPECT_EQ(device, reinterpret_cast<MessageDispatcher*>(&placeholder));
}

// ---- opening ------------------------------------------------------------------------

using TavuOpalKellyOpening = OpalKellyFixture;

TEST_F(TavuOpalKellyOpening, FirmwareFolderWithoutTrailingSeparator)
{
    ASSERT_NE(fw.path().back(), '/');
    ASSERT_EQ(connect(), Success);
    EXPECT_TRUE(module->isOpen());
    EXPECT_EQ(module->loadedDesign(), "TestOpalKelly.bit");
    EXPECT_EQ(device->resetSequenceRuns, 1);

    // And with one.
    disconnect();
    EXPECT_EQ(connect(fw.path() + "/"), Success);
}

TEST_F(TavuOpalKellyOpening, BitstreamFromTheWorkingFolderWhenTheFirmwareFolderLacksIt)
{
    TempFolder work;
    ASSERT_TRUE(
        sim::SimulatedBitstream::write(work.file("TestOpalKelly.bit"), "TestOpalKelly.bit"));
    std::filesystem::remove(fw.file("TestOpalKelly.bit"));
    const ScopedWorkingFolder inWork(work.path());

    ASSERT_EQ(connect(), Success);
    EXPECT_EQ(module->loadedDesign(), "TestOpalKelly.bit");
}

TEST_F(TavuOpalKellyOpening, FirmwareFolderBeforeWorkingFolder)
{
    // A file of another design in the working folder is not looked at.
    TempFolder work;
    ASSERT_TRUE(sim::SimulatedBitstream::write(work.file("TestOpalKelly.bit"), "Other.bit"));
    const ScopedWorkingFolder inWork(work.path());
    ASSERT_EQ(connect(), Success);
    EXPECT_EQ(module->loadedDesign(), "TestOpalKelly.bit");
}

// Each failure of the open steps answers its code; the factory deletes the
// object and hands out nothing.
TEST_F(TavuOpalKellyOpening, FailedStepsAnswerTheirCodes)
{
    struct Case {
        const char* name;
        std::function<void()> fault;
        ErrorCodes_t expected;
    };
    uint64_t otherSession = 0;
    const std::vector<Case> cases = {
        {"module cannot be opened", [&] { module->setOpenFails(true); },
            ErrorDeviceConnectionFailed},
        {"module in use", [&] { module->open(otherSession); }, ErrorDeviceConnectionFailed},
        {"module not attached", [&] { SimulatedDeviceRegistry::global().detach(BoardSerial); },
            ErrorDeviceConnectionFailed},
        {"bitstream nowhere", [&] { std::filesystem::remove(fw.file("TestOpalKelly.bit")); },
            ErrorFwNotFound},
        {"configuration fails", [&] { module->setConfigureFails(true); }, ErrorFwLoadingFailed},
        {"file is no bitstream",
            [&] {
                std::ofstream(fw.file("TestOpalKelly.bit"), std::ios::trunc) << "not a bitstream\n";
            },
            ErrorFwLoadingFailed},
        {"design does not answer", [&] { module->setDesignEnabled(false); }, ErrorFwLoadingFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.fault();
        const int before = TestOpalKellyModel::liveObjects;
        dispatcher = nullptr;
        EXPECT_EQ(connect(), c.expected);
        EXPECT_EQ(dispatcher, nullptr);
        EXPECT_EQ(TestOpalKellyModel::liveObjects, before);
        EXPECT_TRUE(module->registerWrites().empty());
    }
}

// Whatever stands in the firmware folder in place of the bitstream is
// refused without waiting for a writer and without being read whole: what
// is not a regular file counts as no bitstream (and none is in the working
// folder either), a file too large for any of these FPGAs and random bytes
// fail the load. The module gets no design.
TEST_F(TavuOpalKellyOpening, HostileStandInsForTheBitstreamAreRefusedQuickly)
{
    for (const tavu_test::HostileFile& file : tavu_test::hostileFiles()) {
        SCOPED_TRACE(file.name);
        TearDown();
        SetUp();
        tavu_test::placeHostileFile(file, fw.file("TestOpalKelly.bit"));
        ErrorCodes_t result = ErrorUnknown;
        EXPECT_TRUE(
            tavu_test::readsBounded(fw.file("TestOpalKelly.bit"), [&] { result = connect(); }));
        EXPECT_EQ(result,
            file.kind == tavu_test::HostileFile::NotRegular ? ErrorFwNotFound
                                                            : ErrorFwLoadingFailed);
        EXPECT_EQ(dispatcher, nullptr);
        EXPECT_FALSE(module->isConfigured());
        // The set-up writes the bitstream there again: not into a FIFO.
        std::filesystem::remove_all(fw.file("TestOpalKelly.bit"));
    }
}

// ---- the byte ring -------------------------------------------------------------------

// A read that starts near the end of the ring (where a short read left the
// write position) wraps to its start: nothing is written past the ring,
// and the stream is whole when read across the wrap.
TEST_F(TavuOpalKellyOpening, ReadAcrossTheEndOfTheRingWrapsToItsStart)
{
    TestOpalKellyModel model(BoardSerial);
    ASSERT_EQ(model.openConnection(fw.path()), Success);
    ASSERT_EQ(model.allocateBuffers(), Success);
    const uint32_t ring = model.rxRawBufferMask() + 1;
    ASSERT_EQ(ring, 0x1000000u);
    const uint32_t start = ring - 5000;
    model.rawRing.setWriteOffset(start);
    std::memset(model.rxRawBuffer(), 0, 0x4000);

    int32_t bytes = 0;
    clock->runDriven([&] { bytes = model.readDataFromDevice(); });
    ASSERT_EQ(bytes, 0x4000);
    EXPECT_EQ(model.rxRawBufferWriteOffset(), 0x4000u - 5000u);

    const uint8_t* raw = model.rxRawBuffer();
    std::vector<uint8_t> stream(raw + start, raw + ring);
    stream.insert(stream.end(), raw, raw + model.rxRawBufferWriteOffset());
    const std::vector<ParsedFrame> frames = parseFrames(stream);
    ASSERT_EQ(frames.size(), 0x4000u / 14u);
    for (const ParsedFrame& f : frames) {
        EXPECT_EQ(f.sync, 0x5AA5u);
        EXPECT_EQ(f.type, 0u);
        EXPECT_EQ(f.length, 4u);
    }
}

} // namespace
