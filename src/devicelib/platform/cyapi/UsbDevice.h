#ifndef TAVU_DEVICELIB_PLATFORM_CYAPI_USBDEVICE_H
#define TAVU_DEVICELIB_PLATFORM_CYAPI_USBDEVICE_H

#include "devicelib/platform/cyapi/UsbBulkEndpoint.h"
#include "devicelib/platform/cyapi/UsbControlEndpoint.h"
#include "devicelib/platform/cyapi/UsbEndpoint.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cyapi {

// The device interface the USB data boards' driver registers; a UsbDevice
// made on another interface sees no board.
extern const char* const DataBoardInterfaceId;

// A handle on the USB data boards attached to the computer (the simulated
// boards of sim::SimulatedDeviceRegistry): it lists them by index,
// opens one at a time, and offers the open board's serial number and
// endpoints. Several handles may have the same board open at once, from
// different threads. A handle is meant for one thread at a time, except
// that close may come from another thread: it ends a waiting transfer.
class UsbDevice {
public:
    // A handle on the boards of the driver interface; the first board (index
    // 0) is opened at once when there is one.
    explicit UsbDevice(const std::string& interfaceId = DataBoardInterfaceId);
    // Closes the board.
    virtual ~UsbDevice();
    UsbDevice(const UsbDevice&) = delete;
    UsbDevice& operator=(const UsbDevice&) = delete;

    // Number of boards on the interface now (0-255).
    int deviceCount() const;
    // Opens the board at this index of the current list, closing the one
    // held before. True on success; the endpoints are then available.
    bool open(int index);
    // Releases the board; the endpoints then only fail.
    void close();
    bool isOpen() const;

    // Whether the open board reports that it is ready for its commands at
    // once, so that the waits its hardware needs (the settling of a freshly
    // loaded FPGA) may be skipped. Only a simulated board set ready at once
    // reports it; a real board never does and gets every wait.
    bool isBoardReady() const;
    // The open board's serial number (empty when none is open).
    std::wstring serialNumber() const;

    // The open board's endpoints: the control endpoint first, then the bulk
    // endpoints (none while the board runs its boot loader).
    int endpointCount() const;
    std::vector<UsbEndpoint*> endpoints() const;
    // Endpoint i, or null when there is none.
    UsbEndpoint* endpoint(int i) const;
    // The control endpoint, or null when no board is open.
    UsbControlEndpoint* controlEndpoint() const;

protected:
    UsbDevice(const std::string& interfaceId, bool fx3Handle);
    // The open board and session (board null when none).
    std::shared_ptr<const UsbLink> link() const;

private:
    const bool interfaceMatches_;
    const bool fx3Handle_;
    mutable std::mutex mutex_;
    std::shared_ptr<const UsbLink> link_;
    std::vector<std::unique_ptr<UsbEndpoint>> endpoints_;
    // Endpoints of boards closed before, kept so that no pointer handed out
    // dangles while this handle lives.
    std::vector<std::unique_ptr<UsbEndpoint>> retired_;
};

} // namespace cyapi

#endif
