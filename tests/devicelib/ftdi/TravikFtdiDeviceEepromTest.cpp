// The SPI EEPROM of an FTDI amplifier board and the FPGA boot, against the
// simulated chip: its SPI EEPROM sees the bus sequences, its boot pins the
// output-line writes, and its data channel stays silent until a board that
// needs a boot was booted.

#include "devicelib/ftdi/SpiEeprom.h"
#include "devicelib/ftdi/TestFtdiAmplifier.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"
#include "devicelib/platform/mpsse/Mpsse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tavu_test {
namespace {

using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint32_t>;

// Fixture for a connected device whose EEPROM accessor exists. Its helpers run an EEPROM call on
// the driven clock while the device's own threads are alive, so they depend on SetUp having
// connected the device and started those threads.
class TravikFtdiDeviceEeprom : public FtdiLinkFixture {
protected:
    void SetUp() override
    {
        FtdiLinkFixture::SetUp();
        ASSERT_EQ(connect(), Success);
        // The channel data load the calibration, which creates the EEPROM
        // accessor.
        device->createChannelData();
        // A first command gets the transmit loop past its start, where it
        // takes the link's lock once.
        ASSERT_EQ(send(TravikOpPing, {}), Success);
        // The ping above, and whatever the connection sent before it, is already in this count, so
        // tests compare against it and not against zero.
        pingsAtStart = amplifier->receivedFrames(TravikOpPing).size();
    }

    std::size_t pingsAtStart = 0;

    // Runs an EEPROM operation on the clock. While the link is released
    // the receive loop waits for the link's lock, not on the clock; the
    // transmit loop and the procedure worker wait on the clock, once they
    // have started (so the access waits for them first).
    ErrorCodes_t access(const std::function<ErrorCodes_t()>& operation)
    {
        // A thread that is still starting would be missing from the number of blocked threads
        // asked for below, and the clock would be out of step with it.
        EXPECT_TRUE(clock->waitForBlockedThreads(idleDeviceThreads()));
        // Starts as an error so that an operation that never ran cannot pass for a success.
        ErrorCodes_t result = ErrorUnknown;
        // The first callable is the work, the second tells how many threads must be blocked before
        // time may move on. It is a callable and not a number because the count changes while the
        // access releases the link and takes it back.
        clock->runDriven([&] { result = operation(); },
            [&] {
                // A stacked message, or an acknowledgement that has arrived for a waiting command,
                // means a device thread has work to do even if it still looks blocked. Moving the
                // clock now could let a timeout expire before that thread has acted.
                const bool threadAboutToRun = device->stackedMessages() > 0
                    || (device->waitingAcksNum() > 0 && device->ackFlag());
                if (threadAboutToRun) {
                    // No number of blocked threads reaches this value, so time stands still until
                    // the message or the acknowledgement has been taken.
                    return std::numeric_limits<std::size_t>::max();
                }
                const bool linkReleased = !chip->isChannelOpen('B');
                // The 1 added is the thread that runs the operation. With three idle threads, four
                // must be blocked while the link is open, but three while it is released, because
                // the receive loop then waits for the lock and not on the clock.
                return idleDeviceThreads() + 1 - (linkReleased ? 1 : 0);
            });
        return result;
    }

    ErrorCodes_t write(const Words& values, const Words& addresses, const Words& sizes)
    {
        return access([&] { return device->writeEeprom(values, addresses, sizes); });
    }

    ErrorCodes_t read(Words& values, const Words& addresses, const Words& sizes)
    {
        return access([&] { return device->readEeprom(values, addresses, sizes); });
    }

