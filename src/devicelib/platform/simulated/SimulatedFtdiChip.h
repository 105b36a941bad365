#ifndef TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDFTDICHIP_H
#define TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDFTDICHIP_H

#include "devicelib/core/Clock.h"
#include "devicelib/core/DeviceTypes.h"
#include "devicelib/platform/d2xx/D2xx.h"
#include "devicelib/platform/simulated/SimulatedDevice.h"
#include "devicelib/platform/simulated/SimulatedFtdiAmplifier.h"
#include "devicelib/platform/simulated/SimulatedSpiEeprom.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace sim {

// A simulated FTDI USB bridge chip of an FTDI amplifier, reached through the
// D2XX substitute.
//
// The chip's serial (its device id) has no channel letter; the chip has two
// channels, 'A' and 'B', listed and opened as serial + letter. Each channel
// opens once at a time. The chip's configuration EEPROM has EepromWords
// 16-bit words, blank (0xFFFF) except the amplifier's identity: word 116
// holds the device version in its high byte and the device subversion in its
// low byte, word 117 the firmware version.
//
// An amplifier (SimulatedFtdiAmplifier) may sit behind one of the channels,
// its data channel: the byte stream of that channel is the amplifier's. The
// other channel takes what is written and never has bytes to read.
//
// A channel can also run the chip's serial engine (the MPSSE substitute):
// an SPI set-up on an open session turns it into an SPI master until the
// session closes. The bus of the SPI channel ('A' unless set) holds the
// board's SPI EEPROM (SimulatedSpiEeprom); the upper output lines of any
// channel drive the board's FPGA boot pins. A board that needs a boot keeps
// its data channel silent (nothing to read, writes dropped) until the boot
// pattern was written to those lines: direction 0x3F with value 0x01, then
// direction 0x3F with value 0x08.
//
// Tests look at what the chip saw (open channels, opens, EEPROM reads,
// channel settings, SPI set-ups, bus transactions, output-line writes) and
// inject faults. Every member is safe from any thread.
class SimulatedFtdiChip : public SimulatedDevice {
public:
    static constexpr std::size_t EepromWords = 128;
    static constexpr uint32_t IdentityWordAddress = 116;
    static constexpr uint32_t FirmwareWordAddress = 117;
    static constexpr uint16_t BlankWord = 0xFFFF;
    static constexpr std::array<char, 2> ChannelLetters{{'A', 'B'}};

    // Simulated serial forms, for the registry and TAVU_SIMULATED_DEVICES:
    // "SIMFT_Tnnn" (nnn: an FTDI device type, 022-058) is a chip with the
    // identity of the first row of the FTDI identification table that gives
    // that type; "SIMFT_Rnn" (nn: a row number of that table, 01-62) is a
    // chip with the identity of that row; the two demonstration serials are
    // chips holding the demonstration identities.
    static std::string serialOfType(DeviceTypes_t type);
    static std::string serialOfRow(std::size_t row);
    // Whether the serial has one of these forms (it may still name nothing,
    // like "SIMFT_T058": type 58 has no identification row).
    static bool isSimulatedSerial(const std::string& serial);
    // The identity a simulated serial names, or false with the reason.
    static bool identityOfSerial(
        const std::string& serial, DeviceIdentity_t& identity, std::string* reason);
    // The chip a simulated serial names, or null with the reason.
    static std::shared_ptr<SimulatedFtdiChip> create(
        const std::string& serial, std::string* reason);

    // The two EEPROM words that hold an identity (116, 117).
    static std::array<uint16_t, 2> identityWords(const DeviceIdentity_t& identity);

    SimulatedFtdiChip(std::string serial, const DeviceIdentity_t& identity);
    ~SimulatedFtdiChip() override;

