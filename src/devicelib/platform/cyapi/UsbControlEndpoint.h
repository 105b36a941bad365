#ifndef TAVU_DEVICELIB_PLATFORM_CYAPI_USBCONTROLENDPOINT_H
#define TAVU_DEVICELIB_PLATFORM_CYAPI_USBCONTROLENDPOINT_H

#include "devicelib/platform/cyapi/UsbEndpoint.h"

namespace cyapi {

// Who a control request is addressed to, its kind and its direction (the
// fields of the request's set-up packet).
enum class UsbRequestTarget : uint8_t { Device = 0, Interface = 1, Endpoint = 2, Other = 3 };
enum class UsbRequestType : uint8_t { Standard = 0, Class = 1, Vendor = 2 };
enum class UsbRequestDirection : uint8_t { ToDevice = 0, FromDevice = 1 };

// The control endpoint (address 0) of an open board, through which vendor
// requests go: set the request's fields, then xferData with the data stage
// (FromDevice: the buffer receives the answer, length its size; ToDevice:
// the buffer holds the data sent, length 0 for none). A request the board
// does not take is stalled: xferData answers false.
class UsbControlEndpoint : public UsbEndpoint {
public:
    static constexpr uint32_t DefaultControlTimeOutMs = 1000;

    UsbControlEndpoint(std::shared_ptr<const UsbLink> link, uint32_t maxPacketSize);

    UsbRequestTarget target = UsbRequestTarget::Device;
    UsbRequestType requestType = UsbRequestType::Vendor;
    UsbRequestDirection direction = UsbRequestDirection::FromDevice;
    uint8_t requestCode = 0;
    uint16_t value = 0;
    uint16_t index = 0;

    // The first byte of the set-up packet built from the fields above.
    uint8_t setupRequestType() const;

    bool xferData(uint8_t* buffer, int64_t& length, bool packetMode = false) override;
};

} // namespace cyapi

#endif
