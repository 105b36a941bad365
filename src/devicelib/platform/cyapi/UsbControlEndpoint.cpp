/*
 * Sends control requests to the linked board, building each from the public fields as they stand
 * when xferData is called. The fields keep their values afterwards, so a caller must set again
 * whatever differs in the next request.
 */
#include "devicelib/platform/cyapi/UsbControlEndpoint.h"

#include "devicelib/platform/simulated/SimulatedUsbDataBoard.h"

#include <chrono>
#include <utility>

namespace cyapi {

UsbControlEndpoint::UsbControlEndpoint(std::shared_ptr<const UsbLink> link, uint32_t maxPacketSize)
    : UsbEndpoint(std::move(link), 0x00, UsbTransferKind::Control, maxPacketSize)
{
    // Replaces the longer default that the base class sets.
    setTimeOut(DefaultControlTimeOutMs);
}

uint8_t UsbControlEndpoint::setupRequestType() const
{
    // Direction is bit 7, the type starts at bit 5 and the target fills the low bits: a vendor
    // request from the device gives 0x80 | 0x40 | 0 = 0xC0.
    return static_cast<uint8_t>((direction == UsbRequestDirection::FromDevice ? 0x80 : 0x00)
        | (static_cast<uint8_t>(requestType) << 5) | static_cast<uint8_t>(target));
}

bool UsbControlEndpoint::xferData(uint8_t* buffer, int64_t& length, bool /*packetMode*/)
{
    if (!link_ || !link_->board || length < 0 || (length > 0 && buffer == nullptr)) {
        length = 0;
        return false;
    }
    const sim::SimulatedUsbDataBoard::Transfer t
        = link_->board->controlTransfer(link_->session, setupRequestType(), requestCode, value,
            index, buffer, length, std::chrono::milliseconds(timeOut()));
    length = t.bytes;
    return t.ok;
}

} // namespace cyapi
