/*
 * Carries out bulk transfers by passing them to the linked board under the endpoint's time-out.
 * The address's direction bit chooses between sending and receiving, and packet mode splits only a
 * receive into several board calls.
 */
#include "devicelib/platform/cyapi/UsbBulkEndpoint.h"

#include "devicelib/platform/simulated/SimulatedUsbDataBoard.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace cyapi {

UsbBulkEndpoint::UsbBulkEndpoint(
    std::shared_ptr<const UsbLink> link, uint8_t address, uint32_t maxPacketSize)
    : UsbEndpoint(std::move(link), address, UsbTransferKind::Bulk, maxPacketSize)
{ }

bool UsbBulkEndpoint::xferData(uint8_t* buffer, int64_t& length, bool packetMode)
{
    // A zero length may come with a null buffer.
    if (!link_ || !link_->board || length < 0 || (length > 0 && buffer == nullptr)) {
        length = 0;
        return false;
    }
    sim::SimulatedUsbDataBoard& board = *link_->board;
    const auto timeout = std::chrono::milliseconds(timeOut());
    if (!isIn()) {
        const sim::SimulatedUsbDataBoard::Transfer t
            = board.bulkOut(link_->session, buffer, length, timeout);
        length = t.bytes;
        return t.ok;
    }
    if (!packetMode) {
        const sim::SimulatedUsbDataBoard::Transfer t
            = board.bulkIn(link_->session, buffer, length, timeout);
        length = t.bytes;
        return t.ok;
    }
    // At least 1, since a packet size of 0 would make empty chunks and the loop would not end.
    const int64_t packet = std::max<int64_t>(maxPacketSize(), 1);
    const int64_t wanted = length;
    int64_t done = 0;
    while (done < wanted) {
        const int64_t chunk = std::min(packet, wanted - done);
        // The time-out applies to each packet, so the whole transfer may take longer.
        const sim::SimulatedUsbDataBoard::Transfer t
            = board.bulkIn(link_->session, buffer + done, chunk, timeout);
        // A negative count replaces the bytes already gathered.
        if (t.bytes < 0) {
            length = -1;
            return false;
        }
        done += t.bytes;
        if (!t.ok) {
            length = done;
            return false;
        }
        // With 512-byte packets and 1200 bytes asked, the chunks are 512, 512 and 176; if the
        // second brings 100, the transfer succeeds with 612.
        if (t.bytes < chunk) {
            break; // a short packet ends the transfer
        }
    }
    length = done;
    return true;
}

} // namespace cyapi
