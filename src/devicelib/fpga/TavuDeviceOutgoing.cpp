// The outgoing side of the FPGA-board devices: the register image's changed
// window cut into queued messages, the commands of the core, and the
// communication loop's resend of the register image.
#include "devicelib/fpga/TavuDevice.h"

#include "devicelib/core/Clock.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <utility>

namespace {

// Slices of the wait for room in the outgoing queue, so that the stop flag
// is looked at even when no notification comes.
constexpr std::chrono::milliseconds TxRoomWaitSlice(100);

} // namespace

// ---- queuing ------------------------------------------------------------------

void TavuDevice::stackOutgoingMessage(std::vector<uint16_t>& words, int typeId)
{
    if (registerImage.windowEmpty()) {
        return;
    }

    const std::function<void()> sendOwn = isCommunicationThread()
        ? std::function<void()>([this] { sendQueuedMessages(); })
        : nullptr;
    if (!txQueue.queueWindow({words, txModifiedStartingWord, txModifiedEndingWord, typeId,
                                 voltageResolution, currentResolution},
            TxRoomWaitSlice, stopConnectionFlag, sendOwn)) {
        return;
    }
    registerImage.clearWindow();
}

// ---- commands of the core ---------------------------------------------------------

ErrorCodes_t TavuDevice::sendCommands()
{
    const CommandLock command(commandMutex);
    return sendCommandsHeld();
}

// ---- the communication loop's resend ------------------------------------------------

void TavuDevice::resendRegisterImage()
{
    // A command may hold the lock while it waits for room in the queue,
    // which only this thread makes: this thread never blocks on the lock.
    std::unique_lock<DeviceCommandMutex> command(commandMutex, std::defer_lock);
    if (txQueue.acquireForResend([&] { return command.try_lock(); },
            [this] { sendQueuedMessages(); }, TxRoomWaitSlice, stopConnectionFlag)) {
        sendCommandsHeld();
    }
}
