#include "devicelib/core/Clock.h"
#include "devicelib/ftdi/TravikFtdiDevice.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace {

// Idle pauses of the receive loop: nothing waiting in the driver, a failed
// driver call, and the one pause that lets a short read grow.
constexpr std::chrono::milliseconds RxIdlePause(2);
constexpr std::chrono::milliseconds RxGatherPause(1);
// The transmit loop looks at the stop flag at least this often.
constexpr std::chrono::milliseconds TxIdleWait(100);
constexpr int TxWriteAttempts = 3;

} // namespace

TravikFtdiDevice::RxLinkState_t::RxLinkState_t(
    uint32_t maxPayloadWords, const std::array<uint8_t, 2>& syncBytes, uint16_t crcInit)
    : parser(maxPayloadWords, syncBytes, crcInit)
{ }

TravikFtdiDevice::RxLinkState_t TravikFtdiDevice::newRxLinkState() const
{
    return RxLinkState_t(maxRxPayloadWords, rxSyncBytes, rxSyncWord);
}

// ---- transmit --------------------------------------------------------------------

void TravikFtdiDevice::txLoop()
{
    // Starts only once whoever holds the queue or the link has let go.
    bool queueAllocated = false;
    {
        const std::lock_guard<std::mutex> lock(txQueue.mutex());
        queueAllocated = txQueue.allocated();
    }
    {
        const std::lock_guard<std::mutex> lock(connectionMutex);
    }
    if (!txRawBuffer || !queueAllocated) {
        return;
    }
    while (!linkStopRequested()) {
        TxMsgRecord_t record;
        {
            TravikOutgoingQueue::Lock lock(txQueue.mutex());
            const auto ready = [this] { return txQueue.size() > 0 || linkStopRequested(); };
            while (!ready()) {
                if (txQueueDrain.txQueueDrainRequested()) {
                    // Everything queued has been sent: whoever waits for the
                    // queue to drain goes on, even when it queued nothing.
                    txQueueDrain.clear();
                    txQueueDrain.notifyDrained();
                }
                txQueue.waitForMessages(lock, TxIdleWait, ready);
            }
            if (linkStopRequested()) {
                // Queued messages are not sent any more.
                continue;
            }
            record = txQueue.at(txQueue.takeFront());
        }

        // The message stays counted until it was written, so its payload
        // words are read here without the lock.
        const std::size_t frameBytes = TravikFrameBuilder::build(txRawBuffer.get(), record.msgId,
            record.opcode, txQueue.payload(), txQueue.payloadMask(), record.startDataPtr,
            static_cast<uint16_t>(record.length), txSyncBytes, txSyncWord);
        writeFrame(frameBytes);

        bool drained = false;
        {
            const std::lock_guard<std::mutex> lock(txQueue.mutex());
            txQueue.popMessage(record);
            if (txQueue.size() == 0 && txQueueDrain.txQueueDrainRequested()) {
                txQueueDrain.clear();
                drained = true;
            }
        }
        txQueue.notifyRoom();
        if (drained) {
            txQueueDrain.notifyDrained();
        }
    }
}

void TravikFtdiDevice::writeFrame(std::size_t frameBytes)
{
    // A message that fails three times is dropped; a command that waits for
    // its acknowledgement notices by its time-out.
    for (int attempt = 0; attempt < TxWriteAttempts; ++attempt) {
        uint32_t written = 0;
        FtStatus status = FtOk;
        {
            const std::lock_guard<std::mutex> lock(connectionMutex);
            status = FT_Write(
                txHandleLocked(), txRawBuffer.get(), static_cast<uint32_t>(frameBytes), &written);
        }
        if (status != FtOk) {
            continue;
        }
        if (written == frameBytes) {
            return;
        }
        // Part of the frame went out: drop the rest and send it whole again.
        const std::lock_guard<std::mutex> lock(connectionMutex);
        FT_Purge(txHandleLocked(), FtPurgeTx);
    }
}

// ---- receive -----------------------------------------------------------------------

void TravikFtdiDevice::rxIdlePause(std::chrono::milliseconds d)
{
    rxQueue.pauseLoop(d, [this] { return linkStopRequested(); });
}

void TravikFtdiDevice::appendRawBytes(RxLinkState_t& link, const uint8_t* bytes, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        rxRawBuffer[(link.writePos + i) & RxRawBufferMask] = bytes[i];
    }
    if (link.writePos + n >= RxRawBufferSize) {
        rxRawBuffer[RxRawBufferSize] = rxRawBuffer[0];
    }
    link.writePos = (link.writePos + n) & RxRawBufferMask;
    link.unparsed += n;
}

