/*
 * Models a two-channel USB bridge chip in memory: a textual serial is resolved to an identity, the
 * identity is packed into the chip's EEPROM words, and an amplifier simulation is attached when
 * the catalogue has one for the model. A caller first opens a channel to get a session number, and
 * the later stream, EEPROM, SPI and output-line calls are checked against that number before they
 * do anything. One mutex guards the chip's state, but the amplifier's stream calls run after it
 * has been released. Injected faults and recorded activity share that state, so a test can steer
 * and inspect the chip while device code uses it.
 */
#include "devicelib/platform/simulated/SimulatedFtdiChip.h"

#include "devicelib/platform/simulated/SimulatedFtdiAmplifierCatalogue.h"

#include <cctype>
#include <cstdio>
#include <functional>
#include <utility>

namespace sim {

namespace {

const char FtdiPrefix[] = "SIMFT_";
const char TypePrefix[] = "SIMFT_T";
const char RowPrefix[] = "SIMFT_R";
constexpr std::size_t TypeDigits = 3;
constexpr std::size_t RowDigits = 2;
// These bounds let identityOfSerial give a type outside the FTDI range a different reason from a
// type inside it that lacks a table row.
constexpr int FirstFtdiType = TypeMirelZQ1D_V04;
constexpr int LastFtdiType = TypeMirelWenz;

// With a start position of 0, rfind can match only at the beginning, so the rest of the text is
// not searched. An equal text counts as starting with the prefix.
bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// The number written with exactly `digits` decimal digits after the prefix,
// or -1.
int numberAfter(const std::string& serial, const char* prefix, std::size_t digits)
{
    const std::size_t start = std::char_traits<char>::length(prefix);
    // The exact length makes leading zeros compulsory: "SIMFT_T022" has 7 + 3 characters and
    // parses, while "SIMFT_T22" gives -1. Since -1 means a wrong form, 0 remains a parsed number
    // and callers must do their own range check.
    if (!startsWith(serial, prefix) || serial.size() != start + digits) {
        return -1;
    }
    int value = 0;
    for (std::size_t i = start; i < serial.size(); ++i) {
        // The cast matters because isdigit is undefined for negative values, which a plain char
        // can hold for non-ASCII bytes.
        if (!std::isdigit(static_cast<unsigned char>(serial[i]))) {
            return -1;
        }
        // For "022" the value goes 0, 2, 22. At most three digits reach this point with the widths
        // used here, so int cannot overflow.
        value = value * 10 + (serial[i] - '0');
    }
    return value;
}

// Lets callers pass null when they don't want an explanation; the text is then dropped.
void setReason(std::string* reason, std::string text)
{
    if (reason != nullptr) {
        *reason = std::move(text);
    }
}

} // namespace

// Builds the form that numberAfter reads back: type 22 becomes "SIMFT_T022". The remainder keeps
// the number within three digits, so it fits both the buffer and the fixed width that the parser
// requires.
std::string SimulatedFtdiChip::serialOfType(DeviceTypes_t type)
{
    char digits[8];
    std::snprintf(digits, sizeof(digits), "%03d", static_cast<int>(type) % 1000);
    return std::string(TypePrefix) + digits;
}

// Row numbers count from 1, as identityOfSerial expects, so row 7 becomes "SIMFT_R07". The
// remainder holds the text to two digits, which means that 107 would give the same serial as 7.
std::string SimulatedFtdiChip::serialOfRow(std::size_t row)
{
    char digits[8];
    std::snprintf(digits, sizeof(digits), "%02u", static_cast<unsigned>(row % 100));
    return std::string(RowPrefix) + digits;
}

// The prefix alone is enough here, so even a malformed "SIMFT_X" is accepted and it is left to
// identityOfSerial to refuse it with a reason. The identity filled by the demonstration lookup is
// discarded.
bool SimulatedFtdiChip::isSimulatedSerial(const std::string& serial)
{
    DeviceIdentity_t demo;
    return startsWith(serial, FtdiPrefix) || findFtdiDemoIdentity(serial, demo);
}

// Tries the demonstration serials, then the type form, then the row form. Once a number parses in
// one form, that branch decides the result, so the reason describes the actual problem and not
// merely an unknown serial. The reason is written only on failure; a successful call leaves the
// caller's old text in place.
bool SimulatedFtdiChip::identityOfSerial(
    const std::string& serial, DeviceIdentity_t& identity, std::string* reason)
{
    if (findFtdiDemoIdentity(serial, identity)) {
        return true;
    }
    const std::vector<DeviceIdentityRow_t>& table = ftdiDeviceIdTable();
    const int type = numberAfter(serial, TypePrefix, TypeDigits);
    if (type >= 0) {
        if (type < FirstFtdiType || type > LastFtdiType) {
            setReason(reason, "device type " + std::to_string(type) + " is not an FTDI amplifier");
            return false;
        }
        // Several rows may share a type and the first one wins, so the order of the table decides
        // which versions a type serial gets.
        for (const DeviceIdentityRow_t& row : table) {
            if (row.type == type) {
                identity = DeviceIdentity_t{row.deviceVersion, row.deviceSubversion, row.fwVersion};
                return true;
            }
        }
        setReason(reason, "device type " + std::to_string(type) + " has no identification row");
        return false;
    }
    const int row = numberAfter(serial, RowPrefix, RowDigits);
    if (row >= 0) {
        // Rows are numbered from 1 and the vector from 0: row 1 reads table[0], and a row equal to
        // the table size reads the last entry. "SIMFT_R00" parses as 0 and must be stopped here,
        // before the subtraction below would wrap around.
        if (row < 1 || static_cast<std::size_t>(row) > table.size()) {
            setReason(reason, "the identification table has no row " + std::to_string(row));
            return false;
        }
        const DeviceIdentityRow_t& r = table[static_cast<std::size_t>(row) - 1];
        identity = DeviceIdentity_t{r.deviceVersion, r.deviceSubversion, r.fwVersion};
        return true;
    }
    setReason(reason, "not a simulated FTDI serial");
    return false;
}

// Returns null, with the reason from identityOfSerial, when the serial names no identity. A valid
// identity without a simulated model still gives a chip, but one whose amplifier() is null.
std::shared_ptr<SimulatedFtdiChip> SimulatedFtdiChip::create(
    const std::string& serial, std::string* reason)
{
    DeviceIdentity_t identity;
    if (!identityOfSerial(serial, identity, reason)) {
        return nullptr;
    }
    auto chip = std::make_shared<SimulatedFtdiChip>(serial, identity);
    // The amplifier of the identity's model sits behind the chip, when that
    // model has a simulation; the others are listed and identified only.
    DeviceTypes_t type{};
    SimulatedFtdiAmplifierModel model;
    // The order of the two lookups matters: the catalogue is searched with the type that the first
    // one has just found.
    if (findFtdiDeviceType(identity, type) && SimulatedFtdiAmplifierCatalogue::find(type, model)) {
        chip->setSpiChannel(model.spiChannel);
        chip->setNeedsBoot(model.needsBoot);
        // Hashing the serial gives the amplifier a number that is the same each time this serial
        // is created within one run of the program.
        chip->connectAmplifier(
            std::make_shared<SimulatedFtdiAmplifier>(model, std::hash<std::string>()(serial)));
    }
    return chip;
}

// Packs version 3, subversion 2 as 0x0302 in the first word and puts the firmware version in the
// second. The masks stop an oversized subversion from spilling into the version byte; higher bits
// are lost. identity() does the reverse.
std::array<uint16_t, 2> SimulatedFtdiChip::identityWords(const DeviceIdentity_t& identity)
{
    return {{static_cast<uint16_t>(
                 ((identity.deviceVersion & 0xFF) << 8) | (identity.deviceSubversion & 0xFF)),
        static_cast<uint16_t>(identity.fwVersion & 0xFFFF)}};
}

// The whole EEPROM is filled with blank words first, then the two identity words are overwritten.
// No lock is needed because no other thread can know the object yet.
SimulatedFtdiChip::SimulatedFtdiChip(std::string serial, const DeviceIdentity_t& identity)
    : SimulatedDevice(std::move(serial), SimulatedBackEnd::Ftdi)
    , eeprom_(EepromWords, BlankWord)
{
    const std::array<uint16_t, 2> words = identityWords(identity);
    eeprom_[IdentityWordAddress] = words[0];
    eeprom_[FirmwareWordAddress] = words[1];
}

SimulatedFtdiChip::~SimulatedFtdiChip() = default;

// The position of a letter in ChannelLetters is also its index in the session, settings, open-time
// and SPI arrays, so their order must stay the same. Letters are case-sensitive. Callers must test
// for -1 before casting to std::size_t, or the index becomes huge.
int SimulatedFtdiChip::channelIndex(char channel)
{
    for (std::size_t i = 0; i < ChannelLetters.size(); ++i) {
        if (ChannelLetters[i] == channel) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// ---- chip side of the D2XX calls -------------------------------------------

std::vector<std::string> SimulatedFtdiChip::listedSerials() const
{
    std::vector<std::string> serials;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (attached_) {
        // A chip with serial "SIMFT_T022" is listed as "SIMFT_T022A" and "SIMFT_T022B", whether or
        // not the channels are already open.
        for (char letter : ChannelLetters) {
            serials.push_back(serial() + letter);
        }
    }
    return serials;
}

bool SimulatedFtdiChip::listingFails() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return listingFails_;
}

FtStatus SimulatedFtdiChip::open(char channel, uint64_t& session)
{
    // Read before the lock: the clock has a lock of its own.
    const Clock::time_point now = deviceClock().now();
    const std::lock_guard<std::mutex> lock(mutex_);
    // Zero stands for no session, both in the caller's variable after a failed open and in
    // openSessions_ for a free channel.
    session = 0;
    const int index = channelIndex(channel);
    if (!attached_ || index < 0) {
        return FtDeviceNotFound;
    }
    if (openFails_ || openSessions_[static_cast<std::size_t>(index)] != 0) {
        return FtDeviceNotOpened;
    }
    // Numbers only count up and are not handed out again after a close, so an old session number
    // cannot match a channel that was reopened later.
    session = nextSession_++;
    openSessions_[static_cast<std::size_t>(index)] = session;
    // The fields are reset one by one because the purge count in the same struct must survive a
    // reopen.
    settings_[static_cast<std::size_t>(index)].latencyTimer = 0;
    settings_[static_cast<std::size_t>(index)].inTransferSize = 0;
    settings_[static_cast<std::size_t>(index)].outTransferSize = 0;
    openTimes_[static_cast<std::size_t>(index)] = now;
    ++opens_;
    return FtOk;
}

// Dead sessions are handled first, so they can be closed even while close faults are on. Erasing
// the number means that a second close of it answers FtInvalidHandle.
FtStatus SimulatedFtdiChip::close(uint64_t session)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (deadSessions_.erase(session) > 0) {
        return FtOk;
    }
    for (uint64_t& open : openSessions_) {
        // Free channels hold 0, so without the zero test closing session 0 would match a free
        // channel and report success.
        if (session != 0 && open == session) {
            // A failed close changes nothing: the session stays usable and any SPI set-up on it
            // remains.
            if (closeFails_) {
                return FtIoError;
            }
            endSpiSession(session);
            open = 0;
            return FtOk;
        }
    }
    return FtInvalidHandle;
}

// Any live session may read, whichever channel it belongs to. The session is checked first, then
// the address, then the injected faults. On failure value is left untouched and the read is not
// counted.
FtStatus SimulatedFtdiChip::readEepromWord(uint64_t session, uint32_t wordAddress, uint16_t& value)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (deadSessions_.count(session) > 0) {
        return FtIoError;
    }
    if (session == 0 || (openSessions_[0] != session && openSessions_[1] != session)) {
        return FtInvalidHandle;
    }
    if (wordAddress >= eeprom_.size()) {
        return FtInvalidParameter;
    }
    if (eepromReadFails_ || failingWords_.count(wordAddress) > 0) {
        return FtEepromReadFailed;
    }
    value = eeprom_[wordAddress];
    ++eepromReads_;
    return FtOk;
}

