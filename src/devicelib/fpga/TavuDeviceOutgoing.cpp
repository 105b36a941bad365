// The outgoing side of the FPGA-board devices: the commands of the core and
// the communication loop's resend of the register image.
#include "devicelib/fpga/TavuDevice.h"

#include <mutex>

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
            [this] { sendQueuedMessages(); }, TavuTransportLoops::TxRoomWaitSlice,
            stopConnectionFlag)) {
        sendCommandsHeld();
    }
}
