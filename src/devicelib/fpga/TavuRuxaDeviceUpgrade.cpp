// The firmware upgrade of the USB data board: the FX3 boot image, the FPGA
// image and the board-information record rewritten in the board's flash.
#include "devicelib/fpga/TavuRuxaDevice.h"

#include "devicelib/core/BoundedFileReader.h"
#include "devicelib/fpga/RuxaBoardAccess.h"
#include "devicelib/fpga/RuxaFirmwareImage.h"
#include "devicelib/fpga/RuxaFlashProgrammer.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The folder of the image files, in the working folder.
constexpr const char* FirmwareFolder = "FW";
// The boot image revision the upgrade brings.
constexpr uint8_t BootImageRevision = 4;

using Record = std::array<uint8_t, RuxaBoardInfoBytes>;

// The flash programmer of the upgrade: one for the whole run, built when the
// program starts (transfer size 1 MiB, no board open). Upgrades take turns:
// each holds the lock for as long as it uses the programmer, so that two
// boards upgraded from two threads never share its board handle.
RuxaFlashProgrammer upgradeProgrammer(FirmwareFolder);
std::mutex upgradeProgrammerMutex;

// The programmer for one upgrade: taken under the lock, its board closed
// again on every way out.
class ProgrammerSession {
public:
    ProgrammerSession()
        : lock_(upgradeProgrammerMutex)
    { }
    ~ProgrammerSession() { upgradeProgrammer.openDevice(0, false); }
    ProgrammerSession(const ProgrammerSession&) = delete;
    ProgrammerSession& operator=(const ProgrammerSession&) = delete;
    RuxaFlashProgrammer& programmer() { return upgradeProgrammer; }

private:
    std::lock_guard<std::mutex> lock_;
};

// Reads one image file of the firmware folder, of at most limit bytes, and
// checks that it is an image of this kind: Success, ErrorFwNotFound when
// there is no such regular file, ErrorFwUpgradeFailed when it is too large
// for its flash region, does not read, or is not an image of this kind.
ErrorCodes_t readImageFile(const std::string& name, std::size_t limit,
    RuxaFirmwareImage::Kind_t kind, std::vector<uint8_t>& bytes)
{
    const std::string path = std::string(FirmwareFolder) + "/" + name;
    switch (BoundedFileReader::read(path, limit, bytes)) {
    case BoundedFileReader::ReadOk:
        break;
    case BoundedFileReader::ReadMissing:
    case BoundedFileReader::ReadNotRegularFile:
        return ErrorFwNotFound;
    case BoundedFileReader::ReadTooLarge:
    case BoundedFileReader::ReadFailed:
        return ErrorFwUpgradeFailed;
    }
    return RuxaFirmwareImage::isImage(kind, bytes) ? Success : ErrorFwUpgradeFailed;
}

// The record in the flash is the expected one; when it is not, it is
// written again (best effort: the board may be gone).
void restoreRecord(RuxaFlashProgrammer& programmer, const Record& expected)
{
    Record present{};
    if (programmer.readBoardInfo(present) && present == expected) {
        return;
    }
    programmer.writeRegion(
        RuxaBoardInfoRegion, expected.data(), static_cast<uint32_t>(expected.size()));
}

} // namespace

