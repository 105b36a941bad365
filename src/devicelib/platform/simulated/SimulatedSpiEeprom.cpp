/*
 * Plays the memory's side of the bus: select() opens a transaction, clockIn() and clockOut()
 * collect its bytes, and deselect() closes it. Reads and status are answered while the bytes are
 * clocked, from what has come in so far. The write-enable latch, the store of a write and the busy
 * countdown move only in finishTransaction(), when the select is released.
 */
#include "devicelib/platform/simulated/SimulatedSpiEeprom.h"

namespace sim {

namespace {

constexpr uint8_t StatusBusy = 0x01;
constexpr uint8_t StatusWriteEnabled = 0x02;
constexpr uint8_t BlankByte = 0xFF;
// Bytes of a READ or WRITE before the data: command and 16-bit address.
constexpr std::size_t AddressedHeader = 3;

} // namespace

SimulatedSpiEeprom::SimulatedSpiEeprom()
    : memory_(SizeBytes, BlankByte)
{ }

void SimulatedSpiEeprom::select()
{
    if (selected_) {
        return;
    }
    selected_ = true;
    current_ = Transaction();
    address_ = 0;
}

void SimulatedSpiEeprom::deselect()
{
    if (!selected_) {
        return;
    }
    selected_ = false;
    finishTransaction();
}

void SimulatedSpiEeprom::clockIn(uint8_t byte)
{
    if (!selected_) {
        return;
    }
    current_.in.push_back(byte);
    // Set once, as the third byte arrives; later reads advance it. The modulo drops high bits:
    // address bytes 0x08 0x05 give 2053 % 2048 = 5.
    if (current_.in.size() == AddressedHeader) {
        address_ = ((uint32_t{current_.in[1]} << 8) | current_.in[2]) % SizeBytes;
    }
}

uint8_t SimulatedSpiEeprom::clockOut()
{
    if (!selected_) {
        return BlankByte;
    }
    uint8_t byte = BlankByte;
    const uint8_t command = current_.in.empty() ? 0 : current_.in[0];
    if (command == CommandReadStatus && current_.in.size() == 1) {
        byte = static_cast<uint8_t>(
            (busyPolls_ != 0 ? StatusBusy : 0) | (writeEnabled_ ? StatusWriteEnabled : 0));
    } else if (command == CommandRead && current_.in.size() >= AddressedHeader && busyPolls_ == 0) {
        byte = memory_[address_];
        address_ = (address_ + 1) % SizeBytes;
    }
    current_.out.push_back(byte);
    return byte;
}

void SimulatedSpiEeprom::finishTransaction()
{
    const uint8_t command = current_.in.empty() ? 0 : current_.in[0];
    // A WREN followed by further bytes, or sent while busy, leaves the latch as it was.
    if (command == CommandWriteEnable && current_.in.size() == 1 && busyPolls_ == 0) {
        writeEnabled_ = true;
    } else if (command == CommandWrite && current_.in.size() > AddressedHeader && writeEnabled_
        && busyPolls_ == 0) {
        uint32_t a = ((uint32_t{current_.in[1]} << 8) | current_.in[2]) % SizeBytes;
        for (std::size_t i = AddressedHeader; i < current_.in.size(); ++i) {
            memory_[a] = current_.in[i];
            a = (a + 1) % SizeBytes;
        }
        writeEnabled_ = false;
        busyPolls_ = busyPollsPerWrite_;
    } else if (command == CommandReadStatus && busyPolls_ > 0) {
        // With a count of 3, three status transactions read busy and the fourth reads ready. A
        // negative count is not decremented, so it stays busy.
        --busyPolls_;
    }
    // Ignored and empty transactions are logged too.
    log_.push_back(std::move(current_));
    current_ = Transaction();
}

uint8_t SimulatedSpiEeprom::byteAt(uint32_t address) const
{
    return address < SizeBytes ? memory_[address] : BlankByte;
}

void SimulatedSpiEeprom::setByteAt(uint32_t address, uint8_t value)
{
    if (address < SizeBytes) {
        memory_[address] = value;
    }
}

} // namespace sim
