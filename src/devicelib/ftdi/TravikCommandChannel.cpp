#include "devicelib/ftdi/TravikCommandChannel.h"

#include "devicelib/ftdi/wire/TravikOpcodes.h"

#include <algorithm>
#include <cstddef>

uint16_t TravikCommandChannel::pieceWords() const
{
    // A model maximum of 0 would never end a split, and one beyond the frame
    // buffer could not be framed.
    return std::max<uint16_t>(1, std::min(maxPayloadWords_, maxFrameWords_));
}

ErrorCodes_t TravikCommandChannel::send(
    uint16_t opcode, const std::vector<uint16_t>& payload, uint16_t dataLen)
{
    if (dataLen > payload.size()) {
        return ErrorValueOutOfRange;
    }
    const uint16_t pieceWordsNum = pieceWords();
    ErrorCodes_t firstFailure = Success;
    std::vector<uint16_t> piece;
    std::size_t sent = 0;
    while (dataLen - sent > pieceWordsNum) {
        piece.assign(payload.begin() + static_cast<std::ptrdiff_t>(sent),
            payload.begin() + static_cast<std::ptrdiff_t>(sent + pieceWordsNum));
        const ErrorCodes_t result = sendMessage(opcode, piece, false);
        if (result != Success && firstFailure == Success) {
            firstFailure = result;
        }
        sent += pieceWordsNum;
    }
    piece.assign(payload.begin() + static_cast<std::ptrdiff_t>(sent),
        payload.begin() + static_cast<std::ptrdiff_t>(dataLen));
    // The last piece completes the switch words: a range change they carry
    // takes effect with it.
    const ErrorCodes_t last = sendMessage(opcode, piece, opcode == TravikOpSwitchWords);
    return firstFailure != Success ? firstFailure : last;
}

void TravikCommandChannel::doneWaiting()
{
    if (--waitingAcksNum_ <= 0 && link_.stopRequested()) {
        // The loops may be waiting for the last command to end.
        link_.wakeLinkLoops();
    }
}

ErrorCodes_t TravikCommandChannel::sendMessage(
    uint16_t opcode, const std::vector<uint16_t>& payload, bool carriesRangeChange)
{
    const uint16_t length = static_cast<uint16_t>(payload.size());
    if (!ackRequired_.at(opcode)) {
        link_.stackOutgoingMessage(opcode, payload, length);
        return Success;
    }

    // While this counter is above 0 the loops keep running, even once a stop
    // is requested, so that the answer can still arrive.
    ++waitingAcksNum_;
    if (!link_.loopsStarted()) {
        // Nothing could answer yet: the message waits in the queue for the
        // transmit loop.
        link_.stackOutgoingMessage(opcode, payload, length);
        doneWaiting();
        return Success;
    }

    Clock& clock = deviceClock();
    std::unique_lock<std::mutex> lock(ackMutex_);
    // Cleared once: an acknowledgement of an earlier try that comes late
    // also ends a later try's wait.
    ackReceived_ = false;
    link_.commandGoesOut(carriesRangeChange, acksReceivedNum_);
    for (int attempt = 0; attempt < AckTries; ++attempt) {
        lock.unlock();
        link_.stackOutgoingMessage(opcode, payload, length);
        const Clock::time_point t0 = clock.now();
        lock.lock();
        for (;;) {
            if (ackReceived_) {
                lock.unlock();
                doneWaiting();
                return Success;
            }
            const Clock::duration elapsed = clock.now() - t0;
            if (elapsed >= AckWindow) {
                break;
            }
            clock.waitFor(lock, ackCv_, AckWindow - elapsed, [this] { return ackReceived_; });
        }
    }
    link_.commandUnanswered(carriesRangeChange);
    lock.unlock();
    doneWaiting();
    return ErrorSendMessageFailed;
}

ErrorCodes_t TravikCommandChannel::ping()
{
    return send(TravikOpPing, std::vector<uint16_t>(), 0) == Success ? Success
                                                                     : ErrorDevicePingFailed;
}

void TravikCommandChannel::sendAck(uint16_t msgId)
{
    link_.stackOutgoingMessage(TravikOpAck, std::vector<uint16_t>{msgId}, 1);
}

void TravikCommandChannel::sendNack(uint16_t msgId)
{
    link_.stackOutgoingMessage(TravikOpNack, std::vector<uint16_t>{msgId}, 1);
}

void TravikCommandChannel::restartAckCount()
{
    const std::lock_guard<std::mutex> lock(ackMutex_);
    acksReceivedNum_ = 0;
}

bool TravikCommandChannel::ackReceived()
{
    const std::lock_guard<std::mutex> lock(ackMutex_);
    return ackReceived_;
}

void TravikCommandChannel::wake()
{
    {
        const std::lock_guard<std::mutex> lock(ackMutex_);
    }
    ackCv_.notify_all();
}
