/*
 * Drives the D2XX calls (FT_ListDevices, FT_OpenEx, FT_ReadEE, FT_Close) against simulated FTDI
 * chips and checks the statuses, output values and chip state that follow. The calls take no
 * registry argument, so a test and the calls meet in the process-wide SimulatedDeviceRegistry: the
 * test attaches a chip there, opens it by serial plus channel letter, and keeps a shared pointer
 * to inject faults and read counters. The fixture empties that registry before and after its
 * tests. The last two tests do without the fixture and check which serial strings create a chip,
 * with what identity, and how a registry of their own takes them.
 */
#include "devicelib/platform/d2xx/D2xx.h"
#include "devicelib/platform/simulated/SimulatedDeviceFactory.h"
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "devicelib/platform/simulated/SimulatedFtdiChip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

using sim::SimulatedBackEnd;
using sim::SimulatedDevice;
using sim::SimulatedDeviceFactory;
using sim::SimulatedDeviceRegistry;
using sim::SimulatedFtdiChip;

namespace {

class D2xxTest : public ::testing::Test {
protected:
    // The registry is process-wide: a chip left over from an earlier test would shift the counts
    // and indexes the listing checks rely on.
    void SetUp() override { SimulatedDeviceRegistry::global().clear(); }
    void TearDown() override { SimulatedDeviceRegistry::global().clear(); }

    // Returns the object the registry also holds, so faults set on it later affect the open
    // handles too. The identity is device version, subversion and firmware version, in that order.
    std::shared_ptr<SimulatedFtdiChip> attachChip(
        const std::string& serial, DeviceIdentity_t identity = {7, 1, 133})
    {
        auto chip = std::make_shared<SimulatedFtdiChip>(serial, identity);
        // EXPECT rather than ASSERT, because ASSERT macros need a function that returns void.
        EXPECT_TRUE(SimulatedDeviceRegistry::global().attach(chip));
        return chip;
    }

