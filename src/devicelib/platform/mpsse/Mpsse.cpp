/*
 * Implements the SPI calls as a thin layer over the D2XX ones. Opening and closing go through
 * FT_OpenEx and FT_Close, so an SPI channel lives in the same handle table as any other channel.
 * The transfer, set-up and GPIO calls find their handle there and pass its session to the chip.
 * The count of library users stands apart: no channel call checks it.
 */
#include "devicelib/platform/mpsse/Mpsse.h"

#include "devicelib/platform/d2xx/D2xxHandles.h"
#include "devicelib/platform/simulated/SimulatedFtdiChip.h"

#include <atomic>
#include <memory>

namespace {

std::atomic<int32_t>& libraryUsers()
{
    static std::atomic<int32_t> users{0};
    return users;
}

} // namespace

void Init_libMPSSE()
{
    ++libraryUsers();
}

void Cleanup_libMPSSE()
{
    // The count is signed and has no lower limit, so one cleanup too many from 0 leaves -1.
    --libraryUsers();
}

int32_t MPSSE_LibraryUsers()
{
    return libraryUsers();
}

FtStatus SPI_OpenChannel(uint32_t index, FtHandle* handle)
{
    if (handle == nullptr) {
        return FtInvalidParameter;
    }
    *handle = nullptr;
    // The channel at that position of the driver's list, opened by its
    // serial like any D2XX channel.
    char serial[FtSerialBufferSize] = {};
    // The index is used only once, to get the serial with its channel letter. If the list changes
    // before the open, the call still opens that channel or fails; it does not land on a
    // neighbour.
    const FtStatus listed = FT_ListDevices(index, serial, FtListByIndex);
    if (listed != FtOk) {
        return listed;
    }
    return FT_OpenEx(serial, FtOpenBySerialNumber, handle);
}

FtStatus SPI_InitChannel(FtHandle handle, const MpsseChannelConfig_t* config)
{
    const std::shared_ptr<D2xx> h = d2xx::openHandles().find(handle);
    if (!h) {
        return FtInvalidHandle;
    }
    if (config == nullptr) {
        return FtInvalidParameter;
    }
    return h->chip->spiInit(
        h->session, config->clockRate, config->latencyTimer, config->configOptions, config->pins);
}

FtStatus SPI_CloseChannel(FtHandle handle)
{
    return FT_Close(handle);
}

FtStatus SPI_Read(FtHandle handle, uint8_t* buffer, uint32_t sizeToTransfer,
    uint32_t* sizeTransferred, uint32_t options)
{
    const std::shared_ptr<D2xx> h = d2xx::openHandles().find(handle);
    if (!h) {
        return FtInvalidHandle;
    }
    if (sizeTransferred == nullptr) {
        return FtInvalidParameter;
    }
    if (buffer == nullptr && sizeToTransfer > 0) {
        return FtInvalidParameter;
    }
    // Reading and writing share one chip call: the null in the place of the bytes to send marks
    // this as a read.
    return h->chip->spiTransfer(
        h->session, nullptr, buffer, sizeToTransfer, options, *sizeTransferred);
}

FtStatus SPI_Write(FtHandle handle, const uint8_t* buffer, uint32_t sizeToTransfer,
    uint32_t* sizeTransferred, uint32_t options)
{
    const std::shared_ptr<D2xx> h = d2xx::openHandles().find(handle);
    if (!h) {
        return FtInvalidHandle;
    }
    if (sizeTransferred == nullptr) {
        return FtInvalidParameter;
    }
    if (buffer == nullptr && sizeToTransfer > 0) {
        return FtInvalidParameter;
    }
    // A write of zero bytes may come with a null buffer, for example just to release the chip
    // select. Passing the address of this byte keeps the call distinct from a read; with a size of
    // 0 there is nothing to send from it.
    static const uint8_t nothing = 0;
    return h->chip->spiTransfer(h->session, buffer != nullptr ? buffer : &nothing, nullptr,
        sizeToTransfer, options, *sizeTransferred);
}

FtStatus FT_WriteGPIO(FtHandle handle, uint8_t direction, uint8_t value)
{
    const std::shared_ptr<D2xx> h = d2xx::openHandles().find(handle);
    if (!h) {
        return FtInvalidHandle;
    }
    return h->chip->writeGpio(h->session, direction, value);
}
