#include "devicelib/core/Clock.h"
#include "devicelib/ftdi/TravikDevice.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

// Each try of an acknowledged command waits this long for the answer.
constexpr std::chrono::milliseconds AckWindow(200);
constexpr int AckTries = 5;

} // namespace

uint16_t TravikDevice::txPieceWords() const
{
    // A model maximum of 0 would never end a split, and one beyond the frame
    // buffer could not be framed.
    return std::max<uint16_t>(1, std::min(maxTxPayloadWords, TxMaxFrameWords));
}

ErrorCodes_t TravikDevice::sendCommand(
    uint16_t opcode, std::vector<uint16_t> payload, uint16_t dataLen)
{
    const CommandLock lock(commandMutex);
    return sendCommandHeld(opcode, std::move(payload), dataLen);
}

ErrorCodes_t TravikDevice::sendCommandHeld(
    uint16_t opcode, std::vector<uint16_t> payload, uint16_t dataLen)
{
    if (dataLen > payload.size()) {
        return ErrorValueOutOfRange;
    }
    const uint16_t pieceWords = txPieceWords();
    ErrorCodes_t firstFailure = Success;
    std::vector<uint16_t> piece;
    std::size_t sent = 0;
    while (dataLen - sent > pieceWords) {
        piece.assign(payload.begin() + static_cast<std::ptrdiff_t>(sent),
            payload.begin() + static_cast<std::ptrdiff_t>(sent + pieceWords));
        const ErrorCodes_t result = sendMessage(opcode, piece);
        if (result != Success && firstFailure == Success) {
            firstFailure = result;
        }
        sent += pieceWords;
    }
    piece.assign(payload.begin() + static_cast<std::ptrdiff_t>(sent),
        payload.begin() + static_cast<std::ptrdiff_t>(dataLen));
    // The last piece completes the switch words: a range change they carry
    // takes effect with it.
    const ErrorCodes_t last = sendMessage(opcode, piece, opcode == TravikOpSwitchWords);
    return firstFailure != Success ? firstFailure : last;
}

ErrorCodes_t TravikDevice::sendMessage(
    uint16_t opcode, const std::vector<uint16_t>& payload, bool carriesRangeChange)
{
    const uint16_t length = static_cast<uint16_t>(payload.size());
    if (!txAckRequired.at(opcode)) {
        stackOutgoingMessage(opcode, payload, length);
        return Success;
    }

    // While this counter is above 0 the loops keep running, even once a stop
    // is requested, so that the answer can still arrive.
    ++waitingAcksNum;
    const auto doneWaiting = [this] {
        if (--waitingAcksNum <= 0 && stopConnectionFlag) {
            // The loops may be waiting for the last command to end.
            wakeLinkLoops();
        }
    };
    if (!threadsStarted) {
        // Nothing could answer yet: the message waits in the queue for the
        // transmit loop.
        stackOutgoingMessage(opcode, payload, length);
        doneWaiting();
        return Success;
    }

    Clock& clock = deviceClock();
    std::unique_lock<std::mutex> lock(ackMutex);
    // Cleared once: an acknowledgement of an earlier try that comes late
    // also ends a later try's wait.
    ackReceived = false;
    rangeChanges.announceLocked(carriesRangeChange);
    for (int attempt = 0; attempt < AckTries; ++attempt) {
        lock.unlock();
        stackOutgoingMessage(opcode, payload, length);
        const Clock::time_point t0 = clock.now();
        lock.lock();
        for (;;) {
            if (ackReceived) {
                lock.unlock();
                doneWaiting();
                return Success;
            }
            const Clock::duration elapsed = clock.now() - t0;
            if (elapsed >= AckWindow) {
                break;
            }
            clock.waitFor(lock, ackCv, AckWindow - elapsed, [this] { return ackReceived; });
        }
    }
    rangeChanges.withdrawLocked(carriesRangeChange);
    lock.unlock();
    doneWaiting();
    return ErrorSendMessageFailed;
}

void TravikDevice::sendAck(uint16_t msgId)
{
    stackOutgoingMessage(TravikOpAck, std::vector<uint16_t>{msgId}, 1);
}

void TravikDevice::sendNack(uint16_t msgId)
{
    stackOutgoingMessage(TravikOpNack, std::vector<uint16_t>{msgId}, 1);
}

ErrorCodes_t TravikDevice::ping()
{
    const CommandLock lock(commandMutex);
    return pingHeld();
}

ErrorCodes_t TravikDevice::pingHeld()
{
    return sendCommandHeld(TravikOpPing, std::vector<uint16_t>(), 0) == Success
        ? Success
        : ErrorDevicePingFailed;
}
