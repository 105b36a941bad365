/*
 * Opens, pauses and closes the amplifier's FTDI channels, allocates the raw buffers of its loops
 * and queues outgoing messages. Receive and transmit may share one channel, in which case both
 * shared pointers own the same handle. The loops fetch the handle under connectionMutex for each
 * driver call, and closeConnection takes the same mutex, so it cannot close a channel in the
 * middle of a read or write. A message passes from stackOutgoingMessage into txQueue, from which
 * txLoop builds and writes its frame.
 */
#include "devicelib/ftdi/TravikFtdiDevice.h"

#include "devicelib/core/Clock.h"

#include <mutex>
#include <new>
#include <utility>

namespace {

// Channel settings made when a channel opens.
constexpr uint8_t LatencyTimerMs = 2;
constexpr uint32_t UsbTransferBytes = 4096;

} // namespace

TravikFtdiDevice::TravikFtdiDevice(std::string deviceId)
    : TravikDevice(std::move(deviceId))
{ }

TravikFtdiDevice::~TravikFtdiDevice()
{
    TravikDevice::deinitialize();
    // Dropping the shared pointers would free just the handle variables and leave the driver's
    // channels open, hence the explicit close.
    closeConnection();
}

ErrorCodes_t TravikFtdiDevice::disconnect()
{
    deinitialize();
    return closeConnection();
}

// ---- channels --------------------------------------------------------------------

ErrorCodes_t TravikFtdiDevice::openChannel(FtHandle& handle, char channel)
{
    // The serial number is the device id followed by the channel letter: id ABC with channel A
    // opens ABCA.
    const std::string serial = deviceId + channel;
    FtHandle opened = nullptr;
    if (FT_OpenEx(serial.c_str(), FtOpenBySerialNumber, &opened) != FtOk || opened == nullptr) {
        return ErrorDeviceConnectionFailed;
    }
    if (FT_SetLatencyTimer(opened, LatencyTimerMs) != FtOk
        || FT_SetUSBParameters(opened, UsbTransferBytes, UsbTransferBytes) != FtOk
        || FT_Purge(opened, FtPurgeRx | FtPurgeTx) != FtOk) {
        // The caller's handle is still unset here, so a channel left open now could not be reached
        // again.
        FT_Close(opened);
        return ErrorFtdiConfigurationFailed;
    }
    handle = opened;
    return Success;
}

// A null handle counts as closed, and a failed close keeps the handle. closeConnection can
// therefore be repeated after an error: it passes over what is closed and retries the rest.
ErrorCodes_t TravikFtdiDevice::closeHandle(FtHandle& handle)
{
    if (handle == nullptr) {
        return Success;
    }
    if (FT_Close(handle) != FtOk) {
        return ErrorDeviceDisconnectionFailed;
    }
    handle = nullptr;
    return Success;
}

ErrorCodes_t TravikFtdiDevice::openConnection(std::string /*fwPath*/)
{
    // Boards whose FPGA the host starts boot it before the link opens.
    ErrorCodes_t result = bootFpga();
    if (result != Success) {
        return result;
    }
    auto rx = std::make_shared<FtHandle>(nullptr);
    result = openChannel(*rx, rxChannel);
    if (result != Success) {
        return result;
    }
    std::shared_ptr<FtHandle> tx = rx;
    if (txChannel != rxChannel) {
        tx = std::make_shared<FtHandle>(nullptr);
        result = openChannel(*tx, txChannel);
        if (result != Success) {
            closeHandle(*rx);
            return result;
        }
    }
    // Published only once both channels are open, so the loops do not see half a connection.
    const std::lock_guard<std::mutex> lock(connectionMutex);
    rxFtdiHandle = std::move(rx);
    txFtdiHandle = std::move(tx);
    return Success;
}

ErrorCodes_t TravikFtdiDevice::closeConnection()
{
    const std::lock_guard<std::mutex> lock(connectionMutex);
    if (rxFtdiHandle && closeHandle(*rxFtdiHandle) != Success) {
        return ErrorDeviceDisconnectionFailed;
    }
    if (txFtdiHandle && txFtdiHandle != rxFtdiHandle && closeHandle(*txFtdiHandle) != Success) {
        return ErrorDeviceDisconnectionFailed;
    }
    rxFtdiHandle.reset();
    txFtdiHandle.reset();
    return Success;
}