    // The link is back: both sides of the data channel work again and
    // nothing of the serial engine is left open.
    void expectLinkRestored()
    {
        EXPECT_TRUE(chip->isChannelOpen('B'));
        EXPECT_FALSE(chip->isChannelOpen('A'));
        EXPECT_FALSE(chip->spiEepromSelected());
        EXPECT_EQ(MPSSE_LibraryUsers(), 0);
        // The chip counts SPI transfers made while the data channel was open. Zero shows that the
        // link was released before the first transfer and taken back after the last one.
        EXPECT_EQ(chip->spiTransfersWithDataChannelOpen(), 0u);
    }
};

TEST_F(TravikFtdiDeviceEeprom, AValueIsStoredMostSignificantByteFirstAndReadBack)
{
    // With a size of 3 the low three bytes of the value are stored, highest first: 0x01 at 16,
    // 0x23 at 17 and 0x45 at 18. Address 19 is checked too, to show that the write stops there and
    // leaves the next byte as it was.
    ASSERT_EQ(write({0x00012345}, {16}, {3}), Success);
    EXPECT_EQ(chip->spiEepromByte(16), 0x01);
    EXPECT_EQ(chip->spiEepromByte(17), 0x23);
    EXPECT_EQ(chip->spiEepromByte(18), 0x45);
    EXPECT_EQ(chip->spiEepromByte(19), 0xFF);

    Words values;
    ASSERT_EQ(read(values, {16}, {3}), Success);
    EXPECT_EQ(values, Words{0x012345});
    expectLinkRestored();
}

TEST_F(TravikFtdiDeviceEeprom, ValuesOfOneToFourBytesGoToTheirAddresses)
{
    struct Case {
        uint32_t value, address, size;
        Bytes stored;
    };
    // clang-format off
    const std::vector<Case> cases{
        {0x000000AB,    0, 1, {0xAB}},
        {0x0000BEEF,  100, 2, {0xBE, 0xEF}},
        // Bytes beyond the size are not stored.
        {0xFF123456,  200, 3, {0x12, 0x34, 0x56}},
        {0x12345678, 2044, 4, {0x12, 0x34, 0x56, 0x78}},
    };
    // clang-format on
    Words values, addresses, sizes;
    // The device takes three parallel lists, so entry i of each must come from the same case. All
    // four values then go through one write and one read, which also shows that the entries do not
    // disturb each other.
    for (const Case& c : cases) {
        values.push_back(c.value);
        addresses.push_back(c.address);
        sizes.push_back(c.size);
    }
    ASSERT_EQ(write(values, addresses, sizes), Success);
    Words back;
    ASSERT_EQ(read(back, addresses, sizes), Success);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        for (std::size_t j = 0; j < cases[i].stored.size(); ++j) {
            EXPECT_EQ(chip->spiEepromByte(cases[i].address + static_cast<uint32_t>(j)),
                cases[i].stored[j]);
        }
        // The mask keeps the low bytes that were stored. For size 3 the shift is 8 and the mask
        // 0x00FFFFFF, so 0xFF123456 reads back as 0x123456; for size 4 the shift is 0 and the
        // whole value stays. A size of 0 would shift by 32 bits, which C++ does not define, so the
        // cases start at 1.
        EXPECT_EQ(back[i], cases[i].value & (0xFFFFFFFFu >> (8 * (4 - cases[i].size))));
    }
}