// Takes no lock itself, since its callers already hold mutex_ and a std::mutex must not be locked
// twice by one thread.
int SimulatedFtdiChip::sessionChannel(uint64_t session, FtStatus& status) const
{
    if (deadSessions_.count(session) > 0) {
        status = FtIoError;
        return -1;
    }
    for (std::size_t i = 0; i < openSessions_.size(); ++i) {
        if (session != 0 && openSessions_[i] == session) {
            status = FtOk;
            return static_cast<int>(i);
        }
    }
    status = FtInvalidHandle;
    return -1;
}

// A null result has two meanings, told apart by status: an error means an unusable session, while
// FtOk means a usable channel with no amplifier stream on it. The returned shared pointer keeps
// the amplifier alive after the lock is released, even if connectAmplifier replaces it meanwhile.
std::shared_ptr<SimulatedFtdiAmplifier> SimulatedFtdiChip::dataPort(
    uint64_t session, FtStatus& status) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const int index = sessionChannel(session, status);
    if (index < 0 || !amplifier_ || channelIndex(amplifier_->model().dataChannel) != index) {
        return nullptr;
    }
    // An FPGA that has not booted leaves its data channel silent.
    return needsBoot_ && !booted_ ? nullptr : amplifier_;
}

// A zero timer is refused with FtInvalidParameter even while configuration faults are on, because
// arguments are checked before faults. The stored value changes only on success.
FtStatus SimulatedFtdiChip::setLatencyTimer(uint64_t session, uint8_t milliseconds)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    FtStatus status = FtOk;
    const int index = sessionChannel(session, status);
    if (index < 0) {
        return status;
    }
    if (milliseconds == 0) {
        return FtInvalidParameter;
    }
    if (configurationFails_) {
        return FtIoError;
    }
    settings_[static_cast<std::size_t>(index)].latencyTimer = milliseconds;
    return FtOk;
}