ErrorCodes_t TavuRuxaDevice::upgradeDevice(std::string deviceId)
{
    ProgrammerSession session;
    RuxaFlashProgrammer& programmer = session.programmer();
    // A board left in its FX3 boot loader is started from the boot image
    // first: until then it answers no request and cannot be identified.
    programmer.startBoardFirmware(ruxaFindDeviceIndex(deviceId));

    DeviceTypes_t type = TypeSabrelOldFw;
    if (getDeviceType(deviceId, type) != Success) {
        return ErrorDeviceTypeNotRecognized;
    }
    // Callers run the upgrade only for a type that has one; the file name
    // of any other is empty and does not open.
    const FwUpgradeInfo_t upgrade = ruxaFwUpgradeInfo(type);
    const int index = ruxaFindDeviceIndex(deviceId);
    if (index < 0) {
        return ErrorDeviceConnectionFailed;
    }

    if (!programmer.openDevice(index, true)) {
        return ErrorDeviceConnectionFailed;
    }
    Record oldRecord{};
    if (!programmer.readBoardInfo(oldRecord)) {
        return ErrorFwUpgradeFailed;
    }

    // Every file is read, checked against its region and checked to be an
    // image of its kind before anything is erased: whatever the flash takes
    // is what the board starts from.
    const bool bootImageNeeded = oldRecord[RuxaInfoBootRevisionByte] < BootImageRevision;
    const std::size_t bootLimit
        = ruxaRegionSize(RuxaBootImageRegion) - ruxaRegionDataOffset(RuxaBootImageRegion);
    std::vector<uint8_t> bootImage;
    if (bootImageNeeded) {
        const ErrorCodes_t read = readImageFile(RuxaFlashProgrammer::BootImageFileName, bootLimit,
            RuxaFirmwareImage::BootImage, bootImage);
        if (read != Success) {
            return read;
        }
    }
    // The FPGA record: a 32-bit little-endian length, then the image.
    const std::size_t fpgaLimit
        = ruxaRegionSize(RuxaFpgaImageRegion) - ruxaRegionDataOffset(RuxaFpgaImageRegion) - 4;
    std::vector<uint8_t> fpgaImage;
    const ErrorCodes_t read
        = readImageFile(upgrade.fwFileName, fpgaLimit, RuxaFirmwareImage::FpgaImage, fpgaImage);
    if (read != Success) {
        return read;
    }
    std::vector<uint8_t> fpgaRecord;
    fpgaRecord.reserve(fpgaImage.size() + 4);
    const uint32_t fpgaLength = static_cast<uint32_t>(fpgaImage.size());
    for (int i = 0; i < 4; ++i) {
        fpgaRecord.push_back(static_cast<uint8_t>(fpgaLength >> (8 * i)));
    }
    fpgaRecord.insert(fpgaRecord.end(), fpgaImage.begin(), fpgaImage.end());
    const uint32_t fpgaRecordBytes = static_cast<uint32_t>(fpgaRecord.size());

    // 1. The boot image. Region 0 lies apart from the record, which still
    // holds the old revision should this fail.
    if (bootImageNeeded) {
        const uint32_t bytes = static_cast<uint32_t>(bootImage.size());
        if (!programmer.writeRegion(RuxaBootImageRegion, bootImage.data(), bytes)
            || !programmer.verifyRegion(RuxaBootImageRegion, bootImage.data(), bytes)) {
            return ErrorFwUpgradeFailed;
        }
    }

    // 2. The FPGA image. Its first sector also holds the record, which is
    // programmed back unchanged (the old firmware version).
    if (!programmer.writeRegion(RuxaFpgaImageRegion, fpgaRecord.data(), fpgaRecordBytes)
        || !programmer.verifyRegion(RuxaFpgaImageRegion, fpgaRecord.data(), fpgaRecordBytes)) {
        restoreRecord(programmer, oldRecord);
        return ErrorFwUpgradeFailed;
    }

    // 3. The FPGA must load from the new image before the board is said to
    // run it: a board whose record names the new version but whose FPGA
    // does not load could neither connect nor be offered the upgrade again.
    // Until the record is written it names the old version, and the board
    // stays upgradable.
    if (programmer.loadFpga() != Success) {
        restoreRecord(programmer, oldRecord);
        return ErrorFwUpgradeFailed;
    }

    // 4. The record, last: the new firmware version (and boot revision).
    // Rewriting its sector programs the start of the FPGA record again, so
    // that is verified once more too.
    Record newRecord = oldRecord;
    newRecord[RuxaInfoFwVersionByte] = upgrade.fwVersion;
    if (bootImageNeeded) {
        newRecord[RuxaInfoBootRevisionByte] = BootImageRevision;
    }
    if (!programmer.writeRegion(
            RuxaBoardInfoRegion, newRecord.data(), static_cast<uint32_t>(newRecord.size()))
        || !programmer.verifyRegion(
            RuxaBoardInfoRegion, newRecord.data(), static_cast<uint32_t>(newRecord.size()))
        || !programmer.verifyRegion(RuxaFpgaImageRegion, fpgaRecord.data(), fpgaRecordBytes)) {
        // The board keeps reporting its former version; the boot image
        // revision written in step 1 is true either way.
        Record restored = newRecord;
        restored[RuxaInfoFwVersionByte] = oldRecord[RuxaInfoFwVersionByte];
        restoreRecord(programmer, restored);
        return ErrorFwUpgradeFailed;
    }
    return Success;
}