TEST_F(TravikFtdiDeviceEeprom, TheBusSeesTheCommandsOfAWriteAndARead)
{
    // Starts the record afresh so that the indexes below count from the first transfer of this
    // write.
    chip->clearSpiEepromTransactions();
    ASSERT_EQ(write({0x0102}, {0x0305}, {2}), Success);
    ASSERT_EQ(chip->spiSetups().size(), 1u);
    const auto setup = chip->spiSetups()[0];
    EXPECT_EQ(setup.channel, 'A');
    EXPECT_EQ(setup.clockRate, 3000000u);
    EXPECT_EQ(setup.latencyTimer, 1);
    EXPECT_EQ(setup.configOptions, 0x28u);
    EXPECT_EQ(setup.pins, 0x2323u);

    // WREN alone; WRITE with its address and data in one chip-select period;
    // then status reads until the busy bit clears (three busy polls).
    auto t = chip->spiEepromTransactions();
    // One WREN, one WRITE and four status reads make six: the simulated memory answers busy three
    // times and idle once.
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[0].in, Bytes{0x06});
    EXPECT_TRUE(t[0].out.empty());
    // The address 0x0305 goes out high byte first, right after the command byte, and the value
    // 0x0102 follows in the same order.
    EXPECT_EQ(t[1].in, (Bytes{0x02, 0x03, 0x05, 0x01, 0x02}));
    for (std::size_t i = 2; i < 6; ++i) {
        EXPECT_EQ(t[i].in, Bytes{0x05});
        ASSERT_EQ(t[i].out.size(), 1u);
        // Bit 0 of the status is the busy flag. Transactions 2 to 4 must show it set and
        // transaction 5 clear, so polling goes on while the memory is busy and ends with the first
        // idle answer.
        EXPECT_EQ(t[i].out[0] & 0x01, i < 5 ? 1 : 0);
    }

    // The output-line writes are not part of this record: the check at the end still finds those
    // of the write.
    chip->clearSpiEepromTransactions();
    Words values;
    ASSERT_EQ(read(values, {0x0305}, {2}), Success);
    // READ, address and every byte under one chip select.
    t = chip->spiEepromTransactions();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].in, (Bytes{0x03, 0x03, 0x05}));
    EXPECT_EQ(t[0].out, (Bytes{0x01, 0x02}));

    // The output lines around each access: 0x00, then 0x09 before release.
    const auto gpio = chip->gpioWrites();
    // Two writes for each of the two accesses. Entries 0 and 1 belong to the write and are checked
    // in detail; the read added entries 2 and 3.
    ASSERT_EQ(gpio.size(), 4u);
    EXPECT_EQ(gpio[0].direction, 0x09);
    EXPECT_EQ(gpio[0].value, 0x00);
    EXPECT_EQ(gpio[1].value, 0x09);
}

TEST_F(TravikFtdiDeviceEeprom, TheLinkPausesForTheAccessThenAPingAndTheResetPulseFollow)
{
    // Data stream before the access.
    ASSERT_EQ(send(TravikOpSamplingRate, {0}), Success);
    // Data must really be arriving before the access, otherwise the test would not show that a
    // running stream survives the pause.
    ASSERT_TRUE(driveUntil([&] { return device->queuedMessages() > 0; }));
    const std::size_t opensBefore = chip->openCount();
    const std::size_t pingsBefore = amplifier->receivedFrames(TravikOpPing).size();
    const std::size_t imagesBefore = amplifier->receivedFrames(TravikOpSwitchWords).size();
    // Drops the waits of the connection and of the stream, so a 1 ms sleep found later belongs to
    // the read.
    clock->clearSleepLog();

    Words values;
    ASSERT_EQ(read(values, {0}, {1}), Success);
    expectLinkRestored();
    // The data channel closed and opened again, and the serial engine's
    // channel opened once.
    EXPECT_EQ(chip->openCount(), opensBefore + 2);

    EXPECT_EQ(amplifier->receivedFrames(TravikOpPing).size(), pingsBefore + 1);
    const auto images = amplifier->receivedFrames(TravikOpSwitchWords);
    ASSERT_EQ(images.size(), imagesBefore + 2);
    // The last two images form the pulse: bit 15 of payload word 1 is set in the first and cleared
    // in the second. The order matters, since the reverse would leave the bit set when the access
    // ends.
    EXPECT_EQ(images[images.size() - 2].payload[1] & 0x8000, 0x8000);
    EXPECT_EQ(images.back().payload[1] & 0x8000, 0);
    const auto sleeps = clock->sleepLog();
    EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), std::chrono::milliseconds(1)), sleeps.end());

    // The stream goes on.
    const uint32_t queued = device->queuedMessages();
    // The count must grow by at least three beyond what was already queued, so messages left from
    // before the pause cannot satisfy the check.
    EXPECT_TRUE(driveUntil([&] { return device->queuedMessages() > queued + 2; }));
}

