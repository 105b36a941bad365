/*
 * Tests how the EEPROM reader turns two stored words into a device identity, and how it behaves
 * when opening, reading or closing fails. The fixture attaches one simulated chip to the
 * process-wide registry; a test changes words or switches faults on that chip, then builds a
 * reader, whose constructor already performs the open, read and close sequence. Faults stay on
 * until switched off, so each step clears its own before the next one starts. The last test runs
 * the demo reader beside the same chip to show that it never opens it.
 */
#include "devicelib/ftdi/FtdiEeprom56.h"
#include "devicelib/ftdi/FtdiEepromDemo.h"
#include "devicelib/platform/d2xx/D2xx.h"
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "devicelib/platform/simulated/SimulatedFtdiChip.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using sim::SimulatedDeviceRegistry;
using sim::SimulatedFtdiChip;

namespace {

// The name of the chip as a whole; opening a channel appends its letter, as in FT7X0001A.
const char ChipSerial[] = "FT7X0001";

class FtdiEepromTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry is global, so it is emptied before attaching and again in TearDown to keep
        // one test's chip out of the next.
        SimulatedDeviceRegistry::global().clear();
        chip = std::make_shared<SimulatedFtdiChip>(ChipSerial, DeviceIdentity_t{7, 1, 133});
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
        // chip.
        ASSERT_TRUE(SimulatedDeviceRegistry::global().attach(chip));
    }
    void TearDown() override { SimulatedDeviceRegistry::global().clear(); }

    // Must be called before the reader is built or loadData is run, because a reader keeps the
    // identity it read earlier.
    void setWords(uint16_t identityWord, uint16_t firmwareWord)
    {
        chip->setEepromWord(116, identityWord);
        chip->setEepromWord(117, firmwareWord);
    }

    // Kept beside the registry's reference so that tests can inject faults and inspect channels
    // directly.
    std::shared_ptr<SimulatedFtdiChip> chip;
};

// Uses EXPECT so that one call reports all three fields; what names the case in the failure
// message.
void expectIdentity(const DeviceIdentity_t& identity, int32_t version, int32_t subversion,
    int32_t fw, const std::string& what = std::string())
{
    EXPECT_EQ(identity.deviceVersion, version) << what;
    EXPECT_EQ(identity.deviceSubversion, subversion) << what;
    EXPECT_EQ(identity.fwVersion, fw) << what;
}

TEST_F(FtdiEepromTest, DecodesTheIdentityWords)
{
    struct Case {
        uint16_t word116;
        uint16_t word117;
        int32_t version;
        int32_t subversion;
        int32_t fw;
    };
    // The high byte of word 116 is the version and the low byte the subversion: 0xFE09 gives 254
    // and 9. The 0x1234 row would fail if only the low byte of word 117 were used.
    const Case cases[] = {
        {0x0705, 0x0085, 7, 5, 133},
        {0x0702, 0x0000, 7, 2, 0},
        {0xFE09, 0x0080, 254, 9, 128},
        {0x0A0E, 0x0081, 10, 14, 129},
        {0x0000, 0x0000, 0, 0, 0},
        // The firmware version is the whole word; a blank EEPROM reads as such.
        {0xFFFF, 0xFFFF, 255, 255, 65535},
        {0x060B, 0x1234, 6, 11, 0x1234},
    };
    for (const Case& c : cases) {
        setWords(c.word116, c.word117);
        const FtdiEeprom56 reader(ChipSerial);
        // The label is decimal, so a failure in the 0x0705 row is reported as 1797.
        expectIdentity(
            reader.getDeviceInfo(), c.version, c.subversion, c.fw, std::to_string(c.word116));
        // The reader read through channel A and closed it again.
        EXPECT_FALSE(reader.isConnected());
        // The opened serial is still remembered after the channel has been closed.
        EXPECT_EQ(reader.getOpenedSerial(), std::string(ChipSerial) + "A");
        EXPECT_FALSE(chip->isChannelOpen('A'));
    }
}

TEST_F(FtdiEepromTest, AChipThatCannotBeReadKeepsTheUnreadIdentity)
{
    // Channel A held elsewhere: the open fails, the other holder keeps it.
    {
        FtHandle other = nullptr;
        ASSERT_EQ(FT_OpenEx("FT7X0001A", FtOpenBySerialNumber, &other), FtOk);
        const FtdiEeprom56 reader(ChipSerial);
        // The unread identity differs from a blank EEPROM only in the firmware version, 0 instead
        // of 65535.
        expectIdentity(reader.getDeviceInfo(), 255, 255, 0, "channel A busy");
        EXPECT_FALSE(reader.isConnected());
        EXPECT_TRUE(chip->isChannelOpen('A'));
        // Frees channel A, which the readers in the following blocks need.
        EXPECT_EQ(FT_Close(other), FtOk);
    }
    // Word 117 unreadable after a good word 116: nothing changes, and the
    // channel is closed again so that the chip can be read later.
    {
        chip->failEepromWord(117, true);
        const FtdiEeprom56 reader(ChipSerial);
        // Word 116 was good and would give version 7, so 255 shows that a half-read identity is
        // not taken over.
        expectIdentity(reader.getDeviceInfo(), 255, 255, 0, "word 117 unreadable");
        EXPECT_FALSE(reader.isConnected());
        EXPECT_FALSE(chip->isChannelOpen('A'));
        chip->failEepromWord(117, false);
        expectIdentity(FtdiEeprom56(ChipSerial).getDeviceInfo(), 7, 1, 133, "readable again");
    }
    // No such chip.
    expectIdentity(FtdiEeprom56("FT7X0002").getDeviceInfo(), 255, 255, 0, "absent");
    // A failing close after a good read still gives the identity.
    {
        chip->setCloseFails(true);
        // Held by pointer so that the reader can be destroyed at a chosen moment, after closing
        // works again.
        auto reader = std::make_unique<FtdiEeprom56>(ChipSerial);
        expectIdentity(reader->getDeviceInfo(), 7, 1, 133, "close fails");
        EXPECT_TRUE(reader->isConnected());
        chip->setCloseFails(false);
        reader.reset(); // the reader closes what it left open
        EXPECT_FALSE(chip->isChannelOpen('A'));
    }
}