FtStatus SimulatedFtdiChip::setTransferSizes(uint64_t session, uint32_t inBytes, uint32_t outBytes)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    FtStatus status = FtOk;
    const int index = sessionChannel(session, status);
    if (index < 0) {
        return status;
    }
    const auto valid
        = [](uint32_t bytes) { return bytes >= 64 && bytes <= 65536 && bytes % 64 == 0; };
    // Both sizes are checked before either is stored, so a refused call leaves the old pair
    // intact. 4096 passes; 100 fails because it is not a multiple of 64, and 0 is below the
    // minimum.
    if (!valid(inBytes) || !valid(outBytes)) {
        return FtInvalidParameter;
    }
    if (configurationFails_) {
        return FtIoError;
    }
    settings_[static_cast<std::size_t>(index)].inTransferSize = inBytes;
    settings_[static_cast<std::size_t>(index)].outTransferSize = outBytes;
    return FtOk;
}

FtStatus SimulatedFtdiChip::purge(uint64_t session, uint32_t mask)
{
    std::shared_ptr<SimulatedFtdiAmplifier> port;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        FtStatus status = FtOk;
        const int index = sessionChannel(session, status);
        if (index < 0) {
            return status;
        }
        // Bits outside the two purge flags are refused, but a mask of 0 is accepted and counted as
        // a purge.
        if ((mask & ~(FtPurgeRx | FtPurgeTx)) != 0) {
            return FtInvalidParameter;
        }
        if (configurationFails_) {
            return FtIoError;
        }
        ++settings_[static_cast<std::size_t>(index)].purges;
        // The match is made here and not through dataPort, so a purge reaches the amplifier even
        // when its board has not booted.
        if (amplifier_ && channelIndex(amplifier_->model().dataChannel) == index) {
            port = amplifier_;
        }
    }
    if (port) {
        port->purge(mask);
    }
    return FtOk;
}

