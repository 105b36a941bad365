#ifndef TAVU_DEVICELIB_FTDI_SPIEEPROM_H
#define TAVU_DEVICELIB_FTDI_SPIEEPROM_H

#include "devicelib/core/ErrorCodes.h"
#include "devicelib/platform/mpsse/Mpsse.h"

#include <cstdint>

// The SPI EEPROM of an FTDI amplifier board (2048 bytes), reached through
// the serial engine of one channel of the board's FTDI chip.
//
// openConnection starts the serial-engine library, opens the chip channel
// by its position in the driver's list and sets it up as an SPI master
// (3 MHz, mode 0, chip select on line 5, active low); closeConnection ends
// both. The transfers use the memory's commands READ (0x03), WREN (0x06),
// WRITE (0x02) and RDSR (0x05), each with its 16-bit address most
// significant byte first. One accessor is used by one thread at a time.
class SpiEeprom {
public:
    static constexpr uint32_t MemorySize = 2048;
    // How long a write may keep the memory busy, on the device clock; a
    // write still busy after it answers ErrorEepromWriteFailed.
    static constexpr int32_t WriteBusyTimeoutMs = 100;

    // deviceIndex: the position of the chip channel in the driver's list,
    // -1 when it is absent.
    explicit SpiEeprom(int32_t deviceIndex);
    // Closes a connection left open.
    ~SpiEeprom();
    SpiEeprom(const SpiEeprom&) = delete;
    SpiEeprom& operator=(const SpiEeprom&) = delete;

    // ErrorEepromAlreadyConnected when open; ErrorEepromConnectionFailed
    // when the channel cannot be opened or set up (the channel and the
    // library are released again).
    ErrorCodes_t openConnection();
    // ErrorEepromNotConnected when not open. Drives the upper output lines
    // (direction 0x09, value 0x09) and closes the channel;
    // ErrorEepromDisconnectionFailed when either fails (a channel that
    // closed is released all the same, one that did not stays connected).
    ErrorCodes_t closeConnection();
    uint32_t getMemorySize() const { return MemorySize; }
    // count bytes from address into buffer, one READ command. A count of 0
    // reads nothing. ErrorEepromInvalidAddress at the first address beyond
    // the memory (the bytes before it are read);
    // ErrorEepromWriteFailed when the command, ErrorEepromReadFailed when a
    // data byte cannot be transferred.
    ErrorCodes_t readBytes(uint8_t* buffer, uint32_t address, uint32_t count);
    // count bytes from buffer to address: WREN, one WRITE command, then
    // status polls until the write is done. ErrorEepromInvalidAddress,
    // writing nothing, when the bytes do not fit the memory;
    // ErrorEepromWriteFailed when a transfer fails or the memory stays busy
    // beyond WriteBusyTimeoutMs.
    ErrorCodes_t writeBytes(const uint8_t* buffer, uint32_t address, uint32_t count);

    bool isConnected() const { return connected; }

private:
    // Sends the command and address of a READ or WRITE with option options.
    FtStatus sendAddressedCommand(uint8_t opcode, uint32_t address, uint32_t options);
    // One transfer of n bytes, which must move all of them.
    FtStatus writeAll(const uint8_t* bytes, uint32_t n, uint32_t options);
    FtStatus readAll(uint8_t* bytes, uint32_t n, uint32_t options);

    int32_t deviceIndex;
    MpsseChannelConfig_t channelConfig;
    bool connected = false;
    FtHandle handle = nullptr;
    uint8_t command[3] = {0, 0, 0};
    uint8_t status = 0;
};

#endif
