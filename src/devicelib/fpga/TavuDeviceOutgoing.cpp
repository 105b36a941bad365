// The outgoing side of the FPGA-board devices: the register image's changed
// window cut into queued messages, the commands of the core, and the pieces
// of the transports' communication loop that every transport shares.
#include "devicelib/fpga/TavuDevice.h"

#include "devicelib/core/Clock.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

// Slices of the wait for room in the outgoing queue, so that the stop flag
// is looked at even when no notification comes.
constexpr std::chrono::milliseconds TxRoomWaitSlice(100);

} // namespace

// ---- queuing ------------------------------------------------------------------

void TavuDevice::stackOutgoingMessage(std::vector<uint16_t>& words, int typeId)
{
    if (txModifiedStartingWord >= txModifiedEndingWord) {
        return;
    }

    TavuOutgoingQueue::Lock lock(txQueue.mutex());
    const bool onCommunicationThread = isCommunicationThread();
    const auto roomOrStop = [this] { return !txQueue.full() || stopConnectionFlag; };
    while (!roomOrStop()) {
        if (onCommunicationThread) {
            // Nobody else empties the queue: send what is queued first.
            lock.unlock();
            sendQueuedMessages();
            lock.lock();
        } else {
            txQueue.waitForRoom(lock, TxRoomWaitSlice, roomOrStop);
        }
    }
    if (!txQueue.allocated() || txQueue.full()) {
        // Disconnecting with a full queue, or no queue: nothing will be sent.
        return;
    }

    // Whole 32-bit registers: the window widened to even word boundaries.
    const uint32_t start = txModifiedStartingWord & ~1u;
    const uint32_t end = (static_cast<uint32_t>(txModifiedEndingWord) + 1u) & ~1u;
    const uint32_t available = static_cast<uint32_t>(std::min<std::size_t>(end, words.size()));
    TavuTxMessage_t& message = txQueue.back();
    message.words.assign(end - start, 0);
    if (available > start) {
        std::copy(words.begin() + start, words.begin() + available, message.words.begin());
    }
    message.offsetWord = static_cast<uint16_t>(start);
    message.length = static_cast<uint16_t>(end - start);
    message.type = typeId;
    message.voltageResolution = voltageResolution.load();
    message.currentResolution = currentResolution.load();

    txModifiedStartingWord = txDataWords;
    txModifiedEndingWord = 0;

    txQueue.push();
    lock.unlock();
    txQueue.notifyQueued();
}

// ---- commands of the core ---------------------------------------------------------

ErrorCodes_t TavuDevice::sendCommands()
{
    const CommandLock command(commandMutex);
    return sendCommandsHeld();
}