// Zeroing the count first gives the right answer for a channel without a stream: FtOk with no
// bytes waiting. read() follows the same pattern.
FtStatus SimulatedFtdiChip::queueStatus(uint64_t session, uint32_t& bytes)
{
    bytes = 0;
    FtStatus status = FtOk;
    const std::shared_ptr<SimulatedFtdiAmplifier> port = dataPort(session, status);
    return port ? port->queueStatus(bytes) : status;
}

FtStatus SimulatedFtdiChip::read(uint64_t session, uint8_t* dst, uint32_t n, uint32_t& got)
{
    got = 0;
    FtStatus status = FtOk;
    const std::shared_ptr<SimulatedFtdiAmplifier> port = dataPort(session, status);
    return port ? port->read(dst, n, got) : status;
}

// An unbooted data channel also arrives here without a port, so its bytes are reported as written
// although they go nowhere.
FtStatus SimulatedFtdiChip::write(
    uint64_t session, const uint8_t* src, uint32_t n, uint32_t& written)
{
    written = 0;
    FtStatus status = FtOk;
    const std::shared_ptr<SimulatedFtdiAmplifier> port = dataPort(session, status);
    if (port) {
        return port->write(src, n, written);
    }
    if (status == FtOk) {
        // A channel without an amplifier takes everything.
        written = n;
    }
    return status;
}

