/*
 * Keeps the flash content in memory, starting at 0xFF, and changes it at once; erase time exists
 * just as a busy deadline compared with the time the caller passes in. An erase needs a prior
 * enableWrite and uses up that latch. openSession places a cursor that readOut or program moves on
 * until nothing remains, which ends the session. Armed faults wait in faults_ until an erase
 * spends them or a write session copies them.
 */
#include "devicelib/platform/simulated/SimulatedNorFlash.h"

#include <algorithm>
#include <cstring>

namespace sim {

SimulatedNorFlash::SimulatedNorFlash(
    uint32_t bytes, uint32_t sectorBytes, Clock::duration sectorEraseTime)
    : bytes_(bytes, 0xFF)
    , sectorBytes_(sectorBytes)
    , sectorEraseTime_(std::max(sectorEraseTime, Clock::duration::zero()))
{ }

std::vector<uint8_t> SimulatedNorFlash::bytes(uint32_t address, uint32_t length) const
{
    // A start past the end gives an empty result. The sum is 64 bits wide so that a huge length
    // cannot wrap: with size 1000, address 900 and length 200 give bytes 900 to 999.
    const uint32_t from = std::min(address, size());
    const uint32_t to
        = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(from) + length, size()));
    return std::vector<uint8_t>(bytes_.begin() + from, bytes_.begin() + to);
}

void SimulatedNorFlash::poke(uint32_t address, const std::vector<uint8_t>& bytes)
{
    for (std::size_t i = 0; i < bytes.size() && address + i < size(); ++i) {
        bytes_[address + i] = bytes[i];
    }
}

void SimulatedNorFlash::reset()
{
    // Content, armed faults and the stuck-busy setting survive a power-up.
    writeEnabled_ = false;
    busyUntil_ = Clock::time_point{};
    read_ = Session();
    write_ = Session();
}

void SimulatedNorFlash::enableWrite(Clock::time_point now)
{
    if (!busy(now)) {
        writeEnabled_ = true;
    }
}

void SimulatedNorFlash::eraseSector(uint32_t address, Clock::time_point now)
{
    if (busy(now) || !writeEnabled_) {
        return;
    }
    // Latch and busy time change before the faults are looked at, so an ignored erase differs from
    // a real one in the content alone.
    writeEnabled_ = false;
    busyUntil_ = Clock::saturatingAdd(now, sectorEraseTime_);
    // With 4096-byte sectors, address 5000 gives 5000 - 904 = 4096.
    const uint32_t start = address - address % sectorBytes_;
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->fault == Fault::EraseIgnored && it->from < start + sectorBytes_ && it->to > start) {
            if (--it->count <= 0) {
                faults_.erase(it);
            }
            return;
        }
    }
    std::fill(bytes_.begin() + start, bytes_.begin() + start + sectorBytes_, 0xFF);
}

void SimulatedNorFlash::openSession(bool write, uint32_t address, uint32_t count)
{
    read_ = Session();
    write_ = Session();
    Session& s = write ? write_ : read_;
    s.active = count > 0;
    s.address = address;
    s.remaining = count;
    if (!write) {
        return;
    }
    // A session spends one count of each write fault it overlaps, however many program calls
    // follow. The copy keeps acting after the armed entry is gone.
    for (auto it = faults_.begin(); it != faults_.end();) {
        if (it->fault != Fault::EraseIgnored && it->from < address + count && it->to > address) {
            s.faults.push_back(*it);
            if (--it->count <= 0) {
                it = faults_.erase(it);
                continue;
            }
        }
        ++it;
    }
}

void SimulatedNorFlash::stopSessions()
{
    // Address and remaining count stay readable, unlike after cancelRead.
    read_.active = false;
    write_.active = false;
}

void SimulatedNorFlash::readOut(uint8_t* out, uint32_t n)
{
    std::memcpy(out, bytes_.data() + read_.address, n);
    read_.address += n;
    read_.remaining -= n;
    if (read_.remaining == 0) {
        read_ = Session();
    }
}

void SimulatedNorFlash::program(const uint8_t* data, uint32_t n)
{
    uint8_t* out = bytes_.data() + write_.address;
    if (write_.faults.empty()) {
        for (uint32_t i = 0; i < n; ++i) {
            // Programming can clear bits but not set them: 0xF0 programmed with 0x3C becomes 0x30.
            out[i] &= data[i];
        }
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t a = write_.address + i;
            uint8_t v = data[i];
            for (const ArmedFault& f : write_.faults) {
                if (a >= f.from && a < f.to) {
                    // 0xFF leaves the old byte unchanged under the AND below. Overlapping faults
                    // act in armed order, each on the value the last one left.
                    v = f.fault == Fault::WriteIgnored ? 0xFF : static_cast<uint8_t>(v ^ 0x01);
                }
            }
            out[i] &= v;
        }
    }
    write_.address += n;
    write_.remaining -= n;
    if (write_.remaining == 0) {
        write_ = Session();
    }
}

void SimulatedNorFlash::setSectorEraseTime(Clock::duration d)
{
    sectorEraseTime_ = std::max(d, Clock::duration::zero());
}

void SimulatedNorFlash::injectFault(Fault fault, uint32_t from, uint32_t to, int count)
{
    // Keeps each armed count above zero and each range non-empty.
    if (count > 0 && from < to) {
        faults_.push_back({fault, from, to, count});
    }
}

void SimulatedNorFlash::clearFaults()
{
    faults_.clear();
    stuckBusy_ = false;
}

} // namespace sim
