// The MPSSE SPI substitute over a simulated chip: channels opened by their
// place in the D2XX list, SPI set-up before any transfer, chip-select
// control and the output lines.

#include "devicelib/platform/mpsse/Mpsse.h"
#include "devicelib/platform/d2xx/D2xx.h"
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "devicelib/platform/simulated/SimulatedFtdiChip.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using sim::SimulatedDeviceRegistry;
using sim::SimulatedFtdiChip;

namespace {

// Every test starts with one attached chip and one use of the library, and the registry is emptied
// again afterwards.
class MpsseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry is shared by the whole process, so a device left by another test could take
        // the serial or shift the chip away from index 0.
        SimulatedDeviceRegistry::global().clear();
        chip = std::make_shared<SimulatedFtdiChip>("SPI01", DeviceIdentity_t{7, 1, 133});
        ASSERT_TRUE(SimulatedDeviceRegistry::global().attach(chip));
        Init_libMPSSE();
    }
    void TearDown() override
    {
        Cleanup_libMPSSE();
        SimulatedDeviceRegistry::global().clear();
    }

    // Gives a configuration that SPI_InitChannel accepts. A test that wants a refusal changes a
    // single field, so the cause is clear.
    static MpsseChannelConfig_t config()
    {
        MpsseChannelConfig_t c;
        c.clockRate = 3000000;
        c.latencyTimer = 1;
        c.configOptions = 0x28;
        c.pins = 0x2323;
        return c;
    }

    // Kept beside the registry's reference so that tests can check the chip's own state and not
    // just the returned codes.
    std::shared_ptr<SimulatedFtdiChip> chip;
};

TEST_F(MpsseTest, AChannelOpensByItsPlaceInTheListAndCountsAsOpen)
{
    // Index 0 is "SPI01A".
    FtHandle handle = nullptr;
    ASSERT_EQ(SPI_OpenChannel(0, &handle), FtOk);
    EXPECT_TRUE(chip->isChannelOpen('A'));
    FtHandle other = nullptr;
    // The D2XX call is refused because the channel is already open through MPSSE: both interfaces
    // see the same open state.
    EXPECT_EQ(FT_OpenEx("SPI01A", FtOpenBySerialNumber, &other), FtDeviceNotOpened);
    EXPECT_EQ(SPI_OpenChannel(7, &other), FtDeviceNotFound);
    // Neither failed open wrote a handle.
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(SPI_CloseChannel(handle), FtOk);
    EXPECT_FALSE(chip->isChannelOpen('A'));
    // Closing ends the handle's life, so a second close is an error and not a harmless repeat.
    EXPECT_EQ(SPI_CloseChannel(handle), FtInvalidHandle);
}

TEST_F(MpsseTest, TransfersNeedTheSetUpAndFollowTheChipSelectFlags)
{
    FtHandle handle = nullptr;
    ASSERT_EQ(SPI_OpenChannel(0, &handle), FtOk);
    const uint8_t readStatus = 0x05;
    uint32_t moved = 0;
    // An open channel is not enough: until SPI_InitChannel succeeds, transfers and output lines
    // are both refused.
    EXPECT_EQ(SPI_Write(handle, &readStatus, 1, &moved, SpiChipSelectBefore), FtInvalidParameter);
    EXPECT_EQ(FT_WriteGPIO(handle, 0x09, 0x00), FtInvalidParameter);

    MpsseChannelConfig_t bad = config();
    bad.configOptions = 0x40;
    EXPECT_EQ(SPI_InitChannel(handle, &bad), FtInvalidParameter);
    const MpsseChannelConfig_t good = config();
    ASSERT_EQ(SPI_InitChannel(handle, &good), FtOk);

    // The chip select stays asserted until a transfer releases it.
    EXPECT_EQ(SPI_Write(handle, &readStatus, 1, &moved, SpiChipSelectBefore), FtOk);
    EXPECT_EQ(moved, 1u);
    // The write asked only for selection before it, so the select is held over to the read below.
    // Together they form one transaction, 0x05 in and 0x00 out.
    EXPECT_TRUE(chip->spiEepromSelected());
    // Starts at a value other than the expected 0x00, so a read that stored nothing would be
    // noticed.
    uint8_t status = 0xAA;
    EXPECT_EQ(SPI_Read(handle, &status, 1, &moved, SpiChipSelectAfter), FtOk);
    EXPECT_EQ(status, 0x00);
    EXPECT_FALSE(chip->spiEepromSelected());
    EXPECT_EQ(FT_WriteGPIO(handle, 0x09, 0x00), FtOk);

    // A transfer left half-way is ended by closing the channel.
    EXPECT_EQ(SPI_Write(handle, &readStatus, 1, &moved, SpiChipSelectBefore), FtOk);
    EXPECT_EQ(SPI_CloseChannel(handle), FtOk);
    EXPECT_FALSE(chip->spiEepromSelected());
    // Two transactions: the write and read pair, then the lone write that closing the channel
    // ended.
    const auto t = chip->spiEepromTransactions();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].in, std::vector<uint8_t>{0x05});
    EXPECT_EQ(t[0].out, std::vector<uint8_t>{0x00});
}

TEST_F(MpsseTest, TheLibraryCountsItsUses)
{
    // The one use comes from SetUp. The extra pair below must balance, which leaves that use for
    // TearDown to release.
    EXPECT_EQ(MPSSE_LibraryUsers(), 1);
    Init_libMPSSE();
    EXPECT_EQ(MPSSE_LibraryUsers(), 2);
    Cleanup_libMPSSE();
    EXPECT_EQ(MPSSE_LibraryUsers(), 1);
}

} // namespace