void SimulatedFtdiChip::connectAmplifier(std::shared_ptr<SimulatedFtdiAmplifier> amplifier)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    amplifier_ = std::move(amplifier);
}

std::shared_ptr<SimulatedFtdiAmplifier> SimulatedFtdiChip::amplifier() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return amplifier_;
}

// ---- state -----------------------------------------------------------------

DeviceIdentity_t SimulatedFtdiChip::identity() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Takes the words apart again: 0x0302 gives version 3 and subversion 2. It reads the current
    // EEPROM, so changes made through setEepromWord show up here.
    return DeviceIdentity_t{eeprom_[IdentityWordAddress] >> 8, eeprom_[IdentityWordAddress] & 0xFF,
        eeprom_[FirmwareWordAddress]};
}

// Both words change under one lock, so identity() cannot return half of the old identity. A caller
// using readEepromWord takes one word per call and can still see the change fall between two
// reads.
void SimulatedFtdiChip::setIdentity(const DeviceIdentity_t& identity)
{
    const std::array<uint16_t, 2> words = identityWords(identity);
    const std::lock_guard<std::mutex> lock(mutex_);
    eeprom_[IdentityWordAddress] = words[0];
    eeprom_[FirmwareWordAddress] = words[1];
}

// Looks at the memory directly: injected read faults do not apply and the read count does not
// move. An address past the end reads as blank.
uint16_t SimulatedFtdiChip::eepromWord(uint32_t wordAddress) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return wordAddress < eeprom_.size() ? eeprom_[wordAddress] : BlankWord;
}

void SimulatedFtdiChip::setEepromWord(uint32_t wordAddress, uint16_t value)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (wordAddress < eeprom_.size()) {
        eeprom_[wordAddress] = value;
    }
}

bool SimulatedFtdiChip::isChannelOpen(char channel) const
{
    const int index = channelIndex(channel);
    const std::lock_guard<std::mutex> lock(mutex_);
    return index >= 0 && openSessions_[static_cast<std::size_t>(index)] != 0;
}

std::size_t SimulatedFtdiChip::openCount() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return opens_;
}

std::size_t SimulatedFtdiChip::eepromReadCount() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return eepromReads_;
}

// An unknown letter gives 0. The last setting stays visible after a close, because it is the next
// open that clears it.
uint8_t SimulatedFtdiChip::latencyTimer(char channel) const
{
    const int index = channelIndex(channel);
    const std::lock_guard<std::mutex> lock(mutex_);
    return index >= 0 ? settings_[static_cast<std::size_t>(index)].latencyTimer : 0;
}

