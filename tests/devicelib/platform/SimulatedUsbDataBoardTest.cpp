/*
 * Checks what a simulated USB data board is built from, without opening a USB handle: its serial,
 * its place in a registry, its board model and its firmware images. A serial is parsed to an
 * identity, and the factory joins that identity with a model from the catalogue to make the board.
 * The registry in these tests is a local object, but the catalogue is reached through static
 * calls, so a model removed by one test stays missing until it is added again. The image checks
 * compare files in the firmware folder with images built in memory.
 */
#include "devicelib/platform/simulated/SimulatedUsbDataBoard.h"
#include "devicelib/core/DeviceTypes.h"
#include "devicelib/platform/UsbBoardHost.h"
#include "devicelib/platform/simulated/SimulatedBoardModelCatalogue.h"
#include "devicelib/platform/simulated/SimulatedDeviceFactory.h"
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "devicelib/platform/simulated/SimulatedUsbFirmwareImage.h"

#include <gtest/gtest.h>

#include <algorithm>

using sim::SimulatedBackEnd;
using sim::SimulatedBoardModelCatalogue;
using sim::SimulatedDeviceFactory;
using sim::SimulatedDeviceRegistry;
using sim::SimulatedFpgaBoardModel;
using sim::SimulatedFrameKind;
using sim::SimulatedUsbDataBoard;
using sim::SimulatedUsbFirmwareImage;
using tavu_test::firmwareFolder;

// The simulated serials name a row of the USB data-board version table.
TEST(SimulatedUsbDataBoardSerials, NameARowOfTheVersionTable)
{
    // The version is padded to two digits and a suffix is joined with an underscore, so 8 with "B"
    // gives SIMUSB_FW08_B.
    EXPECT_EQ(SimulatedDeviceFactory::usbDataBoardSerial(11), "SIMUSB_FW11");
    EXPECT_EQ(SimulatedDeviceFactory::usbDataBoardSerial(8, "B"), "SIMUSB_FW08_B");

    DeviceIdentity_t identity;
    // The serial carries only the firmware version; 11 and 1 come out although the text does not
    // hold them, and the suffix B2 changes nothing.
    ASSERT_TRUE(SimulatedDeviceFactory::parseUsbDataBoardSerial("SIMUSB_FW08_B2", identity));
    EXPECT_EQ(identity.deviceVersion, 11);
    EXPECT_EQ(identity.deviceSubversion, 1);
    EXPECT_EQ(identity.fwVersion, 8);
    ASSERT_TRUE(SimulatedDeviceFactory::parseUsbDataBoardSerial("SIMUSB_FW00", identity));
    EXPECT_EQ(identity.fwVersion, 0);
    // 10 and 12 have the right form but are refused as versions. The rest break the form: one or
    // three digits, an empty suffix, a suffix of nine letters, a dash, lower case, a wrong prefix.
    for (const char* refused : {"SIMUSB_FW10", "SIMUSB_FW12", "SIMUSB_FW1", "SIMUSB_FW011",
             "SIMUSB_FW11_", "SIMUSB_FW11_ABCDEFGHI", "SIMUSB_FW11-B", "SIMUSB_FW11_B-2",
             "simusb_FW11", "SIMUSB_F11"}) {
        EXPECT_FALSE(SimulatedDeviceFactory::parseUsbDataBoardSerial(refused, identity)) << refused;
    }
}

