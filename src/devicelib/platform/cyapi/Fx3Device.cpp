/*
 * Adds boot-loader queries and firmware download to the USB device handle. Both work on a copy of
 * the base class's link, so the board object outlives a close from another thread during the call.
 */
#include "devicelib/platform/cyapi/Fx3Device.h"

#include "devicelib/platform/simulated/SimulatedUsbDataBoard.h"
#include "devicelib/platform/simulated/SimulatedUsbFirmwareImage.h"

#include <vector>

namespace cyapi {

// The flag is handed on to the board each time this handle opens one.
Fx3Device::Fx3Device(const std::string& interfaceId)
    : UsbDevice(interfaceId, true)
{ }

bool Fx3Device::isBootLoaderRunning() const
{
    const std::shared_ptr<const UsbLink> l = link();
    return l && l->board->bootLoaderRunning(l->session);
}

Fx3DownloadResult Fx3Device::downloadFw(const std::string& path, Fx3FirmwareTarget target)
{
    const std::shared_ptr<const UsbLink> l = link();
    // Checked before the file is read, so with no board open a bad path also answers Failed.
    if (!l || target != Fx3FirmwareTarget::Ram) {
        return Fx3DownloadResult::Failed;
    }
    std::vector<uint8_t> image;
    if (!sim::SimulatedUsbFirmwareImage::readFile(path, image)) {
        return Fx3DownloadResult::FileError;
    }
    // Translates the board's result into this interface's own; its Failed leaves the switch for
    // the common return.
    switch (l->board->downloadToRam(l->session, image)) {
    case sim::SimulatedUsbDataBoard::DownloadResult::Started:
        return Fx3DownloadResult::Success;
    case sim::SimulatedUsbDataBoard::DownloadResult::NotInBootLoader:
        return Fx3DownloadResult::NotInBootLoader;
    case sim::SimulatedUsbDataBoard::DownloadResult::InvalidImage:
        return Fx3DownloadResult::InvalidImage;
    case sim::SimulatedUsbDataBoard::DownloadResult::Failed:
        break;
    }
    return Fx3DownloadResult::Failed;
}

} // namespace cyapi
