#ifndef TAVU_DEVICELIB_PLATFORM_D2XX_D2XX_H
#define TAVU_DEVICELIB_PLATFORM_D2XX_D2XX_H

#include <cstddef>
#include <cstdint>

// The FTDI USB bridge driver interface, as the device library uses it to find,
// identify and talk to FTDI amplifiers: list the attached devices, open one
// by its serial number, read words of the chip's configuration EEPROM, set up
// a data channel, read and write its byte stream and close it. The chips
// behind it are the simulated ones attached to
// sim::SimulatedDeviceRegistry (SimulatedFtdiChip), with the simulated
// amplifier (SimulatedFtdiAmplifier) on a chip's data channel.
//
// Every channel of a chip is a device of its own for the driver: a chip with
// serial "XY12" and two channels is listed as "XY12A" and "XY12B", and each
// channel is opened by that full serial. The EEPROM belongs to the chip, so
// either channel reads the same words.
//
// A handle is meant for one thread at a time; different handles may be used
// from different threads at once, and listing may run while handles are
// open. A handle stays valid until FT_Close succeeds on it; using it after
// that answers FtInvalidHandle.

// Results: 0 is success, every other value a failure.
enum FtStatus : uint32_t {
    FtOk = 0,
    FtInvalidHandle = 1, // null handle, or one already closed
    FtDeviceNotFound = 2, // no attached device has that serial (or index)
    FtDeviceNotOpened = 3, // the device refused to open (already open elsewhere)
    FtIoError = 4, // the device stopped answering or was pulled out
    FtInvalidParameter = 5, // null pointer, unknown flags, EEPROM address beyond the memory
    FtEepromReadFailed = 6, // the chip could not read its EEPROM
    FtOtherError = 7 // the driver failed (for example while listing)
};

// Flags of FT_ListDevices and FT_OpenEx.
constexpr uint32_t FtListNumberOnly = 0x80000000u;
constexpr uint32_t FtListByIndex = 0x40000000u;
constexpr uint32_t FtOpenBySerialNumber = 1u;

// Size of the text buffer FT_ListDevices fills with a serial number,
// terminating zero included.
constexpr std::size_t FtSerialBufferSize = 64;

// Masks of FT_Purge: the driver's receive buffer (bytes from the device not
// yet read) and its transmit buffer (bytes written not yet sent).
constexpr uint32_t FtPurgeRx = 1u;
constexpr uint32_t FtPurgeTx = 2u;

// The handle of one open device channel.
class D2xx;
using FtHandle = D2xx*;

// Number of devices (chip channels) attached. flags must be FtListNumberOnly.
FtStatus FT_ListDevices(uint32_t* numDevices, uint32_t flags);
// Serial number, channel letter included, of the index-th device of the
// list, as a zero-terminated text in buffer (FtSerialBufferSize bytes).
// flags must be FtListByIndex, alone or with FtOpenBySerialNumber. An index
// beyond the list answers FtDeviceNotFound; on every failure the buffer holds
// an empty text (when there is one).
FtStatus FT_ListDevices(uint32_t index, char* buffer, uint32_t flags);

// Opens the device whose serial number (channel letter included) is `serial`.
// flags must be FtOpenBySerialNumber. On success *handle is the new handle;
// on failure it is null.
FtStatus FT_OpenEx(const char* serial, uint32_t flags, FtHandle* handle);
// Closes the device. On success the handle is released; on failure it stays
// open and valid.
FtStatus FT_Close(FtHandle handle);

// Reads the 16-bit word at wordAddress of the chip's configuration EEPROM.
FtStatus FT_ReadEE(FtHandle handle, uint32_t wordAddress, uint16_t* value);
// 1 when the amplifier behind the open channel reports that it is ready for
// its resets and commands at once, so that the waits its hardware needs
// (settling, reset pulses) may be skipped; 0 otherwise. Only a simulated
// chip set ready at once reports it; a real one never does.
int FT_IsBoardReady(FtHandle handle);

// ---- The byte stream of a channel. On a channel without an amplifier behind
// it, nothing arrives and what is written is discarded.

// Milliseconds the chip waits before it hands a partly filled packet to the
// host (1 to 255).
FtStatus FT_SetLatencyTimer(FtHandle handle, uint8_t milliseconds);
// USB transfer sizes towards the host (in) and towards the chip (out), in
// bytes: multiples of 64 from 64 to 65,536.
FtStatus FT_SetUSBParameters(FtHandle handle, uint32_t inTransferSize, uint32_t outTransferSize);
// Empties the driver buffers named by mask (FtPurgeRx, FtPurgeTx).
FtStatus FT_Purge(FtHandle handle, uint32_t mask);
// Bytes that arrived from the device and wait to be read.
FtStatus FT_GetQueueStatus(FtHandle handle, uint32_t* bytesWaiting);
// Moves up to bytesToRead waiting bytes into buffer; never waits for more.
// *bytesRead tells how many.
FtStatus FT_Read(FtHandle handle, void* buffer, uint32_t bytesToRead, uint32_t* bytesRead);
// Writes bytes to the device. *bytesWritten tells how many were taken, which
// may be fewer than asked (a short write).
FtStatus FT_Write(
    FtHandle handle, const void* buffer, uint32_t bytesToWrite, uint32_t* bytesWritten);

#endif
