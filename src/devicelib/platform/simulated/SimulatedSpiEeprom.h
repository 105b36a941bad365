#ifndef TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDSPIEEPROM_H
#define TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDSPIEEPROM_H

#include <cstdint>
#include <vector>

namespace sim {

// The SPI EEPROM of an FTDI amplifier board: 2048 bytes on the SPI bus of
// the board's FTDI chip, reached through the chip's serial engine.
//
// The bus, one chip-select period at a time (a transaction): the first
// byte clocked in is the command.
// - READ (0x03), a 16-bit address (most significant byte first), then one
//   byte clocked out per read, from consecutive addresses (wrapping at the
//   end of the memory);
// - WREN (0x06) sets the write-enable latch when the chip select is
//   released;
// - WRITE (0x02), a 16-bit address and the data bytes: with the latch set,
//   the bytes are stored at consecutive addresses when the chip select is
//   released, the latch clears and the memory is busy for a few status
//   reads; without the latch nothing is stored;
// - RDSR (0x05) clocks out the status register: bit 0 write in progress,
//   bit 1 write-enable latch. Each RDSR transaction is one poll of a busy
//   memory.
// While busy, READ and WRITE are ignored (a read clocks out 0xFF).
//
// Every transaction is logged with the bytes clocked in and out, so tests
// can check the sequences the host produced. Not thread-safe: the chip
// that owns it serialises the calls.
class SimulatedSpiEeprom {
public:
    static constexpr uint32_t SizeBytes = 2048;
    static constexpr uint8_t CommandRead = 0x03;
    static constexpr uint8_t CommandWriteEnable = 0x06;
    static constexpr uint8_t CommandWrite = 0x02;
    static constexpr uint8_t CommandReadStatus = 0x05;
    // Status polls a write stays busy for, by default.
    static constexpr int DefaultBusyPolls = 3;

    // One chip-select period: bytes clocked in (from the host) and out.
    struct Transaction {
        std::vector<uint8_t> in;
        std::vector<uint8_t> out;
    };

    SimulatedSpiEeprom();

    // ---- The bus.
    void select();
    void deselect();
    bool selected() const { return selected_; }
    // A byte from the host (ignored while not selected).
    void clockIn(uint8_t byte);
    // A byte to the host (0xFF while not selected).
    uint8_t clockOut();

    // ---- Contents and log.
    uint8_t byteAt(uint32_t address) const;
    void setByteAt(uint32_t address, uint8_t value);
    std::vector<Transaction> transactions() const { return log_; }
    void clearTransactions() { log_.clear(); }
    bool busy() const { return busyPolls_ != 0; }

    // ---- Fault injection: a write stays busy for this many status polls
    // (negative: it never clears); a write in progress gets the new count.
    void setBusyPolls(int polls)
    {
        busyPollsPerWrite_ = polls;
        if (busyPolls_ != 0) {
            busyPolls_ = polls;
        }
    }

private:
    void finishTransaction();

    std::vector<uint8_t> memory_;
    bool selected_ = false;
    bool writeEnabled_ = false;
    int busyPolls_ = 0;
    int busyPollsPerWrite_ = DefaultBusyPolls;
    // The transaction in progress: its bytes and where it stands.
    Transaction current_;
    uint32_t address_ = 0;
    std::vector<Transaction> log_;
};

} // namespace sim

#endif
