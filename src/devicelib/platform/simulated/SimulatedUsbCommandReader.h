#ifndef TAVU_SIMULATED_USB_COMMAND_READER_H
#define TAVU_SIMULATED_USB_COMMAND_READER_H

#include "devicelib/core/Clock.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

// Reads the command messages the USB data board's FPGA takes on its bulk
// OUT endpoint: a sync word, a type, a count, then count little-endian
// (register, value) pairs of 32 bits each. Bytes that do not start a sync
// word are stepped over; a message with a bad type or count, or a register
// write beyond the image, is rejected whole. Keeps the log of the messages
// read, for tests.
//
// Owns no lock: the board calls it under its own mutex only.
class SimulatedUsbCommandReader {
public:
    static constexpr uint32_t Sync = 0x5AA55AA5;
    static constexpr uint32_t RegisterMessage = 0;
    static constexpr uint32_t TriggerMessage = 1;

    struct RegisterWrite {
        uint32_t reg;
        uint32_t value;
    };
    struct Message {
        Clock::time_point time;
        uint32_t type; // RegisterMessage or TriggerMessage
        std::vector<RegisterWrite> writes;
    };

    // registers: the 32-bit registers of the image.
    explicit SimulatedUsbCommandReader(uint32_t registers);

    // Appends n bytes to a message not yet complete and answers the valid
    // messages they complete, in order; each is logged as well.
    std::vector<Message> take(const uint8_t* data, std::size_t n, Clock::time_point now);
    // Drops the bytes of a message not yet complete.
    void dropPartial() { pending_.clear(); }

    const std::vector<Message>& log() const { return log_; }
    void clearLog() { log_.clear(); }
    uint64_t skippedBytes() const { return skippedBytes_; }
    uint64_t rejectedMessages() const { return rejected_; }

private:
    const uint32_t registers_;
    std::vector<uint8_t> pending_;
    std::vector<Message> log_;
    uint64_t skippedBytes_ = 0;
    uint64_t rejected_ = 0;
};

} // namespace sim

#endif