    // ---- The chip side of the D2XX calls, with its status values. A
    // successful open hands out a session number that the other calls name.
    // A session of a chip that was pulled out is dead: every call on it
    // answers FtIoError except close, which ends it.
    // The serials the chip lists, one per channel (none when not attached).
    std::vector<std::string> listedSerials() const;
    // True while listing fault injection is on.
    bool listingFails() const;
    FtStatus open(char channel, uint64_t& session);
    FtStatus close(uint64_t session);
    FtStatus readEepromWord(uint64_t session, uint32_t wordAddress, uint16_t& value);
    // The channel settings and the byte stream of a session's channel.
    FtStatus setLatencyTimer(uint64_t session, uint8_t milliseconds);
    FtStatus setTransferSizes(uint64_t session, uint32_t inBytes, uint32_t outBytes);
    FtStatus purge(uint64_t session, uint32_t mask);
    FtStatus queueStatus(uint64_t session, uint32_t& bytes);
    FtStatus read(uint64_t session, uint8_t* dst, uint32_t n, uint32_t& got);
    FtStatus write(uint64_t session, const uint8_t* src, uint32_t n, uint32_t& written);

    // ---- The serial engine of a session's channel (the MPSSE substitute).
    // spiInit sets the channel up as an SPI master; spiTransfer clocks n
    // bytes out or in, with the chip-select flags of Mpsse.h, and
    // needs a set-up channel (FtInvalidParameter otherwise); writeGpio
    // drives the upper output lines. A transfer clocks out the bytes of
    // out, or, with out null, clocks bytes in into in.
    FtStatus spiInit(uint64_t session, uint32_t clockRate, uint8_t latencyTimer,
        uint32_t configOptions, uint32_t pins);
    FtStatus spiTransfer(uint64_t session, const uint8_t* out, uint8_t* in, uint32_t n,
        uint32_t options, uint32_t& transferred);
    FtStatus writeGpio(uint64_t session, uint8_t direction, uint8_t value);

    // ---- The amplifier on the data channel (the letter its model names).
    void connectAmplifier(std::shared_ptr<SimulatedFtdiAmplifier> amplifier);
    std::shared_ptr<SimulatedFtdiAmplifier> amplifier() const;

    // ---- What the chip holds and saw.
    DeviceIdentity_t identity() const;
    void setIdentity(const DeviceIdentity_t& identity);
    uint16_t eepromWord(uint32_t wordAddress) const;
    void setEepromWord(uint32_t wordAddress, uint16_t value);
    bool isChannelOpen(char channel) const;
    // Successful opens and EEPROM word reads since construction.
    std::size_t openCount() const;
    std::size_t eepromReadCount() const;
    // The settings last made on a channel since it was opened (0 before).
    uint8_t latencyTimer(char channel) const;
    uint32_t inTransferSize(char channel) const;
    uint32_t outTransferSize(char channel) const;
    // Purge calls on a channel since construction.
    std::size_t purgeCount(char channel) const;
    // Clock time of the last successful open of a channel (the clock's
    // epoch before the first).
    Clock::time_point lastOpenTime(char channel) const;

    // ---- What the serial engine saw.
    struct SpiSetup {
        char channel = 0;
        uint32_t clockRate = 0;
        uint8_t latencyTimer = 0;
        uint32_t configOptions = 0;
        uint32_t pins = 0;
    };
    struct GpioWrite {
        Clock::time_point time;
        char channel = 0;
        uint8_t direction = 0;
        uint8_t value = 0;
    };
    std::vector<SpiSetup> spiSetups() const;
    std::vector<GpioWrite> gpioWrites() const;
    // The SPI EEPROM's transactions, contents and chip select.
    std::vector<SimulatedSpiEeprom::Transaction> spiEepromTransactions() const;
    void clearSpiEepromTransactions();
    uint8_t spiEepromByte(uint32_t address) const;
    void setSpiEepromByte(uint32_t address, uint8_t value);
    bool spiEepromSelected() const;
    // SPI transfers made while the amplifier's data channel was open.
    std::size_t spiTransfersWithDataChannelOpen() const;
    // The channel whose bus holds the SPI EEPROM ('A' by default).
    void setSpiChannel(char channel);
    // Whether the board's FPGA waits for the boot pattern, and whether it
    // was seen.
    void setNeedsBoot(bool needsBoot);
    bool booted() const;
    // A chip set ready at once has an amplifier that takes its resets and
    // commands without the settling its hardware needs, and says so through
    // reportsReady (attached, with an amplifier, booted where it needs a
    // boot): the device code may then skip those waits.
    void setReadyAtOnce(bool ready);
    bool reportsReady() const;