TEST(SimulatedUsbDataBoardSerials, AttachBoardsWithTheirIdentityAndBootImageRevision)
{
    SimulatedDeviceRegistry registry;
    // A refusal does not end the batch: the repeated FW11 is still examined after FW10 was turned
    // down, and each refused serial yields one message.
    const auto refused
        = registry.attachSerials({"SIMUSB_FW11", "SIMUSB_FW08_B", "SIMUSB_FW10", "SIMUSB_FW11"});
    ASSERT_EQ(refused.size(), 2u);
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // wording of the reason open.
    EXPECT_EQ(refused[0].rfind("SIMUSB_FW10: ", 0), 0u) << refused[0];
    EXPECT_EQ(refused[1], "SIMUSB_FW11: already attached");
    // Serials are listed in the order they were attached, with their suffix.
    EXPECT_EQ(registry.serials(SimulatedBackEnd::UsbDataBoard),
        (std::vector<std::string>{"SIMUSB_FW11", "SIMUSB_FW08_B"}));
    EXPECT_TRUE(registry.serials(SimulatedBackEnd::OpalKelly).empty());

    auto current = registry.findAs<SimulatedUsbDataBoard>("SIMUSB_FW11");
    auto old = registry.findAs<SimulatedUsbDataBoard>("SIMUSB_FW08_B");
    ASSERT_TRUE(current && old);
    EXPECT_EQ(current->identity().fwVersion, 11);
    EXPECT_EQ(current->identity().bootImageRevision, 4);
    EXPECT_EQ(old->identity().fwVersion, 8);
    EXPECT_EQ(old->identity().bootImageRevision, 3) << "older boards carry the older boot image";
    EXPECT_EQ(current->model().name, "Sabrel");

    // The types the application derives from them: current, and upgradable.
    DeviceTypes_t type{};
    ASSERT_TRUE(findRuxaDeviceType({11, 1, 11}, type));
    EXPECT_EQ(type, TypeSabrel_V01);
    EXPECT_FALSE(ruxaFwUpgradeInfo(type).upgradeAvailable);
    // The upgrade lookup takes only the type, so firmware 8 and 11 must map to different types for
    // the two answers to differ.
    ASSERT_TRUE(findRuxaDeviceType({11, 1, 8}, type));
    EXPECT_TRUE(ruxaFwUpgradeInfo(type).upgradeAvailable);

    // The default set holds one USB data board, with current firmware.
    const auto defaults = SimulatedDeviceFactory::defaultSerials();
    EXPECT_NE(std::find(defaults.begin(), defaults.end(), "SIMUSB_FW11"), defaults.end());

    // Without a description of the 10 MHz model no board is made.
    SimulatedFpgaBoardModel model;
    // Keeps a copy of the model, which is needed to put it back after the removal.
    ASSERT_TRUE(SimulatedBoardModelCatalogue::find(TypeSabrel_V01, model));
    ASSERT_TRUE(SimulatedBoardModelCatalogue::remove(TypeSabrel_V01));
    std::string reason;
    EXPECT_EQ(SimulatedDeviceFactory::create("SIMUSB_FW09", &reason), nullptr);
    // The reason text shows that the missing model, not the form of the serial, made create return
    // null.
    EXPECT_NE(reason.find("has no simulation"), std::string::npos) << reason;
    // Later lookups of this model depend on this line. The two checks before it are EXPECTs, which
    // do not end the test, so it is reached even when they fail.
    ASSERT_TRUE(SimulatedBoardModelCatalogue::add(TypeSabrel_V01, model));
}

// The description of the 10 MHz model, as its documentation states it.
TEST(SimulatedUsbDataBoardModel, TenMegahertzModelDescription)
{
    SimulatedFpgaBoardModel m;
    ASSERT_TRUE(SimulatedBoardModelCatalogue::find(TypeSabrel_V01, m));
    EXPECT_TRUE(m.validate());
    EXPECT_EQ(m.voltageChannels, 1);
    EXPECT_EQ(m.currentChannels, 1);
    EXPECT_EQ(m.syncWord, 0x5AA55AA5u);
    EXPECT_EQ(m.syncBytes, 4);
    EXPECT_EQ(m.samplesPerFrame, 1024u);
    EXPECT_EQ(m.streamedDataKind(), SimulatedFrameKind::DataBlocked);
    // In these numbers each type word is the sum of the lengths before it: 0, then 0 + 2048 =
    // 2048, then 2048 + 6 = 2054.
    EXPECT_EQ(m.kind(SimulatedFrameKind::DataBlocked).typeWord, 0);
    // 2048 words hold 1024 samples of one voltage and one current channel.
    EXPECT_EQ(m.kind(SimulatedFrameKind::DataBlocked).lengthWords, 2048);
    EXPECT_EQ(m.kind(SimulatedFrameKind::Header).typeWord, 2048);
    EXPECT_EQ(m.kind(SimulatedFrameKind::Header).lengthWords, 6);
    EXPECT_EQ(m.kind(SimulatedFrameKind::Auxiliary).typeWord, 2054);
    EXPECT_EQ(m.kind(SimulatedFrameKind::Auxiliary).lengthWords, 2);
    for (SimulatedFrameKind absent : {SimulatedFrameKind::Data, SimulatedFrameKind::DataCurrentOnly,
             SimulatedFrameKind::VoltageOnly, SimulatedFrameKind::Tail}) {
        EXPECT_FALSE(m.kind(absent).present());
    }
    EXPECT_EQ(m.registerWords, 260);
    // Word 0 bits 1-4 select 40, 20, 10, 5, 2.5 or 1.25 MHz.
    std::vector<uint16_t> image(260, 0);
    // The word is 0x8049. Bits 1-4 give 4, hence 2.5 MHz, while bits 0, 6 and 15 are set to show
    // that they are masked out.
    image[0] = 0x8000 | (4u << 1) | 0x41; // other bits of word 0 do not count
    // A four-bit field can hold up to 15 but there are six rates, so the index is checked before
    // it is used.
    ASSERT_LT(m.samplingRateField.read(image), m.samplingRatesHz.size());
    EXPECT_EQ(m.samplingRatesHz[m.samplingRateField.read(image)], 2.5e6);
    EXPECT_EQ(m.samplingRatesHz, (std::vector<double>{40e6, 20e6, 10e6, 5e6, 2.5e6, 1.25e6}));
    // Holding voltage: word 254, 0.0625 mV, two's complement.
    image[254] = 25600;
    // 25600 * 0.0625 = 1600.
    EXPECT_DOUBLE_EQ(m.holdingVoltages.millivolts(image, 0), 1600.0);
    image[254] = 0x8000;
    // 0x8000 read as a signed word is -32768, and -32768 * 0.0625 = -2048.
    EXPECT_DOUBLE_EQ(m.holdingVoltages.millivolts(image, 0), -2048.0);
    EXPECT_DOUBLE_EQ(m.voltageReadoutMillivoltsPerCode, 0.0625);
    ASSERT_EQ(m.currentReadoutPicoampsPerCode.size(), 1u);
    // The largest positive code, 32767, therefore reads as 100000 pA.
    EXPECT_DOUBLE_EQ(m.currentReadoutPicoampsPerCode[0], 100000.0 / 32767.0);
}

