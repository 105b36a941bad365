#ifndef TAVU_DEVICELIB_PLATFORM_CYAPI_USBENDPOINT_H
#define TAVU_DEVICELIB_PLATFORM_CYAPI_USBENDPOINT_H

#include <cstdint>
#include <memory>

namespace sim {
class SimulatedUsbDataBoard;
}

namespace cyapi {

// The transfer kinds of a USB endpoint, by their number in the endpoint
// descriptor.
enum class UsbTransferKind : uint8_t { Control = 0, Isochronous = 1, Bulk = 2, Interrupt = 3 };

// The board an open UsbDevice reaches and the session it opened; shared by
// the device and its endpoints. Never changes once made.
struct UsbLink {
    std::shared_ptr<sim::SimulatedUsbDataBoard> board;
    uint64_t session = 0;
};

// One endpoint of an open USB data board. Endpoints belong to the UsbDevice
// that opened the board; a pointer to one stays valid for the life of that
// UsbDevice, but after the device is closed or opens another board the old
// endpoints only fail.
//
// A transfer blocks, on the device library's clock, until it completes,
// fails or its time-out passes. reset and abort may come from another
// thread than a waiting transfer: abort ends it.
class UsbEndpoint {
public:
    // Time-out of a transfer when none was set.
    static constexpr uint32_t DefaultTimeOutMs = 10000;

    virtual ~UsbEndpoint();
    UsbEndpoint(const UsbEndpoint&) = delete;
    UsbEndpoint& operator=(const UsbEndpoint&) = delete;

    // The endpoint address (bit 7 set for IN), its transfer kind, its
    // direction and the largest packet it moves.
    uint8_t address() const { return address_; }
    UsbTransferKind transferKind() const { return kind_; }
    bool isIn() const { return (address_ & 0x80) != 0; }
    uint32_t maxPacketSize() const { return maxPacketSize_; }

    // Time-out of each transfer, in milliseconds.
    void setTimeOut(uint32_t milliseconds) { timeOutMs_ = milliseconds; }
    uint32_t timeOut() const { return timeOutMs_; }
    // The driver's transfer size for this endpoint, in bytes. It does not
    // limit the length of a transfer.
    void setXferSize(uint32_t bytes) { xferSize_ = bytes; }
    uint32_t xferSize() const { return xferSize_; }

    // Moves `length` bytes between buffer and the board (IN: into buffer).
    // Answers true when the transfer completed; length then holds the bytes
    // moved, which for IN may be fewer than asked (a short transfer). On
    // failure length holds the bytes moved before the failure, or -1 when
    // the board is gone (unplugged, or enumerated anew since it was opened).
    // In packet mode an IN transfer moves one maximum-size packet at a time
    // until the length is reached or a packet comes short.
    virtual bool xferData(uint8_t* buffer, int64_t& length, bool packetMode = false) = 0;

    // Resets the endpoint (the board drops what it held for it); true when
    // the board acknowledged.
    bool reset();
    // Ends the endpoint's pending transfers; true when the board is there.
    bool abort();

protected:
    UsbEndpoint(std::shared_ptr<const UsbLink> link, uint8_t address, UsbTransferKind kind,
        uint32_t maxPacketSize);

    const std::shared_ptr<const UsbLink> link_;

private:
    const uint8_t address_;
    const UsbTransferKind kind_;
    const uint32_t maxPacketSize_;
    uint32_t timeOutMs_ = DefaultTimeOutMs;
    uint32_t xferSize_ = 0;
};

} // namespace cyapi

#endif