    // ---- Fault injection.
    // While this chip is attached, the driver cannot list any device.
    void setListingFails(bool fails);
    // Opening any channel fails (as when another program holds it).
    void setOpenFails(bool fails);
    // Closing fails; the channel stays open.
    void setCloseFails(bool fails);
    // Every EEPROM read fails.
    void setEepromReadFails(bool fails);
    // Reads of this one word fail (or read again, with fails false).
    void failEepromWord(uint32_t wordAddress, bool fails);
    // Setting the latency timer, the transfer sizes or purging fails.
    void setConfigurationFails(bool fails);
    // SPI set-ups fail.
    void setSpiInitFails(bool fails);
    // The next n SPI transfers (n < 0: every one) fail with FtIoError,
    // with nothing on the bus.
    void failSpiTransfers(int n);
    // The next n SPI transfers move one byte fewer than asked (a short
    // transfer; none of a one-byte transfer).
    void shortenSpiTransfers(int n);
    // The next n SPI reads (n < 0: every one) hand out every byte
    // inverted (bad data).
    void corruptSpiReads(int n);
    // A write of the SPI EEPROM stays busy for this many status polls
    // (negative: it never clears).
    void setSpiEepromBusyPolls(int polls);
    // Output-line writes fail.
    void setGpioFails(bool fails);

    void onAttached() override;
    void onDetached() override;

private:
    static int channelIndex(char channel);
    // Under the lock: a closing session leaves the serial engine.
    void endSpiSession(uint64_t session);
    // Under the lock: the channel index of a live session, or -1 with the
    // status to answer (FtIoError for a dead one, FtInvalidHandle else).
    int sessionChannel(uint64_t session, FtStatus& status) const;
    // The amplifier when the session's channel is its data channel; status
    // as above when the session is not usable.
    std::shared_ptr<SimulatedFtdiAmplifier> dataPort(uint64_t session, FtStatus& status) const;

    struct ChannelSettings {
        uint8_t latencyTimer = 0;
        uint32_t inTransferSize = 0;
        uint32_t outTransferSize = 0;
        std::size_t purges = 0;
    };

    mutable std::mutex mutex_;
    bool attached_ = true;
    std::vector<uint16_t> eeprom_;
    uint64_t nextSession_ = 1;
    std::array<uint64_t, 2> openSessions_{{0, 0}};
    std::set<uint64_t> deadSessions_;
    std::size_t opens_ = 0;
    std::size_t eepromReads_ = 0;

    bool listingFails_ = false;
    bool openFails_ = false;
    bool closeFails_ = false;
    bool eepromReadFails_ = false;
    std::set<uint32_t> failingWords_;
    bool configurationFails_ = false;
    std::array<ChannelSettings, 2> settings_{};
    std::array<Clock::time_point, 2> openTimes_{};
    std::shared_ptr<SimulatedFtdiAmplifier> amplifier_;

    // Serial engine: the sessions set up as SPI masters, the bus of the SPI
    // channel, the boot pins and their faults.
    std::array<uint64_t, 2> spiSessions_{{0, 0}};
    char spiChannel_ = 'A';
    SimulatedSpiEeprom spiEeprom_;
    std::vector<SpiSetup> spiSetups_;
    std::vector<GpioWrite> gpioWrites_;
    std::size_t spiWithDataOpen_ = 0;
    bool needsBoot_ = false;
    bool booted_ = false;
    bool readyAtOnce_ = false;
    bool spiInitFails_ = false;
    int spiTransferFailures_ = 0;
    int spiShortTransfers_ = 0;
    int spiCorruptReads_ = 0;
    bool gpioFails_ = false;
};

} // namespace sim

#endif
