#ifndef TAVU_SIMULATED_NOR_FLASH_H
#define TAVU_SIMULATED_NOR_FLASH_H

#include "devicelib/core/Clock.h"

#include <cstdint>
#include <vector>

namespace sim {

// The NOR flash of the simulated USB data board, as its FX3 reaches it:
// a write-enable latch that each erase clears, a busy time per sector
// erase, programming that only clears bits, and one read or one write
// session at a time that the bulk endpoints feed or drain. Faults can be
// armed on address ranges.
//
// Owns no lock: the board calls it under its own mutex only.
class SimulatedNorFlash {
public:
    enum class Fault {
        EraseIgnored, // the sector erase leaves the sector as it was
        WriteIgnored, // the bytes are not programmed (keep their old value)
        WriteCorrupted // the bytes are programmed with bit 0 inverted
    };

    SimulatedNorFlash(uint32_t bytes, uint32_t sectorBytes, Clock::duration sectorEraseTime);

    uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    // The bytes of [address, address + length), cut at the end of the flash.
    std::vector<uint8_t> bytes(uint32_t address, uint32_t length) const;
    // Writes bytes directly (no erase, no busy time), cut at the end.
    void poke(uint32_t address, const std::vector<uint8_t>& bytes);

    // Power-up: latch cleared, not busy, no session open.
    void reset();
    bool busy(Clock::time_point now) const { return stuckBusy_ || now < busyUntil_; }
    bool writeEnabled() const { return writeEnabled_; }
    // Sets the write-enable latch unless the flash is busy.
    void enableWrite(Clock::time_point now);
    // Erases the sector holding address; like a NOR flash, not while busy
    // or without the write-enable latch, which the erase clears.
    void eraseSector(uint32_t address, Clock::time_point now);
    // Opens a read or write session of count bytes from address (closing
    // any other); a write session takes the armed write faults it meets.
    void openSession(bool write, uint32_t address, uint32_t count);
    // Stops both sessions where they are (the FPGA takes the flash).
    void stopSessions();
    void cancelRead() { read_ = Session(); }
    bool reading() const { return read_.active; }
    bool writing() const { return write_.active; }
    uint32_t readRemaining() const { return read_.remaining; }
    uint32_t writeRemaining() const { return write_.remaining; }
    // The next n bytes of the read session into out (n <= readRemaining).
    void readOut(uint8_t* out, uint32_t n);
    // Programs the next n bytes of the write session (n <= writeRemaining).
    void program(const uint8_t* data, uint32_t n);

    void setSectorEraseTime(Clock::duration d);
    void injectFault(Fault fault, uint32_t from, uint32_t to, int count);
    // Reports busy and acts on nothing until cleared.
    void setStuckBusy(bool stuck) { stuckBusy_ = stuck; }
    void clearFaults();

private:
    struct ArmedFault {
        Fault fault;
        uint32_t from;
        uint32_t to;
        int count;
    };
    struct Session {
        bool active = false;
        uint32_t address = 0;
        uint32_t remaining = 0;
        std::vector<ArmedFault> faults; // write faults caught by this session
    };

    std::vector<uint8_t> bytes_;
    const uint32_t sectorBytes_;
    Clock::duration sectorEraseTime_;
    bool writeEnabled_ = false;
    Clock::time_point busyUntil_{};
    Session read_;
    Session write_;
    std::vector<ArmedFault> faults_;
    bool stuckBusy_ = false;
};

} // namespace sim

#endif