// The checks cover the list lengths, the size range of 1 to 4 and the end of the 2048-byte memory.
// Two bytes at 2047 would need address 2048, one past the end. For 0xFFFFFFFF with size 4 a 32-bit
// sum wraps round to 3, so a bounds check must not rely on that sum alone.
TEST_F(TravikFtdiDeviceEeprom, BadRequestsAreRefusedBeforeAnyTransfer)
{
    struct Case {
        std::string name;
        bool isWrite;
        Words values, addresses, sizes;
        ErrorCodes_t expected;
    };
    // clang-format off
    const std::vector<Case> cases{
        {"a size of 0",                 false, {},     {0},    {0},    ErrorValueOutOfRange},
        {"a size of 5",                 true,  {1},    {0},    {5},    ErrorValueOutOfRange},
        {"more addresses than sizes",   false, {},     {0, 4}, {1},    ErrorValueOutOfRange},
        {"more values than addresses",  true,  {1, 2}, {0},    {1},    ErrorValueOutOfRange},
        {"a value past the last byte",  true,  {1},    {2047}, {2},    ErrorEepromInvalidAddress},
        {"an address past the memory",  false, {},     {2048}, {1},    ErrorEepromInvalidAddress},
        {"a huge address",              false, {},     {0xFFFFFFFF}, {4}, ErrorEepromInvalidAddress},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t opens = chip->openCount();
        // The case is const while a read fills its list of values, so it gets a copy.
        Words values = c.values;
        EXPECT_EQ(
            c.isWrite ? write(c.values, c.addresses, c.sizes) : read(values, c.addresses, c.sizes),
            c.expected);
        // An unchanged open count means the link was not even released, so a bad request does not
        // interrupt the data stream.
        EXPECT_EQ(chip->openCount(), opens);
        EXPECT_TRUE(chip->spiSetups().empty());
    }
    // A completed access is followed by a ping. None was added over all the cases, which confirms
    // that they were refused before the link was touched.
    EXPECT_EQ(amplifier->receivedFrames(TravikOpPing).size(), pingsAtStart);
}

TEST_F(TravikFtdiDeviceEeprom, TheSizeAndTheAccessNeedTheChannelData)
{
    // Neither of the two expected results is 7, so both the 2048 and the later 0 prove that the
    // call wrote its output, on failure as well.
    uint32_t size = 7;
    EXPECT_EQ(device->getEepromSize(size), Success);
    EXPECT_EQ(size, 2048u);
    device->destroyChannelData();
    EXPECT_EQ(device->getEepromSize(size), ErrorEepromNotConnected);
    EXPECT_EQ(size, 0u);
    Words values;
    EXPECT_EQ(read(values, {0}, {1}), ErrorEepromNotConnected);
    EXPECT_EQ(write({1}, {0}, {1}), ErrorEepromNotConnected);
    EXPECT_TRUE(chip->spiSetups().empty());
}

TEST_F(TravikFtdiDeviceEeprom, BeforeTheChannelDataThereIsNoEeprom)
{
    device->destroyChannelData();
    // This object is never connected and never creates channel data, so it has no accessor. The
    // size must still be set to 0 and not left at 7.
    auto fresh = std::make_unique<TestFtdiModel>(Serial);
    uint32_t size = 7;
    EXPECT_EQ(fresh->getEepromSize(size), ErrorEepromNotConnected);
    EXPECT_EQ(size, 0u);
}