// The placeholder images in FW/ that the upgrade reads are intact and name
// themselves; a damaged image is told apart.
TEST(SimulatedUsbFirmwareImages, PlaceholdersAreIntactAndDamageShows)
{
    // The file name serves twice, as the path to read and as the name the image must carry inside.
    struct Expected {
        const char* file;
        SimulatedUsbFirmwareImage::Kind kind;
        uint32_t revision;
    };
    for (const Expected& e :
        {Expected{"RUXA-FX3_V04.img", SimulatedUsbFirmwareImage::Kind::BootImage, 4},
            Expected{"Sabrel_V11.bin", SimulatedUsbFirmwareImage::Kind::FpgaImage, 11}}) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(
            SimulatedUsbFirmwareImage::readFile((firmwareFolder() / e.file).string(), bytes))
            << e.file;
        SimulatedUsbFirmwareImage::Info info;
        ASSERT_TRUE(SimulatedUsbFirmwareImage::check(bytes, e.kind, &info)) << e.file;
        EXPECT_EQ(info.name, e.file);
        EXPECT_EQ(info.revision, e.revision);
        EXPECT_EQ(info.size, bytes.size());
        // Ties the stored files to make(): a change to the image format there also calls for new
        // files in the folder.
        EXPECT_EQ(bytes, SimulatedUsbFirmwareImage::make(e.kind, e.file, e.revision));
        EXPECT_LT(bytes.size(), 256u);
    }

    using Kind = SimulatedUsbFirmwareImage::Kind;
    const std::vector<uint8_t> image
        = SimulatedUsbFirmwareImage::make(Kind::BootImage, "RUXA-FX3_V04.img", 4);
    EXPECT_FALSE(SimulatedUsbFirmwareImage::check(image, Kind::FpgaImage)) << "another kind";
    std::vector<uint8_t> trailing = image;
    // The image tells its own end, so 1000 bytes of 0xFF after it neither fail the check nor count
    // towards info.size.
    trailing.insert(trailing.end(), 1000, 0xFF);
    SimulatedUsbFirmwareImage::Info info;
    EXPECT_TRUE(SimulatedUsbFirmwareImage::check(trailing, Kind::BootImage, &info))
        << "erased flash after it";
    EXPECT_EQ(info.size, image.size());
    // Flips one bit per round in a new copy, so that each byte of the image is shown to be covered
    // by the check on its own.
    for (std::size_t i = 0; i < image.size(); ++i) {
        std::vector<uint8_t> damaged = image;
        damaged[i] ^= 0x01;
        EXPECT_FALSE(SimulatedUsbFirmwareImage::check(damaged, Kind::BootImage)) << "byte " << i;
    }
    EXPECT_FALSE(SimulatedUsbFirmwareImage::check(
        std::vector<uint8_t>(image.begin(), image.end() - 1), Kind::BootImage))
        << "cut short";
    std::vector<uint8_t> none;
    EXPECT_FALSE(SimulatedUsbFirmwareImage::readFile(
        (firmwareFolder() / "no-such-file.img").string(), none));
    // The path exists here, so being present is not enough for readFile.
    EXPECT_FALSE(SimulatedUsbFirmwareImage::readFile(firmwareFolder().string(), none))
        << "a folder";
}
