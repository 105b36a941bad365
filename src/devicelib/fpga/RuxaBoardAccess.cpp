/*
 * Reaches a USB data board through the CyAPI substitute: finds it by serial number, sets up its
 * bulk endpoints, sends its vendor requests and gives the layout of its flash. The named requests
 * go through outRequest or byteRequest, and both end in ruxaVendorRequest, which fills in the
 * device's control endpoint and runs the transfer. Flash work begins with ruxaPrepareFlashAccess;
 * after ruxaStartFlashRead or ruxaStartFlashWrite the flash bytes themselves travel over the bulk
 * endpoints. Nothing is remembered here between calls, so the order of the steps is up to the
 * caller.
 */
#include "devicelib/fpga/RuxaBoardAccess.h"

#include "devicelib/core/Clock.h"
#include "devicelib/platform/cyapi/Fx3Device.h"
#include "devicelib/platform/cyapi/UsbControlEndpoint.h"

#include <chrono>
#include <vector>

using cyapi::UsbControlEndpoint;
using cyapi::UsbDevice;
using cyapi::UsbEndpoint;
using cyapi::UsbRequestDirection;
using cyapi::UsbRequestTarget;
using cyapi::UsbRequestType;
using cyapi::UsbTransferKind;

namespace {

// Attempts of the start and erase requests.
constexpr int StartAttempts = 4;
constexpr std::chrono::milliseconds AfterStartReadPause(100);
constexpr std::chrono::milliseconds AfterStartWritePause(500);
// The FPGA load from the flash.
constexpr std::chrono::milliseconds FpgaLoadPause(1000);
constexpr std::chrono::milliseconds FpgaLoadPoll(100);

// Shifts instead of copying memory, so the lowest byte comes first on any host: 0x00080000 is
// appended as 00 00 08 00.
void appendLe32(std::vector<uint8_t>& bytes, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// An out request with 32-bit data words.
bool outRequest(UsbDevice& device, uint8_t request, const std::vector<uint32_t>& words = {})
{
    std::vector<uint8_t> data;
    for (uint32_t w : words) {
        appendLe32(data, w);
    }
    // A variable of its own because ruxaVendorRequest takes the length by reference. With no words
    // it is 0 and the data pointer is null, which makes a request without a data stage.
    int64_t length = static_cast<int64_t>(data.size());
    return ruxaVendorRequest(device, request, false, data.empty() ? nullptr : data.data(), length);
}

// A one-byte in request; failure leaves failValue.
bool byteRequest(UsbDevice& device, uint8_t request, uint8_t failValue, uint8_t& answer)
{
    uint8_t byte = 0;
    int64_t length = 1;
    // A transfer that completes without delivering the byte counts as a failure too. Otherwise the
    // initial 0 would reach the caller, and as a load status 0 means "still loading".
    if (ruxaVendorRequest(device, request, true, &byte, length) && length == 1) {
        answer = byte;
        return true;
    }
    answer = failValue;
    return false;
}

// Repeats at once, without a pause, and stops at the first success so that an accepted request is
// not sent again.
bool outRequestWithAttempts(UsbDevice& device, uint8_t request, const std::vector<uint32_t>& words)
{
    for (int attempt = 0; attempt < StartAttempts; ++attempt) {
        if (outRequest(device, request, words)) {
            return true;
        }
    }
    return false;
}

} // namespace

// ---- enumeration --------------------------------------------------------------------

int ruxaCountDevices()
{
    UsbDevice device;
    return device.deviceCount();
}

std::string ruxaGetDeviceSerial(int index)
{
    UsbDevice device;
    if (index < 0 || index >= device.deviceCount() || !device.open(index)) {
        return std::string();
    }
    const std::wstring wide = device.serialNumber();
    std::string serial;
    serial.reserve(wide.size());
    for (wchar_t c : wide) {
        // Where wchar_t is signed, the cast turns a negative character into a large number, so it
        // becomes '?' instead of passing as a small one.
        serial.push_back(static_cast<unsigned long>(c) <= 0xFF ? static_cast<char>(c) : '?');
    }
    return serial;
}

// The count is taken once, but ruxaGetDeviceSerial checks the index again on its own handle, so a
// board unplugged during the search reads as the empty text.
int ruxaFindDeviceIndex(const std::string& serial)
{
    const int count = ruxaCountDevices();
    for (int i = 0; i < count; ++i) {
        if (ruxaGetDeviceSerial(i) == serial) {
            return i;
        }
    }
    return -1;
}

bool ruxaBootLoaderRunning(int index)
{
    cyapi::Fx3Device fx3;
    return index >= 0 && fx3.open(index) && fx3.isBootLoaderRunning();
}

// ---- bulk endpoints ---------------------------------------------------------------

void ruxaFindBulkEndpoints(const UsbDevice& device, UsbEndpoint*& in, UsbEndpoint*& out)
{
    in = nullptr;
    out = nullptr;
    for (UsbEndpoint* ep : device.endpoints()) {
        if (ep->transferKind() != UsbTransferKind::Bulk) {
            continue;
        }
        if (ep->isIn()) {
            in = ep;
        } else {
            out = ep;
        }
    }
}

bool ruxaResetBulkEndpoints(UsbEndpoint* in, UsbEndpoint* out)
{
    // A missing endpoint is a failure here, whereas ruxaConfigureBulkEndpoints returns silently
    // and leaves size as it was.
    if (in == nullptr || out == nullptr || !in->reset()) {
        return false;
    }
    return out->reset();
}

void ruxaConfigureBulkEndpoints(uint32_t& size, UsbEndpoint* in, UsbEndpoint* out)
{
    if (in == nullptr || out == nullptr) {
        return;
    }
    in->setTimeOut(RuxaBulkTimeOutMs);
    out->setTimeOut(RuxaBulkTimeOutMs);
    const uint32_t packet = in->maxPacketSize();
    // The test avoids a division by zero. With 1024-byte packets a size of 100000 becomes 99328,
    // that is 97 packets; a size below one packet would become 0, so callers must ask for at least
    // one.
    if (packet > 0) {
        size -= size % packet;
    }
    in->setXferSize(size);
    out->setXferSize(out->maxPacketSize());
}

// ---- vendor requests ----------------------------------------------------------------

bool ruxaVendorRequest(UsbDevice& device, uint8_t request, bool in, uint8_t* data, int64_t& length)
{
    UsbControlEndpoint* ep = device.controlEndpoint();
    if (ep == nullptr) {
        length = 0;
        return false;
    }
    // The request is described by fields of the endpoint object, not by arguments of xferData, so
    // all six are set before each transfer and nothing from an earlier request carries over.
    ep->target = UsbRequestTarget::Device;
    ep->requestType = UsbRequestType::Vendor;
    ep->direction = in ? UsbRequestDirection::FromDevice : UsbRequestDirection::ToDevice;
    ep->requestCode = request;
    ep->value = 0;
    ep->index = 0;
    return ep->xferData(data, length);
}

bool ruxaGetFpgaLoadStatus(UsbDevice& device, uint8_t& status)
{
    // Using "failed" as the fallback also ends the polling loop of ruxaLoadFpgaFromFlash when the
    // board stops answering.
    return byteRequest(device, RuxaRequestFpgaLoadStatus, RuxaFpgaLoadFailed, status);
}

bool ruxaIsFpgaConfigured(UsbDevice& device, uint8_t& configured)
{
    // The fallback 2 is not 0, so ruxaPrepareFlashAccess treats a board that did not answer as
    // configured and still asks it to release the flash.
    return byteRequest(device, RuxaRequestIsFpgaConfigured, 2, configured);
}

bool ruxaStartFpgaLoad(UsbDevice& device)
{
    return outRequest(device, RuxaRequestStartFpgaLoad);
}

bool ruxaFlashWriteEnable(UsbDevice& device)
{
    return outRequest(device, RuxaRequestFlashWriteEnable);
}

bool ruxaFlashReadStatus(UsbDevice& device, uint8_t& status)
{
    // 0xFF sets the write-enabled bit as well as the busy bit, so a caller waiting for write
    // enable must also check the returned bool.
    return byteRequest(device, RuxaRequestFlashReadStatus, 0xFF, status);
}

bool ruxaStartFlashRead(UsbDevice& device, uint32_t address, uint32_t& length)
{
    // Rounded before the request is sent, so the board and the caller agree on the byte count:
    // 1500 becomes 2048, while 1024 stays 1024. The caller has to read the raised length from the
    // bulk endpoint, and it stays raised even if the request fails.
    length = (length + 1023u) & ~1023u;
    const bool started
        = outRequestWithAttempts(device, RuxaRequestStartFlashRead, {address, length});
    // The pause is taken whether or not an attempt succeeded.
    deviceClock().sleepFor(AfterStartReadPause);
    return started;
}

bool ruxaStartFlashWrite(UsbDevice& device, uint32_t address, uint32_t length)
{
    const bool started
        = outRequestWithAttempts(device, RuxaRequestStartFlashWrite, {address, length});
    deviceClock().sleepFor(AfterStartWritePause);
    return started;
}

bool ruxaFlashEraseSector(UsbDevice& device, uint32_t address)
{
    return outRequestWithAttempts(device, RuxaRequestFlashEraseSector, {address});
}

ErrorCodes_t ruxaLoadFpgaFromFlash(UsbDevice& device)
{
    Clock& clock = deviceClock();
    if (!ruxaStartFpgaLoad(device)) {
        return ErrorFwLoadingFailed;
    }
    clock.sleepFor(FpgaLoadPause);
    uint8_t status = RuxaFpgaLoadFailed;
    ruxaGetFpgaLoadStatus(device, status);
    // waited adds up only the polling sleeps, not the first pause or the time the requests take.
    // With a 10000 ms limit and 100 ms steps, a board that keeps loading is asked once before the
    // loop and 100 times in it, then given up at waited = 10000.
    for (std::chrono::milliseconds waited(0); status == RuxaFpgaLoading; waited += FpgaLoadPoll) {
        if (waited >= RuxaFpgaLoadTimeOut) {
            return ErrorFwLoadingFailed;
        }
        clock.sleepFor(FpgaLoadPoll);
        ruxaGetFpgaLoadStatus(device, status);
    }
    if (status == RuxaFpgaLoadFailed) {
        return ErrorFwLoadingFailed;
    }
    clock.sleepFor(FpgaLoadPause);
    return Success;
}

bool ruxaPrepareFlashAccess(UsbDevice& device, UsbEndpoint* in, UsbEndpoint* out)
{
    uint8_t configured = 0;
    ruxaIsFpgaConfigured(device, configured);
    // An FPGA without a configuration does not hold the flash, so there is nothing to release. The
    // endpoints are not reset on this path and may even be null.
    if (configured == 0) {
        return true;
    }
    if (!outRequest(device, RuxaRequestPrepareFlashAccess)) {
        return false;
    }
    return in != nullptr && out != nullptr && in->reset() && out->reset();
}

// ---- flash regions ------------------------------------------------------------------

uint32_t ruxaRegionSize(int region)
{
    switch (region) {
    case RuxaBootImageRegion:
        return 0x80000;
    case RuxaBoardInfoRegion:
        return 0x10000;
    case RuxaFpgaImageRegion:
        return 0x400000;
    default:
        return 0xFFFFFFFF;
    }
}

// Board information and FPGA image share one address, so erasing the first sector of either wipes
// both; a caller must save and rewrite the part it means to keep.
uint32_t ruxaRegionFlashAddress(int region)
{
    switch (region) {
    case RuxaBootImageRegion:
        return 0x000000;
    case RuxaBoardInfoRegion:
    case RuxaFpgaImageRegion:
        return 0x080000;
    default:
        return 0xFFFFFFFF;
    }
}

// Added to the region's flash address, this gives the start of the payload: for the FPGA image
// 0x080000 + 256 = 0x080100, just behind the bytes kept for the board information.
uint32_t ruxaRegionDataOffset(int region)
{
    switch (region) {
    case RuxaBootImageRegion:
    case RuxaBoardInfoRegion:
        return 0;
    case RuxaFpgaImageRegion:
        return 256;
    default:
        return 0xFFFFFFFF;
    }
}