uint32_t SimulatedFtdiChip::inTransferSize(char channel) const
{
    const int index = channelIndex(channel);
    const std::lock_guard<std::mutex> lock(mutex_);
    return index >= 0 ? settings_[static_cast<std::size_t>(index)].inTransferSize : 0;
}

uint32_t SimulatedFtdiChip::outTransferSize(char channel) const
{
    const int index = channelIndex(channel);
    const std::lock_guard<std::mutex> lock(mutex_);
    return index >= 0 ? settings_[static_cast<std::size_t>(index)].outTransferSize : 0;
}

std::size_t SimulatedFtdiChip::purgeCount(char channel) const
{
    const int index = channelIndex(channel);
    const std::lock_guard<std::mutex> lock(mutex_);
    return index >= 0 ? settings_[static_cast<std::size_t>(index)].purges : 0;
}

// ---- serial engine ----------------------------------------------------------

void SimulatedFtdiChip::endSpiSession(uint64_t session)
{
    for (std::size_t i = 0; i < spiSessions_.size(); ++i) {
        // A session that was never set up for SPI matches nothing, so close and onDetached can
        // call this for any session.
        if (session != 0 && spiSessions_[i] == session) {
            spiSessions_[i] = 0;
            if (ChannelLetters[i] == spiChannel_) {
                // Releasing the channel releases the chip select.
                spiEeprom_.deselect();
            }
        }
    }
}

FtStatus SimulatedFtdiChip::spiInit(uint64_t session, uint32_t clockRate, uint8_t latencyTimer,
    uint32_t configOptions, uint32_t pins)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    FtStatus status = FtOk;
    const int index = sessionChannel(session, status);
    if (index < 0) {
        return status;
    }
    // SPI modes 0-3 and chip-select lines 3-7 of the lower byte.
    const uint32_t knownOptions = 0x3F;
    if (clockRate == 0 || latencyTimer == 0 || (configOptions & ~knownOptions) != 0
        || ((configOptions >> 2) & 0x7) > 4) {
        return FtInvalidParameter;
    }
    if (spiInitFails_) {
        return FtIoError;
    }
    // Reached only after every check, so a failed set-up keeps an earlier one in force. Repeating
    // a set-up on the same session is allowed and adds another record.
    spiSessions_[static_cast<std::size_t>(index)] = session;
    spiSetups_.push_back(SpiSetup{ChannelLetters[static_cast<std::size_t>(index)], clockRate,
        latencyTimer, configOptions, pins});
    return FtOk;
}

