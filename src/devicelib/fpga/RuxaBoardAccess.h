#ifndef TAVU_DEVICELIB_FPGA_RUXABOARDACCESS_H
#define TAVU_DEVICELIB_FPGA_RUXABOARDACCESS_H

// The access layer of the USB data board (an FX3 USB controller, an FPGA
// and a flash memory), over the CyAPI substitute: enumeration by serial
// number, the two bulk endpoints, the vendor requests the board's FX3
// firmware answers, and the geometry of the flash regions.
//
// Every vendor request goes to the device as a vendor request with value 0
// and index 0; multi-byte data are 32-bit little-endian words. A query that
// fails answers false and leaves a fixed value in its output (2 for the FPGA
// queries, 0xFF for the flash status, that is "busy"), so that a caller that
// only looks at the value still treats a silent board as not ready; callers
// that must tell a failure apart look at the answer.
//
// The functions keep no state and take no lock: each works on the handle it
// is given, or on a handle it makes and drops itself.

#include "devicelib/core/ErrorCodes.h"
#include "devicelib/platform/cyapi/UsbDevice.h"
#include "devicelib/platform/cyapi/UsbEndpoint.h"

#include <chrono>
#include <cstdint>
#include <string>

// ---- enumeration --------------------------------------------------------------------

// Number of boards on the driver interface (0-255).
int ruxaCountDevices();
// The serial of the board at index, or the empty text when there is no such
// board or it does not open. Characters beyond 8 bits read as '?'.
std::string ruxaGetDeviceSerial(int index);
// Index of the first board whose serial equals serial exactly, or -1.
int ruxaFindDeviceIndex(const std::string& serial);
// Whether the board at index runs its FX3 boot loader instead of its own
// firmware (false when it does not open).
bool ruxaBootLoaderRunning(int index);

// ---- bulk endpoints ---------------------------------------------------------------

// Walks the open board's endpoints: every bulk endpoint becomes in or out by
// its direction, a later one replacing an earlier one. Both stay null when
// the board offers none.
void ruxaFindBulkEndpoints(
    const cyapi::UsbDevice& device, cyapi::UsbEndpoint*& in, cyapi::UsbEndpoint*& out);
// Resets the IN endpoint, then (when that succeeded) the OUT endpoint;
// true when both succeeded.
bool ruxaResetBulkEndpoints(cyapi::UsbEndpoint* in, cyapi::UsbEndpoint* out);
// Time-outs of 2000 ms on both; size truncated (in place) to a multiple of
// the IN endpoint's packet size, which becomes its transfer size; the OUT
// transfer size is one OUT packet.
void ruxaConfigureBulkEndpoints(uint32_t& size, cyapi::UsbEndpoint* in, cyapi::UsbEndpoint* out);

// The bulk time-out the transport and the programmer use.
constexpr uint32_t RuxaBulkTimeOutMs = 2000;

// ---- vendor requests ----------------------------------------------------------------

enum RuxaRequest_t : uint8_t {
    RuxaRequestFpgaLoadStatus = 0xB1,
    RuxaRequestPrepareFlashAccess = 0xB3,
    RuxaRequestIsFpgaConfigured = 0xB4,
    RuxaRequestStartFlashRead = 0xB7,
    RuxaRequestFlashWriteEnable = 0xB9,
    RuxaRequestStartFlashWrite = 0xBA,
    RuxaRequestFlashReadStatus = 0xBB,
    RuxaRequestFlashEraseSector = 0xBE,
    RuxaRequestStartFpgaLoad = 0xBF,
    RuxaRequestIdentity = 0xC1
};

// Answers of 0xB1.
constexpr uint8_t RuxaFpgaLoading = 0;
constexpr uint8_t RuxaFpgaLoadFailed = 2;
// Bits of the flash status (0xBB).
constexpr uint8_t RuxaFlashBusy = 0x01;
constexpr uint8_t RuxaFlashWriteEnabled = 0x02;

// One vendor request: in requests read length bytes into data (length then
// holds the bytes received), out requests send length bytes (none when 0).
// True when the transfer completed. length is -1 when the board is gone.
bool ruxaVendorRequest(
    cyapi::UsbDevice& device, uint8_t request, bool in, uint8_t* data, int64_t& length);

