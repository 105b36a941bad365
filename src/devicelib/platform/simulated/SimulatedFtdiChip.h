#ifndef TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDFTDICHIP_H
#define TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDFTDICHIP_H

#include "devicelib/core/DeviceTypes.h"
#include "devicelib/platform/d2xx/D2xx.h"
#include "devicelib/platform/simulated/SimulatedDevice.h"
#include "devicelib/platform/simulated/SimulatedFtdiAmplifier.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tavu {
namespace sim {

// A simulated FTDI USB bridge chip of an FTDI amplifier, reached through the
// D2XX substitute.
//
// The chip's serial (its device id) has no channel letter; the chip has two
// channels, 'A' and 'B', listed and opened as serial + letter. Each channel
// opens once at a time. The chip's configuration EEPROM has kEepromWords
// 16-bit words, blank (0xFFFF) except the amplifier's identity: word 116
// holds the device version in its high byte and the device subversion in its
// low byte, word 117 the firmware version.
//
// An amplifier (SimulatedFtdiAmplifier) may sit behind one of the channels,
// its data channel: the byte stream of that channel is the amplifier's. The
// other channel takes what is written and never has bytes to read.
//
// Tests look at what the chip saw (open channels, opens, EEPROM reads,
// channel settings) and inject faults. Every member is safe from any thread.
class SimulatedFtdiChip : public SimulatedDevice {
public:
    static constexpr std::size_t kEepromWords = 128;
    static constexpr uint32_t kIdentityWordAddress = 116;
    static constexpr uint32_t kFirmwareWordAddress = 117;
    static constexpr uint16_t kBlankWord = 0xFFFF;
    static constexpr std::array<char, 2> kChannelLetters{{'A', 'B'}};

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

    void onAttached() override;
    void onDetached() override;

private:
    static int channelIndex(char channel);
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
    std::shared_ptr<SimulatedFtdiAmplifier> amplifier_;
};

} // namespace sim
} // namespace tavu

#endif
