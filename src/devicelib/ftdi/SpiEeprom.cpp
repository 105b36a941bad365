#include "devicelib/ftdi/SpiEeprom.h"

#include "devicelib/core/Clock.h"

#include <chrono>

namespace {

// Bus clock, latency timer, SPI mode 0 with an active-low chip select on
// line 5, and the lower lines 0x23 (direction and value) at the start, 0
// at the end.
constexpr uint32_t ClockRateHz = 3000000;
constexpr uint8_t LatencyTimerMs = 1;
constexpr uint32_t ConfigOptions = 0x28;
constexpr uint32_t PinStates = 0x2323;
// The upper output lines while the channel is in use and before it is
// released.
constexpr uint8_t GpioDirection = 0x09;
constexpr uint8_t GpioValueOpen = 0x00;
constexpr uint8_t GpioValueClose = 0x09;

constexpr uint8_t CommandRead = 0x03;
constexpr uint8_t CommandWriteEnable = 0x06;
constexpr uint8_t CommandWrite = 0x02;
constexpr uint8_t CommandReadStatus = 0x05;
constexpr uint8_t StatusWriteInProgress = 0x01;

// Chip-select options: assert and keep, release after, both, neither.
constexpr uint32_t CsAssert = SpiChipSelectBefore;
constexpr uint32_t CsRelease = SpiChipSelectAfter;
constexpr uint32_t CsBoth = SpiChipSelectBefore | SpiChipSelectAfter;
constexpr uint32_t CsKeep = 0;

// Pause between two status polls of a busy memory.
constexpr std::chrono::milliseconds PollPause(1);

} // namespace

SpiEeprom::SpiEeprom(int32_t deviceIndex)
    : deviceIndex(deviceIndex)
{
    channelConfig.clockRate = ClockRateHz;
    channelConfig.latencyTimer = LatencyTimerMs;
    channelConfig.configOptions = ConfigOptions;
    channelConfig.pins = PinStates;
}

SpiEeprom::~SpiEeprom()
{
    if (connected) {
        closeConnection();
    }
}

ErrorCodes_t SpiEeprom::openConnection()
{
    if (connected) {
        return ErrorEepromAlreadyConnected;
    }
    Init_libMPSSE();
    if (deviceIndex < 0 || SPI_OpenChannel(static_cast<uint32_t>(deviceIndex), &handle) != FtOk) {
        handle = nullptr;
        Cleanup_libMPSSE();
        return ErrorEepromConnectionFailed;
    }
    if (SPI_InitChannel(handle, &channelConfig) != FtOk
        || FT_WriteGPIO(handle, GpioDirection, GpioValueOpen) != FtOk) {
        // Released again, so that the next attempt finds the channel free.
        if (SPI_CloseChannel(handle) == FtOk) {
            handle = nullptr;
        }
        Cleanup_libMPSSE();
        return ErrorEepromConnectionFailed;
    }
    connected = true;
    return Success;
}

ErrorCodes_t SpiEeprom::closeConnection()
{
    if (!connected) {
        return ErrorEepromNotConnected;
    }
    const bool linesSet = FT_WriteGPIO(handle, GpioDirection, GpioValueClose) == FtOk;
    if (SPI_CloseChannel(handle) != FtOk) {
        // Still open: a later close may succeed.
        return ErrorEepromDisconnectionFailed;
    }
    handle = nullptr;
    Cleanup_libMPSSE();
    connected = false;
    return linesSet ? Success : ErrorEepromDisconnectionFailed;
}

FtStatus SpiEeprom::writeAll(const uint8_t* bytes, uint32_t n, uint32_t options)
{
    uint32_t moved = 0;
    const FtStatus result = SPI_Write(handle, bytes, n, &moved, options);
    return result == FtOk && moved != n ? FtIoError : result;
}

FtStatus SpiEeprom::readAll(uint8_t* bytes, uint32_t n, uint32_t options)
{
    uint32_t moved = 0;
    const FtStatus result = SPI_Read(handle, bytes, n, &moved, options);
    return result == FtOk && moved != n ? FtIoError : result;
}

FtStatus SpiEeprom::sendAddressedCommand(uint8_t opcode, uint32_t address, uint32_t options)
{
    command[0] = opcode;
    command[1] = static_cast<uint8_t>((address >> 8) & 0xFF);
    command[2] = static_cast<uint8_t>(address & 0xFF);
    return writeAll(command, 3, options);
}

ErrorCodes_t SpiEeprom::readBytes(uint8_t* buffer, uint32_t address, uint32_t count)
{
    if (!connected) {
        return ErrorEepromNotConnected;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!connected) {
            return ErrorEepromNotConnected;
        }
        const uint32_t a = address + i;
        if (a >= MemorySize || a < address) {
            if (i > 0) {
                // The chip select of the READ in progress is released.
                uint8_t spare = 0;
                readAll(&spare, 0, CsRelease);
            }
            return ErrorEepromInvalidAddress;
        }
        if (i == 0 && sendAddressedCommand(CommandRead, a, CsAssert) != FtOk) {
            // Releases the chip select for the next command.
            uint8_t spare = 0;
            readAll(&spare, 0, CsRelease);
            return ErrorEepromWriteFailed;
        }
        const bool last = i + 1 == count;
        if (readAll(buffer + i, 1, last ? CsRelease : CsKeep) != FtOk) {
            if (!last) {
                uint8_t spare = 0;
                readAll(&spare, 0, CsRelease);
            }
            return ErrorEepromReadFailed;
        }
    }
    return Success;
}

ErrorCodes_t SpiEeprom::writeBytes(const uint8_t* buffer, uint32_t address, uint32_t count)
{
    if (!connected) {
        return ErrorEepromNotConnected;
    }
    if (address > MemorySize || count > MemorySize - address) {
        return ErrorEepromInvalidAddress;
    }
    command[0] = CommandWriteEnable;
    if (writeAll(command, 1, CsBoth) != FtOk) {
        return ErrorEepromWriteFailed;
    }
    if (sendAddressedCommand(CommandWrite, address, CsAssert) != FtOk
        || writeAll(buffer, count, CsRelease) != FtOk) {
        uint8_t spare = 0;
        writeAll(&spare, 0, CsRelease);
        return ErrorEepromWriteFailed;
    }
    if (!connected) {
        return ErrorEepromNotConnected;
    }
    // The memory is busy while it stores the bytes; the wait is bounded so
    // that a memory that never gets ready cannot hold the link for ever.
    Clock& clock = deviceClock();
    const Clock::time_point deadline = clock.now() + std::chrono::milliseconds(WriteBusyTimeoutMs);
    status = StatusWriteInProgress;
    for (;;) {
        command[0] = CommandReadStatus;
        uint8_t read = 0;
        if (writeAll(command, 1, CsAssert) == FtOk && readAll(&read, 1, CsRelease) == FtOk) {
            status = read;
        } else {
            uint8_t spare = 0;
            readAll(&spare, 0, CsRelease);
        }
        if ((status & StatusWriteInProgress) == 0) {
            return Success;
        }
        if (clock.now() >= deadline) {
            return ErrorEepromWriteFailed;
        }
        clock.sleepFor(PollPause);
    }
}
