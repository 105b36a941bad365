#ifndef TAVU_DEVICELIB_PLATFORM_CYAPI_USBBULKENDPOINT_H
#define TAVU_DEVICELIB_PLATFORM_CYAPI_USBBULKENDPOINT_H

#include "devicelib/platform/cyapi/UsbEndpoint.h"

namespace cyapi {

// A bulk endpoint of an open board: OUT (address 0x01) carries command
// messages or flash data to the board, IN (address 0x81) the board's frames
// or flash data back.
class UsbBulkEndpoint : public UsbEndpoint {
public:
    UsbBulkEndpoint(std::shared_ptr<const UsbLink> link, uint8_t address, uint32_t maxPacketSize);

    bool xferData(uint8_t* buffer, int64_t& length, bool packetMode = false) override;
};

} // namespace cyapi

#endif