FtStatus SimulatedFtdiChip::spiTransfer(uint64_t session, const uint8_t* out, uint8_t* in,
    uint32_t n, uint32_t options, uint32_t& transferred)
{
    transferred = 0;
    const std::lock_guard<std::mutex> lock(mutex_);
    FtStatus status = FtOk;
    const int index = sessionChannel(session, status);
    if (index < 0) {
        return status;
    }
    const bool toBus = out != nullptr;
    // An open session is not enough: spiInit must have succeeded on it. Two null buffers are
    // accepted only for a transfer of zero bytes.
    if (spiSessions_[static_cast<std::size_t>(index)] != session
        || (!toBus && in == nullptr && n > 0)) {
        return FtInvalidParameter;
    }
    // A positive count runs down and a negative one stays for good: with 2, two transfers fail and
    // the third goes through. Returning here leaves the chip select and the other fault counters
    // as they were.
    if (spiTransferFailures_ != 0) {
        if (spiTransferFailures_ > 0) {
            --spiTransferFailures_;
        }
        return FtIoError;
    }
    if (amplifier_) {
        const int dataIndex = channelIndex(amplifier_->model().dataChannel);
        if (dataIndex >= 0 && openSessions_[static_cast<std::size_t>(dataIndex)] != 0) {
            ++spiWithDataOpen_;
        }
    }
    uint32_t count = n;
    // A 5-byte transfer moves 4 bytes and a 1-byte transfer moves none. The call still answers
    // FtOk, so the caller can notice only by comparing transferred with n.
    if (spiShortTransfers_ > 0 && n > 0) {
        --spiShortTransfers_;
        count = n - 1;
    }
    bool corrupt = false;
    // Writes do not use up this counter, so a command sent before a read leaves the corruption for
    // the read itself.
    if (!toBus && spiCorruptReads_ != 0) {
        if (spiCorruptReads_ > 0) {
            --spiCorruptReads_;
        }
        corrupt = true;
    }
    // Only the SPI channel's bus has the memory on it; another bus takes
    // every byte and answers 0xFF.
    const bool memoryBus = ChannelLetters[static_cast<std::size_t>(index)] == spiChannel_;
    // Option 0x02 selects before the first byte and 0x04 deselects after the last. A command and
    // its reply can therefore be separate transfers: select on the first, release on the second,
    // with the memory staying selected in between.
    if (memoryBus && (options & 0x02) != 0) {
        spiEeprom_.select();
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (toBus) {
            if (memoryBus) {
                spiEeprom_.clockIn(out[i]);
            }
        } else {
            const uint8_t byte = memoryBus ? spiEeprom_.clockOut() : 0xFF;
            // Inverting turns 0x5A into 0xA5, so a corrupted byte differs from the real one in
            // every bit.
            in[i] = corrupt ? static_cast<uint8_t>(~byte) : byte;
        }
    }
    if (memoryBus && (options & 0x04) != 0) {
        spiEeprom_.deselect();
    }
    transferred = count;
    return FtOk;
}

FtStatus SimulatedFtdiChip::writeGpio(uint64_t session, uint8_t direction, uint8_t value)
{
    const Clock::time_point now = deviceClock().now();
    const std::lock_guard<std::mutex> lock(mutex_);
    FtStatus status = FtOk;
    const int index = sessionChannel(session, status);
    if (index < 0) {
        return status;
    }
    if (spiSessions_[static_cast<std::size_t>(index)] != session) {
        return FtInvalidParameter;
    }
    if (gpioFails_) {
        return FtIoError;
    }
    // The boot pattern: 0x01, then 0x08, on the six lower lines of the
    // upper byte driven as outputs.
    const bool bootStart = !gpioWrites_.empty() && gpioWrites_.back().direction == 0x3F
        && gpioWrites_.back().value == 0x01;
    // Only the write recorded just before this one counts, on either channel, so another
    // successful write between 0x01 and 0x08 breaks the pattern. A failed write is not recorded
    // and does not break it. Once set, booted_ stays true until setNeedsBoot is called.
    if (bootStart && direction == 0x3F && value == 0x08) {
        booted_ = true;
    }
    // The record is added after the pattern test, because otherwise back() would be the current
    // write and not the previous one.
    gpioWrites_.push_back(
        GpioWrite{now, ChannelLetters[static_cast<std::size_t>(index)], direction, value});
    return FtOk;
}

Clock::time_point SimulatedFtdiChip::lastOpenTime(char channel) const
{
    const int index = channelIndex(channel);
    const std::lock_guard<std::mutex> lock(mutex_);
    return index >= 0 ? openTimes_[static_cast<std::size_t>(index)] : Clock::time_point();
}

// Returns a copy made under the lock, so the caller can walk through it while other threads add
// set-ups.
std::vector<SimulatedFtdiChip::SpiSetup> SimulatedFtdiChip::spiSetups() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return spiSetups_;
}

std::vector<SimulatedFtdiChip::GpioWrite> SimulatedFtdiChip::gpioWrites() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return gpioWrites_;
}

std::vector<SimulatedSpiEeprom::Transaction> SimulatedFtdiChip::spiEepromTransactions() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return spiEeprom_.transactions();
}

void SimulatedFtdiChip::clearSpiEepromTransactions()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    spiEeprom_.clearTransactions();
}