// Each case arms one fault, runs one access and disarms it again on the same device, so a case
// also shows that the device came through the previous failure. Counts of 1 hit the first transfer
// of the access, and -1 keeps the fault on until it is reset.
TEST_F(TravikFtdiDeviceEeprom, FaultsOfTheAccessAreReportedAfterTheLinkIsBack)
{
    struct Case {
        std::string name;
        std::function<void()> fault;
        bool isWrite;
        ErrorCodes_t expected;
    };
    const std::vector<Case> cases{
        {"the channel cannot be set up", [&] { chip->setSpiInitFails(true); }, false,
            ErrorEepromConnectionFailed},
        {"the READ command fails", [&] { chip->failSpiTransfers(1); }, false,
            ErrorEepromWriteFailed},
        {"the READ command is cut short", [&] { chip->shortenSpiTransfers(1); }, false,
            ErrorEepromWriteFailed},
        {"the WREN fails", [&] { chip->failSpiTransfers(1); }, true, ErrorEepromWriteFailed},
        {"the memory stays busy", [&] { chip->setSpiEepromBusyPolls(-1); }, true,
            ErrorEepromWriteFailed},
        {"every transfer fails", [&] { chip->failSpiTransfers(-1); }, true, ErrorEepromWriteFailed},
        {"every status read comes back garbled",
            [&] {
                // An idle memory's status, inverted, reads busy.
                chip->setSpiEepromBusyPolls(0);
                chip->corruptSpiReads(-1);
            },
            true, ErrorEepromWriteFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.fault();
        const std::size_t pings = amplifier->receivedFrames(TravikOpPing).size();
        Words values;
        // Taken from the device clock, so the limit below measures the waits of the access and not
        // the speed of the test machine.
        const Clock::time_point start = clock->now();
        EXPECT_EQ(c.isWrite ? write({0x55}, {8}, {1}) : read(values, {8}, {1}), c.expected);
        // Bounded on the device clock: a write gives up after 100 ms.
        EXPECT_LT(clock->now() - start, std::chrono::seconds(2));
        // All the faults are cleared whichever one was armed, because one left over would decide
        // the result of the next case.
        chip->setSpiInitFails(false);
        chip->failSpiTransfers(0);
        chip->shortenSpiTransfers(0);
        chip->corruptSpiReads(0);
        chip->setSpiEepromBusyPolls(0);
        expectLinkRestored();
        // The ping that follows an access is sent after a failed one too. The fault is reported
        // once the link has been brought back into use.
        EXPECT_GT(amplifier->receivedFrames(TravikOpPing).size(), pings);
    }
}

TEST_F(TravikFtdiDeviceEeprom, AnAmplifierThatStopsAnsweringFailsItsPings)
{
    // Frames still reach the amplifier and are counted there, but their acknowledgements are
    // withheld from here on.
    amplifier->dropAcks(-1);
    Words values;
    EXPECT_EQ(read(values, {0}, {1}), ErrorDevicePingFailed);
    // The repeated pings add 6 times 5, that is 30 frames, to those of SetUp before the access
    // gives up.
    EXPECT_EQ(amplifier->receivedFrames(TravikOpPing).size(), pingsAtStart + 6u * 5u);
    // The failed pings do not close the link: the data channel stays open although the read
    // returned an error.
    expectLinkRestored();
}

// ---- the accessor itself -----------------------------------------------------------

class SpiEepromAccessor : public FtdiLinkFixture {
protected:
    // Runs work that waits on the clock, such as a write polling the memory. No device is
    // connected in this fixture, so there are no device threads to account for as in access above.
    ErrorCodes_t onClock(const std::function<ErrorCodes_t()>& work)
    {
        ErrorCodes_t result = ErrorUnknown;
        clock->runDriven([&] { result = work(); });
        return result;
    }

    void SetUp() override
    {
        FtdiLinkFixture::SetUp();
        // The index is looked up with the channel letter, because the driver lists each channel
        // separately and a serial without its letter is not found. The accessor is built but not
        // opened; the tests do that themselves.
        accessor = std::make_unique<SpiEeprom>(
            TravikFtdiDevice::getDeviceIndex(std::string(Serial) + "A"));
    }

    std::unique_ptr<SpiEeprom> accessor;
};

TEST_F(SpiEepromAccessor, WritesUpToTheLastByteAndRefusesOneMoreBeforeSending)
{
    SpiEeprom& eeprom = *accessor;
    ASSERT_EQ(eeprom.openConnection(), Success);
    EXPECT_EQ(eeprom.openConnection(), ErrorEepromAlreadyConnected);
    const Bytes eight{1, 2, 3, 4, 5, 6, 7, 8};
    // Eight bytes from 2040 end exactly at 2047, the last address of the memory. The call runs on
    // the clock because it waits for the memory to become idle.
    EXPECT_EQ(onClock([&] { return eeprom.writeBytes(eight.data(), 2040, 8); }), Success);
    EXPECT_EQ(chip->spiEepromByte(2047), 8);
    chip->clearSpiEepromTransactions();
    const Bytes nine{1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Nine bytes from 2040 would end at 2048. The range is checked for the whole block first, so
    // not even the eight bytes that fit are sent, and no clock is needed.
    EXPECT_EQ(eeprom.writeBytes(nine.data(), 2040, 9), ErrorEepromInvalidAddress);
    EXPECT_TRUE(chip->spiEepromTransactions().empty());

    // A read that runs past the end keeps what it read and releases the
    // chip select.
    Bytes back(4, 0);
    // Unlike a write, a read is checked as it goes: 2046 and 2047 deliver the 7 and 8 written
    // above, then it stops with an error and the last two bytes of the buffer stay 0.
    EXPECT_EQ(eeprom.readBytes(back.data(), 2046, 4), ErrorEepromInvalidAddress);
    EXPECT_EQ(back, (Bytes{7, 8, 0, 0}));
    EXPECT_FALSE(chip->spiEepromSelected());
    EXPECT_EQ(eeprom.readBytes(back.data(), 0, 0), Success);

    EXPECT_EQ(eeprom.closeConnection(), Success);
    EXPECT_EQ(eeprom.closeConnection(), ErrorEepromNotConnected);
    EXPECT_EQ(eeprom.readBytes(back.data(), 0, 1), ErrorEepromNotConnected);
    EXPECT_EQ(MPSSE_LibraryUsers(), 0);
}

TEST_F(SpiEepromAccessor, AFailedOpenLeavesNothingOpen)
{
    SpiEeprom& eeprom = *accessor;
    // The output lines are refused during the open, so the open has to undo its earlier steps: the
    // channel must be closed and the library given back.
    chip->setGpioFails(true);
    EXPECT_EQ(eeprom.openConnection(), ErrorEepromConnectionFailed);
    EXPECT_FALSE(chip->isChannelOpen('A'));
    EXPECT_EQ(MPSSE_LibraryUsers(), 0);
    chip->setGpioFails(false);
    // The same object can be opened after a failed attempt, so the failure did not leave it marked
    // as connected.
    EXPECT_EQ(eeprom.openConnection(), Success);

    // An index of -1 is what the lookup returns for a channel that is not listed.
    SpiEeprom absent(-1);
    EXPECT_EQ(absent.openConnection(), ErrorEepromConnectionFailed);
    // The one remaining user is the accessor opened above. The failed one gave back its own use
    // without taking away that of the other.
    EXPECT_EQ(MPSSE_LibraryUsers(), 1);
    EXPECT_EQ(eeprom.closeConnection(), Success);
    EXPECT_EQ(MPSSE_LibraryUsers(), 0);
}

// ---- FPGA boot ---------------------------------------------------------------------

class TravikFtdiDeviceBoot : public FtdiLinkFixture {
protected:
    void SetUp() override
    {
        FtdiLinkFixture::SetUp();
        chip->setNeedsBoot(true);
        // Both settings must be in place before a test connects, because the boot is part of
        // connecting.
        device->spiBootMode = 1;
    }

    // Reports how long the connection took on the device clock, so a boot wait of 35 s can be
    // checked without really waiting.
    ErrorCodes_t connectOnClock(Clock::duration& took)
    {
        ErrorCodes_t result = ErrorUnknown;
        took = clock->runDriven([&] { result = connect(); });
        return result;
    }
};

TEST_F(TravikFtdiDeviceBoot, TheDataLinkOpensOnlyAfterTheBootPatternAndItsWait)
{
    Clock::duration took{};
    ASSERT_EQ(connectOnClock(took), Success);
    EXPECT_GE(took, std::chrono::seconds(35));
    EXPECT_TRUE(chip->booted());

    const auto setups = chip->spiSetups();
    ASSERT_EQ(setups.size(), 1u);
    EXPECT_EQ(setups[0].channel, 'A');
    EXPECT_EQ(setups[0].clockRate, 3000000u);
    EXPECT_EQ(setups[0].configOptions, 0x24u);
    EXPECT_EQ(setups[0].pins, 0x203u);
    const auto gpio = chip->gpioWrites();
    ASSERT_EQ(gpio.size(), 2u);
    EXPECT_EQ(gpio[0].direction, 0x3F);
    EXPECT_EQ(gpio[0].value, 0x01);
    EXPECT_EQ(gpio[1].direction, 0x3F);
    EXPECT_EQ(gpio[1].value, 0x08);
    // The total time alone would not show where the wait lies. This measures from the second
    // output write to the opening of the data channel, so the wait must come between them.
    EXPECT_GE(chip->lastOpenTime('B') - gpio[1].time, std::chrono::seconds(35));
    EXPECT_FALSE(chip->isChannelOpen('A'));
    EXPECT_EQ(MPSSE_LibraryUsers(), 0);

    // The booted board answers and streams.
    EXPECT_EQ(send(TravikOpSamplingRate, {0}), Success);
    EXPECT_TRUE(driveUntil([&] { return device->queuedMessages() > 0; }));
}

TEST_F(TravikFtdiDeviceBoot, ABoardReadyAtOnceIsNotWaitedForOnceItsPatternWasSent)
{
    // A simulated board set ready at once reports it only after the boot
    // pattern loaded its FPGA: the boot's wait then ends at once.
    chip->setReadyAtOnce(true);
    Clock::duration took{};
    ASSERT_EQ(connectOnClock(took), Success);
    // The boot wait would take 35 s, so staying below one second shows that it ended as soon as
    // the board reported ready.
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_TRUE(chip->booted());
    ASSERT_EQ(chip->gpioWrites().size(), 2u);
    EXPECT_FALSE(chip->isChannelOpen('A'));
    EXPECT_EQ(MPSSE_LibraryUsers(), 0);
    EXPECT_EQ(send(TravikOpSamplingRate, {0}), Success);
    EXPECT_TRUE(driveUntil([&] { return device->queuedMessages() > 0; }));
}

TEST_F(TravikFtdiDeviceBoot, ABoardLeftUnbootedStaysSilent)
{
    device->spiBootMode = 0;
    Clock::duration took{};
    // Connecting succeeds although the board is silent. The missing boot shows with the first
    // command that needs an answer, which fails below.
    ASSERT_EQ(connectOnClock(took), Success);
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_TRUE(chip->gpioWrites().empty());
    EXPECT_EQ(send(TravikOpSamplingRate, {0}), ErrorSendMessageFailed);
    EXPECT_EQ(device->queuedMessages(), 0u);
}

TEST_F(TravikFtdiDeviceBoot, AFailedBootOpensNoDataChannelAndLeavesNothingOpen)
{
    struct Case {
        std::string name;
        std::function<void()> fault;
    };
    // The faults strike at successive steps of the boot, from looking up the channel to writing
    // the output lines, and all are reported with the same error.
    const std::vector<Case> cases{
        {"the channel is not listed", [&] { device->spiChannel = 'C'; }},
        {"the channel does not open", [&] { chip->setOpenFails(true); }},
        {"the channel cannot be set up", [&] { chip->setSpiInitFails(true); }},
        {"the output lines refuse the pattern", [&] { chip->setGpioFails(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.fault();
        const std::size_t opens = chip->openCount();
        Clock::duration took{};
        EXPECT_EQ(connectOnClock(took), ErrorEepromConnectionFailed);
        EXPECT_LT(took, std::chrono::seconds(35));
        EXPECT_FALSE(chip->isChannelOpen('A'));
        EXPECT_FALSE(chip->isChannelOpen('B'));
        // At most one channel was opened, the one for the boot. A second open would mean that the
        // data channel was tried after the boot had failed.
        EXPECT_LE(chip->openCount(), opens + 1);
        EXPECT_EQ(MPSSE_LibraryUsers(), 0);
        EXPECT_FALSE(chip->booted());
        // The device and the chip are shared by all the cases, so the settings go back to working
        // values before the next one.
        device->spiChannel = 'A';
        chip->setOpenFails(false);
        chip->setSpiInitFails(false);
        chip->setGpioFails(false);
    }
}

} // namespace
} // namespace tavu_test
