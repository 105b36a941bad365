#ifndef TAVU_DEVICELIB_PLATFORM_CYAPI_FX3DEVICE_H
#define TAVU_DEVICELIB_PLATFORM_CYAPI_FX3DEVICE_H

#include "devicelib/platform/cyapi/UsbDevice.h"

#include <string>

namespace cyapi {

// Where a firmware download goes: the FX3's RAM (the image runs at once and
// is lost at the next power-up).
enum class Fx3FirmwareTarget { Ram };

enum class Fx3DownloadResult {
    Success, // the image runs; the board enumerates anew, so this
    // handle's board is gone and must be opened again
    FileError, // the image file cannot be read
    InvalidImage, // the boot loader refused the image
    NotInBootLoader, // the board runs its own firmware
    Failed // no board open, or it did not answer
};

// A UsbDevice handle with the FX3 controller's boot-loader support: whether
// the FX3 runs its boot loader (instead of the board firmware), and the
// download of an FX3 boot image file into its RAM.
class Fx3Device : public UsbDevice {
public:
    explicit Fx3Device(const std::string& interfaceId = DataBoardInterfaceId);

    bool isBootLoaderRunning() const;
    Fx3DownloadResult downloadFw(const std::string& path, Fx3FirmwareTarget target);
};

} // namespace cyapi

#endif