// 0xB1: 0 loading, 2 failed, anything else loaded; a failed transfer leaves
// 2 and answers false.
bool ruxaGetFpgaLoadStatus(cyapi::UsbDevice& device, uint8_t& status);
// 0xB4: 0 when the FPGA holds no configuration; a failed transfer leaves 2
// and answers false.
bool ruxaIsFpgaConfigured(cyapi::UsbDevice& device, uint8_t& configured);
// 0xBF: the board loads its FPGA from the image in its flash. One attempt.
bool ruxaStartFpgaLoad(cyapi::UsbDevice& device);
// 0xB9: sets the flash's write-enable latch. One attempt.
bool ruxaFlashWriteEnable(cyapi::UsbDevice& device);
// 0xBB: bit 0 busy, bit 1 write enabled; a failed transfer leaves 0xFF and
// answers false.
bool ruxaFlashReadStatus(cyapi::UsbDevice& device, uint8_t& status);
// 0xB7 {address, length}: the next bulk IN transfers deliver those flash
// bytes. length is raised (in place) to the next multiple of 1024. Up to 4
// attempts until one succeeds, then a 100 ms pause; false when every
// attempt failed.
bool ruxaStartFlashRead(cyapi::UsbDevice& device, uint32_t address, uint32_t& length);
// 0xBA {address, length}: the next bulk OUT transfers program that many
// bytes from the address on. Up to 4 attempts, then a 500 ms pause; false
// when every attempt failed.
bool ruxaStartFlashWrite(cyapi::UsbDevice& device, uint32_t address, uint32_t length);
// 0xBE {address}: erases the sector holding the address. Up to 4 attempts;
// false when every attempt failed.
bool ruxaFlashEraseSector(cyapi::UsbDevice& device, uint32_t address);
// The longest the FPGA may take to load from the flash.
constexpr std::chrono::milliseconds RuxaFpgaLoadTimeOut(10000);
// Loads the FPGA from the image in the flash: 0xBF, 1000 ms, then the load
// status (0xB1) every 100 ms while it answers "loading", then 1000 ms more.
// Success when the FPGA reports it loaded; ErrorFwLoadingFailed when the
// load fails, its status cannot be read or it is still loading after
// RuxaFpgaLoadTimeOut: a load that never ends would otherwise hold the
// caller for ever. The waits go through the device clock.
ErrorCodes_t ruxaLoadFpgaFromFlash(cyapi::UsbDevice& device);
// Before any flash access: asks 0xB4; unless it answered 0 (a configured
// FPGA, or a failed query) sends 0xB3, which makes the FPGA let go of the
// flash, and resets the IN endpoint, then the OUT endpoint. False when a
// request or a reset that was needed failed.
bool ruxaPrepareFlashAccess(
    cyapi::UsbDevice& device, cyapi::UsbEndpoint* in, cyapi::UsbEndpoint* out);

// ---- flash regions ------------------------------------------------------------------
//
//   0  FX3 boot image        at 0x000000, 512 KiB, payload from byte 0
//   1  board information     at 0x080000, 64 KiB (one sector), record in its first 12 bytes
//   2  FPGA image record     at 0x080000, 4 MiB, payload from byte 256: length L
//                            (32-bit little-endian), then the L image bytes
//
// Regions 1 and 2 share their first erase sector: its first 256 bytes hold
// the board information, the rest the start of the FPGA image record.
// Any other region number gives 0xFFFFFFFF from all three.

constexpr int RuxaBootImageRegion = 0;
constexpr int RuxaBoardInfoRegion = 1;
constexpr int RuxaFpgaImageRegion = 2;
constexpr uint32_t RuxaSectorBytes = 0x10000;
constexpr uint32_t RuxaBoardInfoBytes = 12;
// Bytes of the board-information record.
constexpr std::size_t RuxaInfoFwVersionByte = 2;
constexpr std::size_t RuxaInfoBootRevisionByte = 11;

uint32_t ruxaRegionSize(int region);
uint32_t ruxaRegionFlashAddress(int region);
uint32_t ruxaRegionDataOffset(int region);

#endif
