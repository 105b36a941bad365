/*
 * Implements the D2XX calls on top of the simulated FTDI chips in the device registry. Listing and
 * opening work on the registry: each listing call rebuilds the list of channel serials, and
 * FT_OpenEx splits a serial into chip and channel, opens a session on the chip and enters a D2xx
 * object in the shared handle table. Calls on an open channel then look the handle up in that
 * table, check their pointers and pass the session number to the chip, whose status they return.
 * FT_Close ends the session and takes the entry out of the table.
 */
#include "devicelib/platform/d2xx/D2xx.h"

#include "devicelib/platform/d2xx/D2xxHandles.h"

#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "devicelib/platform/simulated/SimulatedFtdiChip.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

using sim::SimulatedBackEnd;
using sim::SimulatedDevice;
using sim::SimulatedDeviceRegistry;
using sim::SimulatedFtdiChip;

using d2xx::openHandles;

// The table is built by the first call, and the static initialization makes that happen once even
// when several threads arrive together. It is reached through a pointer that is not deleted, so no
// destructor runs for it at exit.
d2xx::OpenHandles& d2xx::openHandles()
{
    static OpenHandles* handles = new OpenHandles();
    return *handles;
}

namespace {

// The serials of every listed chip channel, chip after chip in attach order.
// False when an attached chip makes the listing fail.
bool listedSerials(std::vector<std::string>& serials)
{
    serials.clear();
    for (const std::shared_ptr<SimulatedDevice>& device :
        SimulatedDeviceRegistry::global().devices(SimulatedBackEnd::Ftdi)) {
        const auto chip = std::dynamic_pointer_cast<SimulatedFtdiChip>(device);
        if (!chip) {
            continue;
        }
        // One failing chip fails the whole listing. The serials gathered so far are dropped, so a
        // caller cannot mistake a partial list for the full one.
        if (chip->listingFails()) {
            serials.clear();
            return false;
        }
        for (std::string& serial : chip->listedSerials()) {
            serials.push_back(std::move(serial));
        }
    }
    return true;
}

} // namespace

FtStatus FT_ListDevices(uint32_t* numDevices, uint32_t flags)
{
    if (numDevices == nullptr || flags != FtListNumberOnly) {
        return FtInvalidParameter;
    }
    std::vector<std::string> serials;
    if (!listedSerials(serials)) {
        return FtOtherError;
    }
    *numDevices = static_cast<uint32_t>(serials.size());
    return FtOk;
}

FtStatus FT_ListDevices(uint32_t index, char* buffer, uint32_t flags)
{
    if (buffer == nullptr) {
        return FtInvalidParameter;
    }
    // Emptied before the flags are checked, so that each failure below leaves a terminated, empty
    // text.
    buffer[0] = '\0';
    if (flags != FtListByIndex && flags != (FtListByIndex | FtOpenBySerialNumber)) {
        return FtInvalidParameter;
    }
    // The list is made afresh on each call, so an index counts in the list of this moment. A chip
    // attached or removed since the caller asked for the number can shift the positions or put the
    // index out of range.
    std::vector<std::string> serials;
    if (!listedSerials(serials)) {
        return FtOtherError;
    }
    if (index >= serials.size()) {
        return FtDeviceNotFound;
    }
    const std::string& serial = serials[index];
    // One byte is kept for the terminating zero: with a 64-byte buffer at most 63 characters are
    // copied.
    const std::size_t n = std::min(serial.size(), FtSerialBufferSize - 1);
    std::memcpy(buffer, serial.data(), n);
    buffer[n] = '\0';
    return FtOk;
}

FtStatus FT_OpenEx(const char* serial, uint32_t flags, FtHandle* handle)
{
    if (handle == nullptr) {
        return FtInvalidParameter;
    }
    *handle = nullptr;
    if (serial == nullptr || flags != FtOpenBySerialNumber) {
        return FtInvalidParameter;
    }
    // The serial names a chip channel: the chip's serial and the letter.
    const std::string text(serial);
    // An empty text has no channel letter, and both the length minus one and back() below need at
    // least one character.
    if (text.empty()) {
        return FtDeviceNotFound;
    }
    // For "XY12B" the registry is asked for the chip "XY12", and the last character, 'B', goes to
    // the chip as the channel to open.
    const auto chip = SimulatedDeviceRegistry::global().findAs<SimulatedFtdiChip>(
        text.substr(0, text.size() - 1));
    if (!chip) {
        return FtDeviceNotFound;
    }
    uint64_t session = 0;
    const FtStatus status = chip->open(text.back(), session);
    if (status != FtOk) {
        return status;
    }
    const auto opened = std::make_shared<D2xx>(chip, session);
    // The table's shared pointer keeps the object alive once this function returns; the caller
    // gets only the raw pointer, which is also the key that later calls are looked up by.
    openHandles().add(opened);
    *handle = opened.get();
    return FtOk;
}

