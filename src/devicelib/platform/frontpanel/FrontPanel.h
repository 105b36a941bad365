#ifndef TAVU_DEVICELIB_PLATFORM_FRONTPANEL_FRONTPANEL_H
#define TAVU_DEVICELIB_PLATFORM_FRONTPANEL_FRONTPANEL_H

#include <cstddef>
#include <cstdint>

// The library interface of the Opal Kelly FPGA modules, as the device library
// uses it: list modules by serial, open one, configure its FPGA from a
// bitstream file, write 32-bit registers, pulse trigger-in bits and read the
// measurement stream from a block pipe. The modules behind it are the
// simulated ones attached to sim::SimulatedDeviceRegistry.
//
// Every call takes the handle made by okFrontPanel_Construct. A handle is
// meant for one thread at a time (the device object's communication thread,
// or the caller of a static operation with a temporary handle); different
// handles may be used from different threads at once. okFrontPanel_Close may
// also come from another thread: it ends a pipe read that is waiting for
// data. Listing never waits for a module that is streaming.

// Results. Zero is success; negative values are errors. -1 and -2 mean that
// the module is lost: it stopped answering (-1) or is no longer attached
// (-2); the caller closes the handle and opens the module again.
enum FrontPanelErrorCode : int32_t {
    FrontPanelNoError = 0,
    FrontPanelCommunicationFailed = -1,
    FrontPanelDeviceGone = -2,
    FrontPanelTimeout = -3, // the pipe had too little data in time
    FrontPanelDeviceNotOpen = -4, // the handle has no open module
    FrontPanelDeviceNotFound = -5, // no attached module has that serial
    FrontPanelDeviceInUse = -6, // another handle has the module open
    FrontPanelInvalidArgument = -7, // null pointer, bad index, length or register address
    FrontPanelInvalidEndpoint = -8, // no such pipe or trigger-in address
    FrontPanelFileError = -9, // the bitstream file cannot be opened or read
    FrontPanelInvalidBitstream = -10, // the file is not a bitstream for these modules
    FrontPanelNotConfigured = -11, // the FPGA has no design loaded
    FrontPanelTransferFailed = -12, // the module refused a transfer; it is still there
    FrontPanelFailed = -13 // the module refused to open or configure
};

// The longest serial a module reports; the copy made by
// okFrontPanel_GetDeviceListSerial is cut to it.
constexpr std::size_t FrontPanelSerialLength = 10;

// One 32-bit register write.
struct FrontPanelRegisterEntry {
    uint32_t address;
    uint32_t data;
};

// The handle: one session with the library, which may have one module open.
class FrontPanel;
using FrontPanelHandle = FrontPanel*;

// A new handle with no module open; null only when memory runs out.
FrontPanelHandle okFrontPanel_Construct();
// Closes the module (if open) and releases the handle. Null does nothing.
void okFrontPanel_Destruct(FrontPanelHandle handle);

// Number of attached modules (0 for a null handle).
int okFrontPanel_GetDeviceCount(FrontPanelHandle handle);
// Copies the serial of module `index` (in the order of the current list)
// into serial, cut at FrontPanelSerialLength characters and at capacity - 1,
// and terminated. An index outside the list leaves an empty text and answers
// FrontPanelInvalidArgument. capacity must be at least 1.
int okFrontPanel_GetDeviceListSerial(
    FrontPanelHandle handle, int index, char* serial, std::size_t capacity);

// Opens the module with this serial on the handle (a module open before on
// the same handle is closed first). 0 on success.
int okFrontPanel_OpenBySerial(FrontPanelHandle handle, const char* serial);
// Loads the design in the bitstream file at path into the open module's FPGA.
// 0 on success; the module's register image is cleared and its stream
// restarts.
int okFrontPanel_ConfigureFPGA(FrontPanelHandle handle, const char* path);
// 1 when the loaded design answers on the library's interface, 0 otherwise.
int okFrontPanel_IsFrontPanelEnabled(FrontPanelHandle handle);

// 1 when the open module reports that it is ready for its resets and
// commands at once, so that the waits its hardware needs (boot time, reset
// pulses) may be skipped; 0 otherwise. Only a simulated module set ready at
// once reports it; a real module never does and gets every wait.
int okFrontPanel_IsBoardReady(FrontPanelHandle handle);

// Writes count registers. entries may be null only when count is 0. All or
// none are written. 0 on success.
int okFrontPanel_WriteRegisters(
    FrontPanelHandle handle, uint32_t count, const FrontPanelRegisterEntry* entries);
// Pulses bit `bit` (0-31) of the trigger-in at `endpoint`. 0 on success.
int okFrontPanel_ActivateTriggerIn(FrontPanelHandle handle, int endpoint, int bit);
// Reads exactly `length` bytes of the stream of the pipe-out at `endpoint`
// into data, in transfers of blockSize bytes (length must be a positive
// multiple of blockSize). Blocks, on the device library's clock, until the
// module has produced the bytes. Answers the byte count or a negative code.
int64_t okFrontPanel_ReadFromBlockPipeOut(
    FrontPanelHandle handle, int endpoint, int blockSize, int64_t length, unsigned char* data);

// Closes the open module; the handle stays usable for another open.
void okFrontPanel_Close(FrontPanelHandle handle);

#endif
