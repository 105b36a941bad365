/*
 * Reads, erases and rewrites whole flash regions of a board over USB. openDevice must succeed
 * first: it sets the device handle and both bulk endpoints, which the later operations share until
 * close drops them. The device handle is used to start a flash read or write, and the data then
 * passes through a bulk endpoint. A write composes the full region in memory, erases the flash and
 * programs that image; verifyRegion reads the region back to compare it. The region methods check
 * that a device is open, and readOnce, eraseSector and program rely on that check.
 */
#include "devicelib/fpga/RuxaFlashProgrammer.h"

#include "devicelib/core/BoundedFileReader.h"
#include "devicelib/core/Clock.h"
#include "devicelib/fpga/RuxaBoardAccess.h"
#include "devicelib/fpga/RuxaFirmwareImage.h"
#include "devicelib/platform/cyapi/Fx3Device.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

using cyapi::Fx3Device;
using cyapi::Fx3DownloadResult;
using cyapi::Fx3FirmwareTarget;
using cyapi::UsbDevice;

namespace {

using std::chrono::milliseconds;

// A board that received the boot image in its RAM enumerates anew.
constexpr milliseconds ReenumerationPause(1000);
constexpr milliseconds WriteEnablePause(1);
constexpr milliseconds EraseBusyPause(10);
constexpr milliseconds AroundErasePause(200);
constexpr milliseconds FailedTransferPause(200);
constexpr uint32_t WriteChunkBytes = 1024;

void pause(milliseconds d)
{
    deviceClock().sleepFor(d);
}

} // namespace

RuxaFlashProgrammer::RuxaFlashProgrammer(std::string folder)
    : firmwareFolder(std::move(folder))
{ }

RuxaFlashProgrammer::~RuxaFlashProgrammer()
{
    close();
}

// Has no effect when nothing is open, so openDevice, its failure paths and the destructor can call
// it in any state.
void RuxaFlashProgrammer::close()
{
    bulkInEndpoint = nullptr;
    bulkOutEndpoint = nullptr;
    if (usbDevice) {
        usbDevice->close();
        usbDevice.reset();
    }
}

bool RuxaFlashProgrammer::startBoardFirmware(int index)
{
    bool downloaded = false;
    {
        // The inner scope destroys this handle before the pause, so it is gone while the board
        // enumerates anew and before openDevice opens the same index.
        Fx3Device fx3;
        const std::string path = firmwareFolder + "/" + BootImageFileName;
        std::vector<uint8_t> image;
        if (fx3.open(index) && fx3.isBootLoaderRunning()
            && BoundedFileReader::read(path, ruxaRegionSize(RuxaBootImageRegion), image)
                == BoundedFileReader::ReadOk
            && RuxaFirmwareImage::isImage(RuxaFirmwareImage::BootImage, image)) {
            downloaded = fx3.downloadFw(path, Fx3FirmwareTarget::Ram) == Fx3DownloadResult::Success;
        }
    }
    if (downloaded) {
        // The board enumerates anew.
        pause(ReenumerationPause);
    }
    return downloaded;
}

bool RuxaFlashProgrammer::openDevice(int index, bool open)
{
    // Any earlier connection is released first, since startBoardFirmware opens the board through a
    // handle of its own.
    close();
    if (!open) {
        return true;
    }
    // A board whose FX3 runs its boot loader gets the boot image in RAM
    // first; the download's outcome shows in the reopening below.
    if (!startBoardFirmware(index)) {
        // startBoardFirmware has already waited when it returns true, so an opening waits 1000 ms
        // once on either path.
        pause(ReenumerationPause);
    }

    usbDevice = std::make_unique<UsbDevice>();
    if (!usbDevice->open(index)) {
        close();
        return false;
    }
    ruxaFindBulkEndpoints(*usbDevice, bulkInEndpoint, bulkOutEndpoint);
    if (bulkInEndpoint == nullptr || bulkOutEndpoint == nullptr) {
        close();
        return false;
    }
    ruxaResetBulkEndpoints(bulkInEndpoint, bulkOutEndpoint);
    transferSize = 0x100000;
    ruxaConfigureBulkEndpoints(transferSize, bulkInEndpoint, bulkOutEndpoint);
    return true;
}

// ---- reading --------------------------------------------------------------------

bool RuxaFlashProgrammer::readOnce(uint32_t address, uint32_t length, std::vector<uint8_t>& buffer)
{
    uint32_t requested = length;
    if (!ruxaStartFlashRead(*usbDevice, address, requested)) {
        return false;
    }
    // The buffer is sized from requested as it stands after the call, while success is measured
    // against length; readRegion cuts off any surplus.
    buffer.assign(requested, 0);
    int64_t moved = requested;
    if (!bulkInEndpoint->xferData(buffer.data(), moved, true)) {
        bulkInEndpoint->abort();
        pause(FailedTransferPause);
        return false;
    }
    return moved >= static_cast<int64_t>(length);
}

bool RuxaFlashProgrammer::readRegion(int region, std::vector<uint8_t>& buffer)
{
    const uint32_t size = ruxaRegionSize(region);
    const uint32_t address = ruxaRegionFlashAddress(region);
    if (!usbDevice || size == 0xFFFFFFFF
        || !ruxaPrepareFlashAccess(*usbDevice, bulkInEndpoint, bulkOutEndpoint)) {
        return false;
    }
    for (int attempt = 0; attempt < ReadAttempts; ++attempt) {
        if (readOnce(address, size, buffer)) {
            buffer.resize(size);
            return true;
        }
    }
    return false;
}

bool RuxaFlashProgrammer::readBoardInfo(std::array<uint8_t, RuxaBoardInfoBytes>& record)
{
    std::vector<uint8_t> region;
    if (!readRegion(RuxaBoardInfoRegion, region)) {
        return false;
    }
    std::copy(region.begin(), region.begin() + static_cast<std::ptrdiff_t>(record.size()),
        record.begin());
    return true;
}

