// The outgoing side of the FPGA-board devices: the register image's changed
// window cut into queued messages, the commands of the core, and the pieces
// of the transports' communication loop that every transport shares.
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

ErrorCodes_t TavuDevice::sendCommandsHeld()
{
    registerImage.changeAll();
    stackOutgoingMessage(txWords, TxMsgTypeCommand);
    return linkStatus();
}

ErrorCodes_t TavuDevice::resetHw(bool reset, bool apply)
{
    const CommandLock command(commandMutex);
    if (coders.record().deviceResetCoder == nullptr) {
        return ErrorFeatureNotImplemented;
    }
    encodeBool(coders.record().deviceResetCoder, reset ? 1u : 0u);
    if (apply) {
        stackOutgoingMessage(txWords, TxMsgTypeCommand);
    }
    return linkStatus();
}

ErrorCodes_t TavuDevice::resetFw(bool reset, bool apply)
{
    const CommandLock command(commandMutex);
    if (coders.record().fpgaResetCoder == nullptr) {
        return ErrorFeatureNotImplemented;
    }
    encodeBool(coders.record().fpgaResetCoder, reset ? 1u : 0u);
    if (apply) {
        stackOutgoingMessage(txWords, TxMsgTypeCommand);
    }
    return linkStatus();
}

// ---- the transports' communication loop ---------------------------------------------

bool TavuDevice::sendQueuedMessages()
{
    return txQueue.sendAll(
        [this](uint32_t entry) {
            sendQueuedMessage(entry);
            noteSentRanges(entry);
        },
        stopConnectionFlag, txQueueDrain);
}

void TavuDevice::noteSentRanges(uint32_t entryIdx)
{
    double v = 0.0;
    double i = 0.0;
    if (!txQueue.takeSentRanges(entryIdx, v, i)) {
        return;
    }
    // The board takes the new range now: the bytes read so far hold rows
    // it made in the old one, the bytes read from here on rows in the new
    // one. (Rows a board made before the message and still holds in its
    // own buffer arrive after it; this loop reads right after every write,
    // so those are at most what the board made while the message was being
    // written.)
    rangeMarks.announce(rawRing.receivedTotal(), v, i);
}

TavuDevice::RxRawRead_t TavuDevice::readIntoRxRawBuffer(uint32_t roomBytes)
{
    if (!rawRing.hasRoom(roomBytes)) {
        return RxRawReadNoRoom;
    }
    const int32_t bytes = readDataFromDevice();
    if (bytes < 0) {
        return RxRawReadFailed;
    }
    rawRing.publish(static_cast<uint32_t>(bytes));
    return RxRawReadDone;
}

void TavuDevice::markStreamBreak()
{
    const TavuRxFraming::BreakMark_t mark = rxFraming.breakMark();
    rawRing.markBreak(mark.bytes, mark.value);
}

void TavuDevice::markStreaming()
{
    const RxMessages::Locked queue = rxMessages.lock();
    if (parsingStatus == 1) {
        parsingStatus = 2;
    }
}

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
