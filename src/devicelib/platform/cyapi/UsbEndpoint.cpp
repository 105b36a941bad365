/*
 * Holds what all endpoints share and forwards reset and abort to the linked board, naming the
 * session and address. Without a link or board both answer false.
 */
#include "devicelib/platform/cyapi/UsbEndpoint.h"

#include "devicelib/platform/simulated/SimulatedUsbDataBoard.h"

#include <utility>

namespace cyapi {

UsbEndpoint::UsbEndpoint(std::shared_ptr<const UsbLink> link, uint8_t address, UsbTransferKind kind,
    uint32_t maxPacketSize)
    : link_(std::move(link))
    , address_(address)
    , kind_(kind)
    , maxPacketSize_(maxPacketSize)
{
    // Starts at one packet; setXferSize may change it later.
    xferSize_ = maxPacketSize;
}

UsbEndpoint::~UsbEndpoint() = default;

bool UsbEndpoint::reset()
{
    return link_ && link_->board && link_->board->resetEndpoint(link_->session, address_);
}

bool UsbEndpoint::abort()
{
    return link_ && link_->board && link_->board->abortEndpoint(link_->session, address_);
}

} // namespace cyapi