void TravikFtdiDevice::rxLoop()
{
    RxLinkState_t link = newRxLinkState();
    // One full data frame: reading waits once for that much to gather.
    const uint32_t threshold = static_cast<uint32_t>(
        2 * std::min<uint32_t>(maxRxPayloadWords, 0xFFFF) + TravikFrameOverheadBytes);
    rxQueue.setLoopRunning(true);
    {
        const std::lock_guard<std::mutex> lock(connectionMutex);
    }
    // Without buffers the loop has nowhere to put what arrives.
    uint32_t failures = rxRawBuffer && rxQueue.allocated() ? 0 : RxFailuresLimit;

    bool waited = false;
    // A failed driver call is retried after a pause; a chip that fails
    // RxFailuresLimit calls in a row is given up.
    const auto failed = [&] {
        ++failures;
        if (failures < RxFailuresLimit) {
            rxIdlePause(RxIdlePause);
        }
    };
    while (!linkStopRequested() && failures < RxFailuresLimit) {
        uint32_t waiting = 0;
        FtStatus status = FtOk;
        {
            const std::lock_guard<std::mutex> lock(connectionMutex);
            status = FT_GetQueueStatus(rxHandleLocked(), &waiting);
        }
        if (status != FtOk) {
            failed();
            continue;
        }
        failures = 0;
        if (waiting == 0) {
            rxIdlePause(RxIdlePause);
            continue;
        }
        if (waiting < threshold && !waited) {
            waited = true;
            rxIdlePause(RxGatherPause);
            continue;
        }
        waited = false;

        // Never over bytes the parser has not finished with.
        const uint32_t room = RxRawBufferSize - link.unparsed - link.parser.heldBytes();
        const uint32_t toRead = std::min(std::min(waiting, RxRawBufferSize - link.writePos), room);
        uint32_t got = 0;
        {
            const std::lock_guard<std::mutex> lock(connectionMutex);
            status = FT_Read(rxHandleLocked(), rxRawBuffer.get() + link.writePos, toRead, &got);
        }
        if (status != FtOk || got == 0) {
            failed();
            continue;
        }
        got = std::min(got, toRead);
        if (link.writePos == 0) {
            rxRawBuffer[RxRawBufferSize] = rxRawBuffer[0];
        }
        link.writePos = (link.writePos + got) & RxRawBufferMask;
        link.unparsed += got;
        parseReceivedBytes(link);
    }

    rxQueue.setLoopRunning(false);
    // A consumer waiting for messages finds the queue empty and the loop
    // ended.
    rxQueue.notifyQueued();
}

uint16_t TravikFtdiDevice::rawPayloadWord(const TravikFrameParser::Frame_t& frame, uint32_t i) const
{
    return readLittleEndian16(rxRawBuffer.get(), RxRawBufferMask, frame.payloadPos + 2 * i);
}

void TravikFtdiDevice::parseReceivedBytes(RxLinkState_t& link)
{
    const uint8_t* ring = rxRawBuffer.get();
    for (;;) {
        TravikFrameParser::Frame_t frame;
        const TravikFrameParser::Result_t result
            = link.parser.next(ring, RxRawBufferMask, link.readPos, link.unparsed, frame);
        if (result == TravikFrameParser::NeedMoreBytes) {
            return;
        }
        if (result == TravikFrameParser::PayloadCorrupt) {
            if (rxAckRequired.at(frame.opcode)) {
                sendNack(frame.msgId);
            }
            continue;
        }
        rxFrameStartIdx = (frame.payloadPos - TravikFrameHeaderBytes) & RxRawBufferMask;

        // A data frame delivers the words its last word counts, which must
        // be among those before it and within what a consumer may take.
        uint32_t deliver = frame.words;
        if (frame.opcode == TravikRxData && frame.words >= 3) {
            deliver = rawPayloadWord(frame, frame.words - 1u);
            if (deliver > frame.words - 1u || deliver > maxRxPayloadWords) {
                link.parser.reject(RxRawBufferMask, link.readPos, link.unparsed);
                continue;
            }
        }

        // The payload stays in the ring until the next read.
        const int32_t lost = link.parser.accept(RxRawBufferMask, link.readPos, link.unparsed);
        const uint64_t lostTotal = static_cast<uint64_t>(std::max(lost, 0)) + link.pendingLoss;
        link.pendingLoss = 0;
        if (lostTotal > 0 && rxMsgTypeEnabled.at(TravikRxDataLoss)) {
            const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(lostTotal, UINT32_MAX));
            if (!queueLossRecord(link, count)) {
                // Reported with the next good frame.
                link.pendingLoss = lostTotal;
            }
        }
        switch (frame.opcode) {
        case TravikRxAck:
            // Any acknowledgement ends the wait of the command in flight
            // (and marks where a range change it carried took effect).
            acknowledgementReceived();
            continue;
        case TravikRxNack:
            // A refused command is sent again by its time-out.
            continue;
        case TravikRxPing:
            sendAck(frame.msgId);
            continue;
        case TravikRxData:
            if (frame.words < 3) {
                // Too short to carry its count word: nothing to deliver.
                continue;
            }
            break;
        default:
            break;
        }
        queueMessage(link, frame, deliver);
    }
}

void TravikFtdiDevice::queueMessage(
    RxLinkState_t& link, const TravikFrameParser::Frame_t& frame, uint32_t words)
{
    const bool enabled = rxMsgTypeEnabled.at(frame.opcode);
    const bool answered = rxAckRequired.at(frame.opcode);
    // The words take room in the ring whether or not the message is queued.
    const bool written = rxQueue.write(link.queueWriteIdx, link.dataPos, enabled, frame.opcode,
        frame.msgId, words, [&](uint32_t i) { return rawPayloadWord(frame, i); });
    const bool queued = written && enabled;
    const bool dropped = !written && enabled;
    if (dropped && !answered) {
        // A message the amplifier waits to have answered comes again (it
        // is not lost); any other one is.
        ++link.pendingLoss;
    }
    if (queued) {
        rxQueue.notifyQueued();
    }
    // Only a message that was queued is acknowledged: an acknowledged one
    // would never be sent again.
    if (answered && !dropped) {
        sendAck(frame.msgId);
    }
}

bool TravikFtdiDevice::queueLossRecord(RxLinkState_t& link, uint32_t count)
{
    const uint16_t countWords[2]
        = {static_cast<uint16_t>(count & 0xFFFF), static_cast<uint16_t>(count >> 16)};
    if (!rxQueue.write(link.queueWriteIdx, link.dataPos, true, TravikRxDataLoss, 0, 2,
            [&countWords](uint32_t i) { return countWords[i]; })) {
        return false;
    }
    rxQueue.notifyQueued();
    return true;
}