ErrorCodes_t RuxaFlashProgrammer::loadFpga()
{
    if (!usbDevice) {
        return ErrorFwLoadingFailed;
    }
    return ruxaLoadFpgaFromFlash(*usbDevice);
}

bool RuxaFlashProgrammer::verifyRegion(int region, const uint8_t* data, uint32_t length)
{
    const uint32_t size = ruxaRegionSize(region);
    const uint32_t offset = ruxaRegionDataOffset(region);
    // Comparing with size - offset avoids a sum that could wrap: with offset 0x100 and length
    // 0xFFFFFFFF, offset + length would be 0xFF in 32 bits and pass.
    if (size == 0xFFFFFFFF || length > size - offset) {
        return false;
    }
    std::vector<uint8_t> content;
    if (!readRegion(region, content)) {
        return false;
    }
    // With length 0 data is not touched and may be null, but the region must still have been
    // readable.
    return length == 0 || std::memcmp(content.data() + offset, data, length) == 0;
}

// ---- erasing --------------------------------------------------------------------

bool RuxaFlashProgrammer::eraseSector(uint32_t address)
{
    UsbDevice& device = *usbDevice;
    uint8_t status = 0;
    ruxaFlashReadStatus(device, status);
    for (int attempt = 0; attempt < WriteEnableAttempts && (status & RuxaFlashWriteEnabled) == 0;
         ++attempt) {
        ruxaFlashWriteEnable(device);
        pause(WriteEnablePause);
        ruxaFlashReadStatus(device, status);
    }
    // The erase is sent whatever the latch says; a sector left unerased
    // shows in the verification.
    if (!ruxaFlashEraseSector(device, address)) {
        return false;
    }
    ruxaFlashReadStatus(device, status);
    // The status is read once before the loop and again after each pause. A sector still busy
    // after 500 pauses of 10 ms fails.
    for (int poll = 0; (status & RuxaFlashBusy) != 0; ++poll) {
        if (poll == EraseBusyPolls) {
            return false;
        }
        pause(EraseBusyPause);
        ruxaFlashReadStatus(device, status);
    }
    return true;
}

bool RuxaFlashProgrammer::eraseRegion(int region)
{
    const uint32_t size = ruxaRegionSize(region);
    const uint32_t address = ruxaRegionFlashAddress(region);
    if (!usbDevice || size == 0xFFFFFFFF
        || !ruxaPrepareFlashAccess(*usbDevice, bulkInEndpoint, bulkOutEndpoint)) {
        return false;
    }
    // The offset is lowered before the erase, so three sectors go in the order 2, 1, 0 and the
    // unsigned counter ends at 0 without wrapping. A failure leaves the lower sectors as they
    // were.
    for (uint32_t offset = size; offset > 0;) {
        offset -= std::min(offset, RuxaSectorBytes);
        if (!eraseSector(address + offset)) {
            return false;
        }
    }
    return true;
}

// ---- writing --------------------------------------------------------------------

bool RuxaFlashProgrammer::program(uint32_t address, std::vector<uint8_t>& bytes)
{
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    // The write is started once for the full size; the chunks below continue it and carry no
    // address of their own.
    if (!ruxaPrepareFlashAccess(*usbDevice, bulkInEndpoint, bulkOutEndpoint)
        || !ruxaStartFlashWrite(*usbDevice, address, size)) {
        return false;
    }
    uint32_t done = 0;
    int failures = 0;
    while (done < size) {
        // The last chunk may be short: 2500 bytes go as 1024, 1024 and 452.
        const uint32_t n = std::min(WriteChunkBytes, size - done);
        int64_t moved = n;
        const bool ok = bulkOutEndpoint->xferData(bytes.data() + done, moved);
        if (moved < 0) {
            return false; // the board is gone
        }
        // Bytes moved by a failed transfer count too: if 512 of 1024 went out, the next transfer
        // starts 512 further on, so nothing is sent twice.
        done += static_cast<uint32_t>(std::min<int64_t>(moved, n));
        // A transfer that succeeds but moves nothing counts as a failure; otherwise the loop could
        // run forever without progress.
        if (ok && moved > 0) {
            failures = 0;
            continue;
        }
        if (++failures == WriteFailuresInARow) {
            return false;
        }
        bulkOutEndpoint->abort();
        pause(FailedTransferPause);
    }
    return true;
}

bool RuxaFlashProgrammer::writeRegion(int region, const uint8_t* data, uint32_t length)
{
    const uint32_t size = ruxaRegionSize(region);
    const uint32_t offset = ruxaRegionDataOffset(region);
    if (!usbDevice || size == 0xFFFFFFFF || length > size - offset) {
        return false;
    }
    std::vector<uint8_t> image(size, 0xFF);
    if (region == RuxaBoardInfoRegion || region == RuxaFpgaImageRegion) {
        // The shared sector keeps what the other region holds in it.
        std::vector<uint8_t> shared;
        // A failed read ends the write here, before anything is erased, so the flash keeps its
        // content.
        if (!readRegion(RuxaBoardInfoRegion, shared)) {
            return false;
        }
        std::copy(shared.begin(), shared.end(), image.begin());
    }
    // The data go in after the shared content, so they replace the old bytes where both overlap.
    if (length > 0) {
        std::memcpy(image.data() + offset, data, length);
    }

    pause(AroundErasePause);
    if (!eraseRegion(region)) {
        return false;
    }
    pause(AroundErasePause);
    // True means that all bytes were transferred, not that the flash was compared with them; that
    // is verifyRegion's task.
    return program(ruxaRegionFlashAddress(region), image);
}