uint8_t SimulatedFtdiChip::spiEepromByte(uint32_t address) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return spiEeprom_.byteAt(address);
}

void SimulatedFtdiChip::setSpiEepromByte(uint32_t address, uint8_t value)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    spiEeprom_.setByteAt(address, value);
}

bool SimulatedFtdiChip::spiEepromSelected() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return spiEeprom_.selected();
}

std::size_t SimulatedFtdiChip::spiTransfersWithDataChannelOpen() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return spiWithDataOpen_;
}

// Takes effect on the next transfer, also for sessions already set up. The letter is stored as
// given; one that names neither channel leaves both buses without the memory.
void SimulatedFtdiChip::setSpiChannel(char channel)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    spiChannel_ = channel;
}

// Forgets an earlier boot even when the flag does not change, so the boot pattern must be written
// again.
void SimulatedFtdiChip::setNeedsBoot(bool needsBoot)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    needsBoot_ = needsBoot;
    booted_ = false;
}

bool SimulatedFtdiChip::booted() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return booted_;
}

void SimulatedFtdiChip::setReadyAtOnce(bool ready)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    readyAtOnce_ = ready;
}

// All the conditions are read under one lock, so the answer describes a single moment. A board
// that needs no boot counts as ready without the pattern.
bool SimulatedFtdiChip::reportsReady() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return readyAtOnce_ && attached_ && amplifier_ != nullptr && (!needsBoot_ || booted_);
}

void SimulatedFtdiChip::setSpiInitFails(bool fails)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    spiInitFails_ = fails;
}

// Replaces the remaining count and does not add to it; 0 ends the fault.
void SimulatedFtdiChip::failSpiTransfers(int n)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    spiTransferFailures_ = n;
}

// A negative count has no effect here, unlike for the failing and corrupted transfers, because
// spiTransfer shortens only while the count is positive.
void SimulatedFtdiChip::shortenSpiTransfers(int n)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    spiShortTransfers_ = n;
}

void SimulatedFtdiChip::corruptSpiReads(int n)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    spiCorruptReads_ = n;
}

void SimulatedFtdiChip::setSpiEepromBusyPolls(int polls)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    spiEeprom_.setBusyPolls(polls);
}

void SimulatedFtdiChip::setGpioFails(bool fails)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    gpioFails_ = fails;
}

// ---- fault injection -------------------------------------------------------

void SimulatedFtdiChip::setConfigurationFails(bool fails)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    configurationFails_ = fails;
}

void SimulatedFtdiChip::setListingFails(bool fails)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    listingFails_ = fails;
}

void SimulatedFtdiChip::setOpenFails(bool fails)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    openFails_ = fails;
}

void SimulatedFtdiChip::setCloseFails(bool fails)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    closeFails_ = fails;
}

void SimulatedFtdiChip::setEepromReadFails(bool fails)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    eepromReadFails_ = fails;
}

// Adding a word twice or removing one that is not failing does no harm, and one call with fails
// false is enough to restore it.
void SimulatedFtdiChip::failEepromWord(uint32_t wordAddress, bool fails)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (fails) {
        failingWords_.insert(wordAddress);
    } else {
        failingWords_.erase(wordAddress);
    }
}

// Sessions lost at a detach are not revived; the channels have to be opened again.
void SimulatedFtdiChip::onAttached()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    attached_ = true;
}

void SimulatedFtdiChip::onDetached()
{
    // Pulled out: the open channels are lost with it.
    const std::lock_guard<std::mutex> lock(mutex_);
    attached_ = false;
    for (uint64_t& open : openSessions_) {
        if (open != 0) {
            // The session number must be used before open is set to 0, or the SPI set-up would not
            // be found and the dead session would be recorded as 0. Marking it dead is what later
            // gives its owner FtIoError instead of FtInvalidHandle. EEPROM contents, boot state
            // and recorded activity survive the detach.
            endSpiSession(open);
            deadSessions_.insert(open);
            open = 0;
        }
    }
}

} // namespace sim