TEST_F(FtdiEepromTest, OpenCloseAndReadAnswerTheirEepromCodes)
{
    FtdiEeprom56 reader(ChipSerial);
    uint16_t value = 0;
    // The constructor has already closed its channel, so the reader starts out unconnected.
    EXPECT_EQ(reader.readWord(116, value), ErrorEepromNotConnected);
    EXPECT_EQ(reader.closeConnection(), ErrorEepromNotConnected);

    ASSERT_EQ(reader.openConnection('B'), Success);
    EXPECT_EQ(reader.getOpenedSerial(), "FT7X0001B");
    EXPECT_TRUE(chip->isChannelOpen('B'));
    // A second open is refused even for another channel, and the connection on B stays usable for
    // the read below.
    EXPECT_EQ(reader.openConnection('A'), ErrorEepromAlreadyConnected);
    EXPECT_FALSE(chip->isChannelOpen('A'));
    EXPECT_EQ(reader.readWord(116, value), Success);
    // The fixture's identity 7, 1 packed as 7 * 256 + 1.
    EXPECT_EQ(value, 0x0701);

    chip->setEepromReadFails(true);
    EXPECT_EQ(reader.readWord(117, value), ErrorEepromReadFailed);
    EXPECT_EQ(reader.readDeviceInfo(), ErrorEepromReadFailed);
    chip->setEepromReadFails(false);

    chip->setCloseFails(true);
    EXPECT_EQ(reader.closeConnection(), ErrorEepromDisconnectionFailed);
    // A failed close keeps the connection, which is what lets the second attempt succeed.
    EXPECT_TRUE(reader.isConnected());
    chip->setCloseFails(false);
    EXPECT_EQ(reader.closeConnection(), Success);
    EXPECT_FALSE(chip->isChannelOpen('B'));

    // loadData reports what the identification sequence only records.
    chip->setOpenFails(true);
    EXPECT_EQ(reader.loadData(), ErrorEepromConnectionFailed);
    EXPECT_FALSE(reader.isConnected());
    chip->setOpenFails(false);
    chip->failEepromWord(116, true);
    EXPECT_EQ(reader.loadData(), ErrorEepromReadFailed);
    // After a failed read loadData still closes the channel it opened itself.
    EXPECT_FALSE(chip->isChannelOpen('A'));
    chip->failEepromWord(116, false);
    setWords(0x0A03, 0x0087);
    EXPECT_EQ(reader.loadData(), Success);
    // The same reader object now shows the new words: 0x0A03 gives 10 and 3, 0x0087 gives 135.
    expectIdentity(reader.getDeviceInfo(), 10, 3, 135);
    // Opened by the caller before: loadData reads and closes it.
    ASSERT_EQ(reader.openConnection('A'), Success);
    EXPECT_EQ(reader.loadData(), Success);
    EXPECT_FALSE(reader.isConnected());
    EXPECT_FALSE(chip->isChannelOpen('A'));
}

TEST_F(FtdiEepromTest, DemoReaderAnswersWithoutTouchingAnyChip)
{
    struct Case {
        std::string serial;
        bool demo;
        int32_t subversion;
    };
    // Names match exactly: other letter case or a trailing space is no demo device, and such
    // serials get subversion 1 like the first name.
    const Case cases[] = {
        {"Mirel Demo", true, 1},
        {"Vadro Demo", true, 2},
        {"mirel demo", false, 1},
        {"Vadro Demo ", false, 1},
        {"Vadro", false, 1},
        {"", false, 1},
        {ChipSerial, false, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isDemoDevice(c.serial), c.demo) << "'" << c.serial << "'";
        const FtdiEepromDemo reader(c.serial);
        expectIdentity(reader.getDeviceInfo(), 253, c.subversion, 129, c.serial);
        EXPECT_FALSE(reader.isConnected());
        EXPECT_EQ(reader.getOpenedSerial(), c.serial + "A");
    }
    // The list included the attached chip's own serial, so a count of zero shows that even this
    // one was not opened.
    EXPECT_EQ(chip->openCount(), 0u);

    FtdiEepromDemo reader("Mirel Demo");
    // Without a chip the demo reader still tracks its connection, giving the same codes for a
    // close too early and a second open.
    EXPECT_EQ(reader.closeConnection(), ErrorEepromNotConnected);
    EXPECT_EQ(reader.openConnection('B'), Success);
    EXPECT_EQ(reader.openConnection('B'), ErrorEepromAlreadyConnected);
    EXPECT_EQ(reader.closeConnection(), Success);
    EXPECT_EQ(reader.loadData(), Success);
}

} // namespace
