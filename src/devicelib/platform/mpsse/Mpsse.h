#ifndef TAVU_DEVICELIB_PLATFORM_MPSSE_MPSSE_H
#define TAVU_DEVICELIB_PLATFORM_MPSSE_MPSSE_H

#include "devicelib/platform/d2xx/D2xx.h"

#include <cstdint>

// The FTDI chip's serial engine (MPSSE) driving an SPI bus, as the device
// library uses it: the SPI EEPROM of an FTDI amplifier board and the boot
// pulse of the boards whose FPGA the host starts. The library is opened
// once per use (Init_libMPSSE) and closed after it (Cleanup_libMPSSE); a
// chip channel is opened by its position in the D2XX device list, set up as
// an SPI master, then carries byte transfers with chip-select control and
// writes of the upper output lines. The chips behind it are the simulated
// ones (sim::SimulatedFtdiChip), whose SPI bus holds a simulated SPI
// EEPROM.
//
// A channel opened here is a D2XX channel like any other: it counts as
// open for FT_OpenEx, and it is released by SPI_CloseChannel. Results are
// those of D2xx.h.

// SPI set-up of a channel (SPI_InitChannel).
struct MpsseChannelConfig_t {
    // Clock of the bus, in Hz.
    uint32_t clockRate = 0;
    // Latency timer of the channel, 1-255 ms.
    uint8_t latencyTimer = 0;
    // Bits 0-1: SPI mode; bits 2-4: chip-select line - 3 (0 for line 3 of
    // the lower byte, ... 4 for line 7); bit 5: the chip select is active
    // low.
    uint32_t configOptions = 0;
    // Byte 0: initial direction of the lower output lines, byte 1: their
    // initial values, byte 2: final direction, byte 3: final values.
    uint32_t pins = 0;
};

// Options of SPI_Read and SPI_Write (sizes are always in bytes): assert the
// chip select before the transfer, release it after the transfer.
constexpr uint32_t SpiChipSelectBefore = 0x02;
constexpr uint32_t SpiChipSelectAfter = 0x04;

// Starts and ends one use of the library; every Init_libMPSSE is matched by
// one Cleanup_libMPSSE.
void Init_libMPSSE();
void Cleanup_libMPSSE();

// Opens the index-th device (chip channel) of the D2XX list for the serial
// engine. On failure *handle is null.
FtStatus SPI_OpenChannel(uint32_t index, FtHandle* handle);
// Sets the channel up as an SPI master (the channel must be open).
FtStatus SPI_InitChannel(FtHandle handle, const MpsseChannelConfig_t* config);
// Releases the channel; on failure it stays open.
FtStatus SPI_CloseChannel(FtHandle handle);
// Clocks sizeToTransfer bytes in from the bus (SPI_Read) or out to it
// (SPI_Write); *sizeTransferred tells how many moved. options: the
// chip-select flags above, or 0 to leave the chip select as it is. The
// channel must have been set up with SPI_InitChannel.
FtStatus SPI_Read(FtHandle handle, uint8_t* buffer, uint32_t sizeToTransfer,
    uint32_t* sizeTransferred, uint32_t options);
FtStatus SPI_Write(FtHandle handle, const uint8_t* buffer, uint32_t sizeToTransfer,
    uint32_t* sizeTransferred, uint32_t options);
// Drives the upper byte of output lines: direction (1 = output) and value.
FtStatus FT_WriteGPIO(FtHandle handle, uint8_t direction, uint8_t value);

// The substitute's own diagnostic: uses of the library started and not yet
// ended (Init_libMPSSE calls not matched by Cleanup_libMPSSE).
int32_t MPSSE_LibraryUsers();

#endif