    // Lists as a client does: the count first, then each index below it. These are separate calls,
    // so the result is consistent only while no chip is attached or detached in between.
    static std::vector<std::string> listing()
    {
        std::vector<std::string> serials;
        uint32_t count = 0;
        EXPECT_EQ(FT_ListDevices(&count, FtListNumberOnly), FtOk);
        for (uint32_t i = 0; i < count; ++i) {
            char buffer[FtSerialBufferSize];
            EXPECT_EQ(FT_ListDevices(i, buffer, FtListByIndex), FtOk);
            serials.emplace_back(buffer);
        }
        return serials;
    }
};

// Each chip gives two entries, its serial plus A and plus B. FTB00002 was attached first and stays
// ahead of FTA00001, so the order is that of attachment and not of the alphabet.
TEST_F(D2xxTest, ListsEveryChannelOfTheChipsInAttachOrder)
{
    attachChip("FTB00002");
    attachChip("FTA00001");
    // Devices of the other back ends are not FTDI devices.
    SimulatedDeviceRegistry::global().attach(
        std::make_shared<SimulatedDevice>("OKBOARD001", SimulatedBackEnd::OpalKelly));

    EXPECT_EQ(
        listing(), (std::vector<std::string>{"FTB00002A", "FTB00002B", "FTA00001A", "FTA00001B"}));

    // Index 4 is one past the four channels. The junk text makes it visible that a failed lookup
    // empties the buffer.
    char buffer[FtSerialBufferSize] = "junk";
    EXPECT_EQ(FT_ListDevices(4u, buffer, FtListByIndex), FtDeviceNotFound);
    EXPECT_STREQ(buffer, "");
    // The serial-number flag may come with the index flag; other flags are refused.
    EXPECT_EQ(FT_ListDevices(1u, buffer, FtListByIndex | FtOpenBySerialNumber), FtOk);
    EXPECT_STREQ(buffer, "FTB00002B");
    EXPECT_EQ(FT_ListDevices(1u, buffer, FtListByIndex | 2u), FtInvalidParameter);
    uint32_t count = 99;
    // The count form is refused with the index flag, and so is a null count pointer.
    EXPECT_EQ(FT_ListDevices(&count, FtListByIndex), FtInvalidParameter);
    EXPECT_EQ(FT_ListDevices(nullptr, FtListNumberOnly), FtInvalidParameter);

    // Detaching removes both channels at once, and the remaining chip moves down to indexes 0 and
    // 1.
    SimulatedDeviceRegistry::global().detach("FTB00002");
    EXPECT_EQ(listing(), (std::vector<std::string>{"FTA00001A", "FTA00001B"}));
}

// One faulty chip fails the whole listing. The two forms differ in what they leave behind: a
// failed count keeps the caller's 77, while a failed index lookup empties the buffer.
TEST_F(D2xxTest, ListingFailsWhileAFaultyChipIsAttached)
{
    auto chip = attachChip("FTA00001");
    chip->setListingFails(true);
    uint32_t count = 77;
    EXPECT_EQ(FT_ListDevices(&count, FtListNumberOnly), FtOtherError);
    EXPECT_EQ(count, 77u);
    char buffer[FtSerialBufferSize] = "junk";
    EXPECT_EQ(FT_ListDevices(0u, buffer, FtListByIndex), FtOtherError);
    EXPECT_STREQ(buffer, "");

    chip->setListingFails(false);
    EXPECT_EQ(listing().size(), 2u);
}

TEST_F(D2xxTest, OpensEachChannelOnceAndReadsTheChipEepromThroughEither)
{
    // The versions 10 and 6 share one EEPROM word, high byte first: 0x0A and 0x06 give 0x0A06. The
    // firmware version 136 has a word of its own. Both channels read the same EEPROM.
    auto chip = attachChip("FTA00001", {10, 6, 136});
    FtHandle a = nullptr;
    FtHandle b = nullptr;
    ASSERT_EQ(FT_OpenEx("FTA00001A", FtOpenBySerialNumber, &a), FtOk);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(chip->isChannelOpen('A'));
    EXPECT_FALSE(chip->isChannelOpen('B'));

    // Channel A is taken: a second open fails and leaves no handle.
    FtHandle again = reinterpret_cast<FtHandle>(0x1);
    // The variable starts non-null, so the null check after it proves that the failed open
    // overwrote it.
    EXPECT_EQ(FT_OpenEx("FTA00001A", FtOpenBySerialNumber, &again), FtDeviceNotOpened);
    EXPECT_EQ(again, nullptr);
    ASSERT_EQ(FT_OpenEx("FTA00001B", FtOpenBySerialNumber, &b), FtOk);

    uint16_t fromA = 0;
    uint16_t fromB = 0;
    EXPECT_EQ(FT_ReadEE(a, SimulatedFtdiChip::IdentityWordAddress, &fromA), FtOk);
    EXPECT_EQ(FT_ReadEE(b, SimulatedFtdiChip::IdentityWordAddress, &fromB), FtOk);
    EXPECT_EQ(fromA, 0x0A06);
    EXPECT_EQ(fromB, 0x0A06);
    EXPECT_EQ(FT_ReadEE(a, SimulatedFtdiChip::FirmwareWordAddress, &fromA), FtOk);
    EXPECT_EQ(fromA, 136);
    EXPECT_EQ(FT_ReadEE(a, 0, &fromA), FtOk);
    EXPECT_EQ(fromA, SimulatedFtdiChip::BlankWord);
    EXPECT_EQ(FT_ReadEE(a, SimulatedFtdiChip::EepromWords, &fromA), FtInvalidParameter);
    EXPECT_EQ(FT_ReadEE(a, 0, nullptr), FtInvalidParameter);
    // Four reads succeeded: the identity through both handles, then the firmware word and word 0
    // through channel A. The two refused reads, past the last word and into a null pointer, are
    // not counted.
    EXPECT_EQ(chip->eepromReadCount(), 4u);

    EXPECT_EQ(FT_Close(a), FtOk);
    EXPECT_FALSE(chip->isChannelOpen('A'));
    // A closed handle is no longer usable.
    EXPECT_EQ(FT_Close(a), FtInvalidHandle);
    EXPECT_EQ(FT_ReadEE(a, 116, &fromA), FtInvalidHandle);
    EXPECT_EQ(FT_Close(nullptr), FtInvalidHandle);
    EXPECT_EQ(FT_Close(b), FtOk);
    // Counts the successful opens, one for A and one for B; the refused second open of A is left
    // out.
    EXPECT_EQ(chip->openCount(), 2u);
}

TEST_F(D2xxTest, RefusesSerialsThatNameNoChipChannel)
{
    attachChip("FTA00001");
    struct Case {
        const char* serial;
        uint32_t flags;
        FtStatus status;
    };
    const Case cases[] = {
        {"FTA00001", FtOpenBySerialNumber, FtDeviceNotFound}, // no channel letter
        {"FTA00001C", FtOpenBySerialNumber, FtDeviceNotFound}, // no channel C
        {"FTA00001a", FtOpenBySerialNumber, FtDeviceNotFound}, // letters are upper case
        {"FTA00002A", FtOpenBySerialNumber, FtDeviceNotFound}, // no such chip
        {"", FtOpenBySerialNumber, FtDeviceNotFound},
        {"FTA00001A", 2u, FtInvalidParameter}, // by description
    };
    // The handle is checked along with the status, as a refused open must not leave a value that a
    // caller would go on to use or close.
    for (const Case& c : cases) {
        FtHandle handle = nullptr;
        EXPECT_EQ(FT_OpenEx(c.serial, c.flags, &handle), c.status) << c.serial;
        EXPECT_EQ(handle, nullptr) << c.serial;
    }
    // Both pointers are null here, so the status does not tell which of them was refused.
    EXPECT_EQ(FT_OpenEx(nullptr, FtOpenBySerialNumber, nullptr), FtInvalidParameter);
}

TEST_F(D2xxTest, InjectedFaultsOfOpenCloseAndEepromReads)
{
    auto chip = attachChip("FTA00001", {7, 5, 133});
    FtHandle handle = nullptr;
    // This fault is a switch that holds until it is turned off. The open that follows succeeds on
    // the same channel, so a refused open does not leave the channel taken.
    chip->setOpenFails(true);
    EXPECT_EQ(FT_OpenEx("FTA00001A", FtOpenBySerialNumber, &handle), FtDeviceNotOpened);
    chip->setOpenFails(false);
    ASSERT_EQ(FT_OpenEx("FTA00001A", FtOpenBySerialNumber, &handle), FtOk);

    uint16_t value = 0;
    // The fault on one word leaves its neighbour readable: word 116 still gives 0x0705 for the
    // versions 7 and 5.
    chip->failEepromWord(117, true);
    EXPECT_EQ(FT_ReadEE(handle, 116, &value), FtOk);
    EXPECT_EQ(value, 0x0705);
    EXPECT_EQ(FT_ReadEE(handle, 117, &value), FtEepromReadFailed);
    chip->failEepromWord(117, false);
    // The chip-wide fault also hits word 116, which the fault on word 117 had spared.
    chip->setEepromReadFails(true);
    EXPECT_EQ(FT_ReadEE(handle, 116, &value), FtEepromReadFailed);
    chip->setEepromReadFails(false);
    EXPECT_EQ(FT_ReadEE(handle, 117, &value), FtOk);
    EXPECT_EQ(value, 133);

    // A failed close keeps the handle open and usable.
    chip->setCloseFails(true);
    EXPECT_EQ(FT_Close(handle), FtIoError);
    EXPECT_TRUE(chip->isChannelOpen('A'));
    EXPECT_EQ(FT_ReadEE(handle, 116, &value), FtOk);
    chip->setCloseFails(false);
    // A second close after the failed one succeeds, so a client can retry with the same handle.
    EXPECT_EQ(FT_Close(handle), FtOk);
}

TEST_F(D2xxTest, APulledOutChipLosesItsOpenChannels)
{
    auto chip = attachChip("FTA00001");
    FtHandle handle = nullptr;
    ASSERT_EQ(FT_OpenEx("FTA00001B", FtOpenBySerialNumber, &handle), FtOk);
    SimulatedDeviceRegistry::global().detach("FTA00001");

    uint16_t value = 0;
    // The handle is still known although its chip is gone, hence an I/O error and not the invalid
    // handle that a closed one gives. Opening by serial fails at the lookup instead, with device
    // not found.
    EXPECT_EQ(FT_ReadEE(handle, 116, &value), FtIoError);
    FtHandle other = nullptr;
    EXPECT_EQ(FT_OpenEx("FTA00001B", FtOpenBySerialNumber, &other), FtDeviceNotFound);

    // Plugged in again, the old handle stays dead until it is closed; the
    // channel opens anew.
    ASSERT_TRUE(SimulatedDeviceRegistry::global().attach(chip));
    EXPECT_EQ(FT_ReadEE(handle, 116, &value), FtIoError);
    ASSERT_EQ(FT_OpenEx("FTA00001B", FtOpenBySerialNumber, &other), FtOk);
    // Closing the dead handle must succeed without closing the channel under the newer handle; the
    // read through the newer one proves it.
    EXPECT_EQ(FT_Close(handle), FtOk);
    EXPECT_EQ(FT_ReadEE(other, 116, &value), FtOk);
    EXPECT_EQ(FT_Close(other), FtOk);
}

// Detection lists the chips while other threads identify them and chips come
// and go.
TEST_F(D2xxTest, ListingWhileOpeningAndPlugging)
{
    // Attached first and left in place, this chip holds indexes 0 and 1 whatever the plugging
    // thread does.
    auto steady = attachChip("FTS00001");
    std::atomic<bool> stop{false};
    // Attaches and detaches a second chip 300 times, then raises the flag that ends the other two
    // loops. How often those loops run depends on scheduling.
    std::thread plugger([&] {
        for (int i = 0; i < 300; ++i) {
            auto chip
                = std::make_shared<SimulatedFtdiChip>("FTP00001", DeviceIdentity_t{7, 1, 133});
            SimulatedDeviceRegistry::global().attach(chip);
            SimulatedDeviceRegistry::global().detach("FTP00001");
        }
        stop = true;
    });
    std::thread reader([&] {
        while (!stop) {
            FtHandle handle = nullptr;
            // A failed open is passed over, but once a handle is open its read and close must
            // succeed while the registry is changing.
            if (FT_OpenEx("FTS00001A", FtOpenBySerialNumber, &handle) == FtOk) {
                uint16_t value = 0;
                EXPECT_EQ(FT_ReadEE(handle, 116, &value), FtOk);
                EXPECT_EQ(FT_Close(handle), FtOk);
            }
        }
    });
    while (!stop) {
        uint32_t count = 0;
        EXPECT_EQ(FT_ListDevices(&count, FtListNumberOnly), FtOk);
        // A listing has to see the second chip whole or not at all: 2 channels without it, 4 with
        // it. A count of 3 would mean half a chip.
        EXPECT_TRUE(count == 2 || count == 4) << count;
        char buffer[FtSerialBufferSize];
        // The second chip may come or go between the two calls, so index 0 is asked for, whose
        // answer is the same in both states.
        EXPECT_EQ(FT_ListDevices(0u, buffer, FtListByIndex), FtOk);
        EXPECT_STREQ(buffer, "FTS00001A");
    }
    // Both threads use locals by reference and must end before the function returns. The reader
    // closes its handle within each pass, so channel A is closed once it has been joined.
    plugger.join();
    reader.join();
    EXPECT_FALSE(steady->isChannelOpen('A'));
}

// A serial names its identity by type number (T and three digits), by table row (R and two digits)
// or by one of the demo names. SIMFT_T022 and SIMFT_R01 reach the same identity by the first two
// ways.
TEST(SimulatedFtdiChip, SerialFormsNameIdentitiesOfTheIdentificationTable)
{
    struct Case {
        std::string serial;
        DeviceIdentity_t identity;
    };
    const Case cases[] = {
        {"SIMFT_T022", {7, 1, 133}},
        {"SIMFT_T026", {7, 1, 129}}, // the first of its three rows
        {"SIMFT_T034", {254, 9, 128}},
        {"SIMFT_T050", {10, 3, 129}},
        {"SIMFT_T057", {10, 12, 129}},
        {"SIMFT_R01", {7, 1, 133}},
        {"SIMFT_R06", {7, 1, 128}},
        {"SIMFT_R07", {7, 2, 0}},
        {"SIMFT_R62", {6, 11, 129}},
        {"Mirel Demo", {253, 1, 129}},
        {"Vadro Demo", {253, 2, 129}},
    };
    for (const Case& c : cases) {
        std::string reason;
        auto chip = SimulatedFtdiChip::create(c.serial, &reason);
        ASSERT_NE(chip, nullptr) << c.serial << ": " << reason;
        EXPECT_EQ(chip->serial(), c.serial);
        EXPECT_EQ(chip->backEnd(), SimulatedBackEnd::Ftdi);
        const DeviceIdentity_t identity = chip->identity();
        EXPECT_EQ(identity.deviceVersion, c.identity.deviceVersion) << c.serial;
        EXPECT_EQ(identity.deviceSubversion, c.identity.deviceSubversion) << c.serial;
        EXPECT_EQ(identity.fwVersion, c.identity.fwVersion) << c.serial;
        EXPECT_TRUE(SimulatedFtdiChip::isSimulatedSerial(c.serial));
    }
    // The way back pads the number with zeros, row 7 becoming R07; unpadded forms such as
    // SIMFT_T22 are refused below.
    EXPECT_EQ(SimulatedFtdiChip::serialOfType(TypeGorskDurvane), "SIMFT_T050");
    EXPECT_EQ(SimulatedFtdiChip::serialOfRow(7), "SIMFT_R07");

    // Rows run from 1 to 62: R01 and R62 are accepted above, R00 and R63 refused here. Each
    // refusal must also give a reason.
    const char* refused[] = {
        "SIMFT_T058", // the Wenz variant has no identification row
        "SIMFT_T021", // a USB data-board type
        "SIMFT_T059",
        "SIMFT_R00",
        "SIMFT_R63",
        "SIMFT_T22",
        "SIMFT_T0222",
        "SIMFT_R1x",
        "SIMFT_X01",
    };
    for (const char* serial : refused) {
        std::string reason;
        EXPECT_EQ(SimulatedFtdiChip::create(serial, &reason), nullptr) << serial;
        EXPECT_FALSE(reason.empty()) << serial;
    }
    EXPECT_FALSE(SimulatedFtdiChip::isSimulatedSerial("SIMOK_T005"));
    // The demo names are matched with their case; "Mirel Demo" is accepted above.
    EXPECT_FALSE(SimulatedFtdiChip::isSimulatedSerial("mirel demo"));
}

TEST(SimulatedFtdiChip, TheRegistryAttachesFtdiSerialsAndTheDefaultSetHasAnFtdiAmplifier)
{
    // One refused serial does not stop the others: the first and third are attached in the given
    // order, and the second comes back as a message.
    SimulatedDeviceRegistry registry;
    const std::vector<std::string> refused
        = registry.attachSerials({"SIMFT_T043", "SIMFT_T058", "Vadro Demo"});
    ASSERT_EQ(refused.size(), 1u);
    // rfind at position 0 is a test for a prefix: the message must begin with the serial and a
    // colon, while the wording of the reason stays open.
    EXPECT_EQ(refused[0].rfind("SIMFT_T058: ", 0), 0u) << refused[0];
    EXPECT_EQ(registry.serials(SimulatedBackEnd::Ftdi),
        (std::vector<std::string>{"SIMFT_T043", "Vadro Demo"}));
    auto chip = registry.findAs<SimulatedFtdiChip>("SIMFT_T043");
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->identity().deviceVersion, 7);
    EXPECT_EQ(chip->identity().deviceSubversion, 4);
    EXPECT_EQ(chip->identity().fwVersion, 129);

    const std::vector<std::string> defaults = SimulatedDeviceFactory::defaultSerials();
    const auto ftdi = std::find_if(defaults.begin(), defaults.end(),
        [](const std::string& s) { return SimulatedFtdiChip::isSimulatedSerial(s); });
    // Guards the dereference below, where the default serial found must also attach to an empty
    // registry.
    ASSERT_NE(ftdi, defaults.end());
    SimulatedDeviceRegistry withDefaults;
    withDefaults.attachSerials({*ftdi});
    EXPECT_EQ(withDefaults.serials(SimulatedBackEnd::Ftdi), std::vector<std::string>{*ftdi});
}

} // namespace