ErrorCodes_t TavuDevice::sendCommandsHeld()
{
    txModifiedStartingWord = 0;
    txModifiedEndingWord = txDataWords;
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

ErrorCodes_t TavuDevice::resetCalibShConductance(std::vector<uint16_t> channelIndexes, bool apply)
{
    const CommandLock command(commandMutex);
    return resetCalibShConductanceHeld(std::move(channelIndexes), apply);
}

ErrorCodes_t TavuDevice::resetCalibShConductanceHeld(
    std::vector<uint16_t> channelIndexes, bool apply)
{
    if (coders.record().calibShConductanceCoders.empty()) {
        return ErrorFeatureNotImplemented;
    }
    if (channelIndexes.empty()
        || selectedVcCurrentRangeIdx() >= coders.record().calibShConductanceCoders.size()) {
        return ErrorValueOutOfRange;
    }
    const std::vector<DoubleCoder*>& rangeCoders
        = coders.record().calibShConductanceCoders[selectedVcCurrentRangeIdx()];
    for (uint16_t ch : channelIndexes) {
        if (ch >= currentChannelsNum || ch >= rangeCoders.size() || rangeCoders[ch] == nullptr) {
            return ErrorValueOutOfRange;
        }
    }
    for (uint16_t ch : channelIndexes) {
        encodeDouble(rangeCoders[ch], 0.0);
    }
    if (apply) {
        stackOutgoingMessage(txWords, TxMsgTypeCommand);
    }
    return linkStatus();
}

// ---- the transports' communication loop ---------------------------------------------

bool TavuDevice::sendQueuedMessages()
{
    bool sent = false;
    bool drained = false;
    {
        TavuOutgoingQueue::Lock lock(txQueue.mutex());
        while (txQueue.size() > 0 && txQueue.allocated() && !stopConnectionFlag) {
            const uint32_t entry = txQueue.takeFront();
            // The entry is written without the lock: a transport write, and
            // the trigger pause of a protocol, take time, during which other
            // threads queue their messages instead of waiting. The entry
            // stays counted in the queue's length until it is sent, so no
            // message is queued into it meanwhile; the buffers are freed
            // only after this thread has ended.
            lock.unlock();
            sendQueuedMessage(entry);
            noteSentRanges(entry);
            lock.lock();
            txQueue.popFront();
            sent = true;
        }
        // The procedure worker waits for the queue to be empty.
        if (txQueueDrain.txQueueDrainRequested() && txQueue.size() == 0) {
            txQueueDrain.clear();
            drained = true;
        }
    }
    if (sent) {
        txQueue.notifyRoom();
    }
    if (drained) {
        txQueueDrain.notifyDrained();
    }
    return sent;
}

void TavuDevice::noteSentRanges(uint32_t entryIdx)
{
    const TavuTxMessage_t& message = txQueue.at(entryIdx);
    const double v = message.voltageResolution;
    const double i = message.currentResolution;
    if (v == txSentVoltageResolution && i == txSentCurrentResolution) {
        return;
    }
    txSentVoltageResolution = v;
    txSentCurrentResolution = i;
    // The board takes the new range now: the bytes read so far hold rows
    // it made in the old one, the bytes read from here on rows in the new
    // one. (Rows a board made before the message and still holds in its
    // own buffer arrive after it; this loop reads right after every write,
    // so those are at most what the board made while the message was being
    // written.)
    rangeMarks.announce(rxRawBytesReceivedTotal, v, i);
}

TavuDevice::RxRawRead_t TavuDevice::readIntoRxRawBuffer(uint32_t roomBytes)
{
    {
        std::lock_guard<std::mutex> lock(rxRawMutex);
        const uint64_t ringBytes = static_cast<uint64_t>(rxRawBufferMask) + 1;
        if (rxRawBuffer == nullptr
            || rxRawBufferReadLength + static_cast<uint64_t>(roomBytes) > ringBytes) {
            return RxRawReadNoRoom;
        }
    }
    const int32_t bytes = readDataFromDevice();
    if (bytes < 0) {
        return RxRawReadFailed;
    }
    {
        std::lock_guard<std::mutex> lock(rxRawMutex);
        rxRawBufferReadLength += static_cast<uint32_t>(bytes);
    }
    rxRawBytesReceivedTotal += static_cast<uint32_t>(bytes);
    deviceClock().notifyAll(rxRawBufferNotEmpty);
    return RxRawReadDone;
}

void TavuDevice::markStreamBreak()
{
    // The bytes of the lost stream end anywhere in a frame. The mark is as
    // long as the longest frame, so that a frame cut by the break always
    // finds mark bytes where its closing sync word should be and is dropped
    // and counted as lost; a shorter mark lets the frame's closing sync
    // check land on the new stream's sync word, and the cut frame would pass
    // with the break in its payload and no loss reported.
    const uint32_t syncBytes = rxSyncWord > 0xFFFFu ? 4 : 2;
    const uint32_t markBytes = 4 + rxMaxPayloadBytes + syncBytes;
    {
        std::lock_guard<std::mutex> lock(rxRawMutex);
        if (rxRawBuffer == nullptr || rxRawBufferReadLength + markBytes > rxRawBufferMask + 1) {
            return;
        }
    }
    // The first byte of the sync word as it goes over the wire, inverted:
    // never the start of a sync word.
    const uint8_t firstSyncByte = static_cast<uint8_t>(rxSyncWord >> (8 * (syncBytes - 1)));
    const uint8_t mark = static_cast<uint8_t>(~firstSyncByte);
    const uint32_t w = rxRawBufferWriteOffset;
    for (uint32_t i = 0; i < markBytes; ++i) {
        rxRawBuffer[(w + i) & rxRawBufferMask] = mark;
    }
    rxRawBufferWriteOffset = (w + markBytes) & rxRawBufferMask;
    {
        std::lock_guard<std::mutex> lock(rxRawMutex);
        rxRawBufferReadLength += markBytes;
    }
    rxRawBytesReceivedTotal += markBytes;
    deviceClock().notifyAll(rxRawBufferNotEmpty);
}

void TavuDevice::markStreaming()
{
    const RxMessages::Locked queue = rxMessages.lock();
    if (parsingStatus == 1) {
        parsingStatus = 2;
    }
}

void TavuDevice::idleWait(Clock::duration d, const std::function<bool()>& wake)
{
    TavuOutgoingQueue::Lock lock(txQueue.mutex());
    txQueue.waitForMessages(
        lock, d, [&] { return stopConnectionFlag || (wake ? wake() : txQueue.size() > 0); });
}

void TavuDevice::resendRegisterImage()
{
    // A command may hold the lock while it waits for room in the queue,
    // which only this thread makes: this thread never blocks on the lock.
    // While another thread holds it, it sends what is queued and sleeps
    // until a message is queued or the lock is released, then tries again.
    // Every release after the queue's hand-shake was raised (under the
    // queue's lock, before the first attempt) is noted, so a release that
    // comes after a failed attempt always wakes this thread.
    txQueue.beginResendWait();
    std::unique_lock<DeviceCommandMutex> command(commandMutex, std::defer_lock);
    while (!command.try_lock()) {
        if (stopConnectionFlag) {
            break;
        }
        sendQueuedMessages();
        txQueue.waitForMessageOrRelease(TxRoomWaitSlice, stopConnectionFlag);
    }
    txQueue.endResendWait();
    if (command.owns_lock()) {
        sendCommandsHeld();
    }
}

bool TavuDevice::isCommunicationThread() const
{
    return communicationThreadId.load() == std::this_thread::get_id();
}