FtStatus FT_Close(FtHandle handle)
{
    const std::shared_ptr<D2xx> h = openHandles().find(handle);
    if (!h) {
        return FtInvalidHandle;
    }
    const FtStatus status = h->chip->close(h->session);
    // The entry also goes when the chip answers FtInvalidHandle, though the caller still receives
    // that status. After any other failure it stays in the table, so FT_Close can be tried again
    // with the same handle.
    if (status == FtOk || status == FtInvalidHandle) {
        openHandles().remove(handle);
    }
    return status;
}

FtStatus FT_ReadEE(FtHandle handle, uint32_t wordAddress, uint16_t* value)
{
    const std::shared_ptr<D2xx> h = openHandles().find(handle);
    if (!h) {
        return FtInvalidHandle;
    }
    // The handle is checked first, so a closed handle together with a null pointer answers
    // FtInvalidHandle.
    if (value == nullptr) {
        return FtInvalidParameter;
    }
    return h->chip->readEepromWord(h->session, wordAddress, *value);
}

FtStatus FT_SetLatencyTimer(FtHandle handle, uint8_t milliseconds)
{
    const std::shared_ptr<D2xx> h = openHandles().find(handle);
    if (!h) {
        return FtInvalidHandle;
    }
    return h->chip->setLatencyTimer(h->session, milliseconds);
}

FtStatus FT_SetUSBParameters(FtHandle handle, uint32_t inTransferSize, uint32_t outTransferSize)
{
    const std::shared_ptr<D2xx> h = openHandles().find(handle);
    if (!h) {
        return FtInvalidHandle;
    }
    return h->chip->setTransferSizes(h->session, inTransferSize, outTransferSize);
}

FtStatus FT_Purge(FtHandle handle, uint32_t mask)
{
    const std::shared_ptr<D2xx> h = openHandles().find(handle);
    if (!h) {
        return FtInvalidHandle;
    }
    return h->chip->purge(h->session, mask);
}

int FT_IsBoardReady(FtHandle handle)
{
    const std::shared_ptr<D2xx> h = openHandles().find(handle);
    // There is no status to return here: an unknown or closed handle simply counts as not ready.
    return h && h->chip->reportsReady() ? 1 : 0;
}

FtStatus FT_GetQueueStatus(FtHandle handle, uint32_t* bytesWaiting)
{
    const std::shared_ptr<D2xx> h = openHandles().find(handle);
    if (!h) {
        return FtInvalidHandle;
    }
    if (bytesWaiting == nullptr) {
        return FtInvalidParameter;
    }
    return h->chip->queueStatus(h->session, *bytesWaiting);
}

FtStatus FT_Read(FtHandle handle, void* buffer, uint32_t bytesToRead, uint32_t* bytesRead)
{
    const std::shared_ptr<D2xx> h = openHandles().find(handle);
    if (!h) {
        return FtInvalidHandle;
    }
    // A null buffer is accepted when no bytes are asked for; the count pointer is required in
    // either case.
    if (bytesRead == nullptr || (buffer == nullptr && bytesToRead > 0)) {
        return FtInvalidParameter;
    }
    *bytesRead = 0;
    return h->chip->read(h->session, static_cast<uint8_t*>(buffer), bytesToRead, *bytesRead);
}

FtStatus FT_Write(
    FtHandle handle, const void* buffer, uint32_t bytesToWrite, uint32_t* bytesWritten)
{
    const std::shared_ptr<D2xx> h = openHandles().find(handle);
    if (!h) {
        return FtInvalidHandle;
    }
    if (bytesWritten == nullptr || (buffer == nullptr && bytesToWrite > 0)) {
        return FtInvalidParameter;
    }
    *bytesWritten = 0;
    return h->chip->write(
        h->session, static_cast<const uint8_t*>(buffer), bytesToWrite, *bytesWritten);
}