// Pausing nulls the handles but keeps their shared pointers. Resuming opens just the null ones, so
// a retry after the transmit channel failed leaves the receive channel open.
ErrorCodes_t TravikFtdiDevice::pauseConnection(bool pause)
{
    if (pause) {
        if (rxFtdiHandle && closeHandle(*rxFtdiHandle) != Success) {
            return ErrorDeviceDisconnectionFailed;
        }
        if (txFtdiHandle && txFtdiHandle != rxFtdiHandle && closeHandle(*txFtdiHandle) != Success) {
            return ErrorDeviceDisconnectionFailed;
        }
        return Success;
    }
    if (!rxFtdiHandle) {
        rxFtdiHandle = std::make_shared<FtHandle>(nullptr);
    }
    if (*rxFtdiHandle == nullptr) {
        const ErrorCodes_t result = openChannel(*rxFtdiHandle, rxChannel);
        if (result != Success) {
            return result;
        }
    }
    if (txChannel == rxChannel) {
        txFtdiHandle = rxFtdiHandle;
        return Success;
    }
    // A handle still shared with the receive side would be non-null below, and the transmit
    // channel would not be opened.
    if (!txFtdiHandle || txFtdiHandle == rxFtdiHandle) {
        txFtdiHandle = std::make_shared<FtHandle>(nullptr);
    }
    if (*txFtdiHandle == nullptr) {
        return openChannel(*txFtdiHandle, txChannel);
    }
    return Success;
}

ErrorCodes_t TravikFtdiDevice::connect(std::string fwPath)
{
    const ScopedReadyShortcut shortcut([this] { return chipReportsReady(); });
    return TravikDevice::connect(std::move(fwPath));
}

bool TravikFtdiDevice::chipReportsReady()
{
    // Never waits for the link: a wait that holds it (an EEPROM access)
    // simply keeps its time.
    std::unique_lock<std::mutex> lock(connectionMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        return false;
    }
    const FtHandle handle = rxHandleLocked();
    // False also covers a busy link, a closed channel and any answer other than 1.
    return handle != nullptr && FT_IsBoardReady(handle) == 1;
}

// The caller holds connectionMutex for as long as it uses the result, which is null before opening
// and while paused.
FtHandle TravikFtdiDevice::rxHandleLocked() const
{
    return rxFtdiHandle ? *rxFtdiHandle : nullptr;
}

FtHandle TravikFtdiDevice::txHandleLocked() const
{
    return txFtdiHandle ? *txFtdiHandle : nullptr;
}

// ---- buffers -----------------------------------------------------------------------

ErrorCodes_t TravikFtdiDevice::allocateBuffers()
{
    // The extra byte is the receive loop's copy of byte 0, so a two-byte value starting in the
    // last slot has its second byte next to it.
    rxRawBuffer.reset(new (std::nothrow) uint8_t[RxRawBufferSize + 1]);
    txRawBuffer.reset(new (std::nothrow) uint8_t[TxRawBufferSize]);
    if (!rxRawBuffer || !txRawBuffer) {
        freeBuffers();
        return ErrorMemoryInitialization;
    }
    txRawBuffer[0] = txSyncBytes[0];
    txRawBuffer[1] = txSyncBytes[1];
    return TravikDevice::allocateBuffers();
}

void TravikFtdiDevice::freeBuffers()
{
    rxRawBuffer.reset();
    txRawBuffer.reset();
    TravikDevice::freeBuffers();
}

// ---- the transmit queue ------------------------------------------------------------

void TravikFtdiDevice::stackOutgoingMessage(
    uint16_t opcode, const std::vector<uint16_t>& words, uint16_t length)
{
    TravikOutgoingQueue::Lock lock(txQueue.mutex());
    if (!txQueue.allocated() || length > words.size() || length > TxMaxFrameWords) {
        return;
    }
    // The stop flag and a freed queue also end the wait; otherwise a sender could block forever
    // once txLoop has ended.
    txQueue.waitForRoom(lock,
        [&] { return txQueue.hasRoomFor(length) || stopConnectionFlag || !txQueue.allocated(); });
    if (!txQueue.hasRoomFor(length) || !txQueue.allocated()) {
        // The device stops and nothing will make room: the message is dropped.
        return;
    }
    txQueue.pushMessage(opcode, words, length);
    // Unlocked before notifying, so that the woken transmit thread can take the mutex at once.
    lock.unlock();
    txQueue.notifyQueued();
}
