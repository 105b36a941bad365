// The parser thread of the FPGA-board devices: passes of the frame state
// machine over the transport's byte ring, and the unpacking of each frame
// into the sample ring and the message queue.
#include "devicelib/fpga/TavuDevice.h"

#include "devicelib/core/Clock.h"
#include "devicelib/core/RelaxedAccess.h"
#include "devicelib/core/SampleConversion.h"

#include <algorithm>
#include <chrono>

namespace {

// The parser's wait for bytes, in slices, so that the stop flag is looked
// at even when no notification comes.
constexpr std::chrono::milliseconds kRxRawWaitSlice(3);

uint16_t messageTypeOf(RxFrameKind_t kind)
{
    switch (kind) {
    case RxFrameKindData:
    case RxFrameKindDataBlocked:
    case RxFrameKindDataCurrentOnly:
        return MsgTypeIdAcquisitionData;
    case RxFrameKindHeader:
        return MsgTypeIdAcquisitionHeader;
    case RxFrameKindTail:
        return MsgTypeIdAcquisitionTail;
    case RxFrameKindAuxiliary:
        return MsgTypeIdAuxiliary;
    default:
        return MsgTypeIdInvalid;
    }
}

} // namespace

void TavuDevice::beginFrameParsing(uint32_t syncBytes, bool blockedDataKind)
{
    RxFrameFormat format;
    format.syncBytes = syncBytes;
    format.syncWord = rxSyncWord;
    format.blockedDataKind = blockedDataKind;
    format.maxPayloadBytes = rxMaxPayloadBytes;
    for (uint16_t k = 0; k < RxFrameKindsNum; ++k) {
        format.typeWords[k] = k < rxWordOffsets.size() ? rxWordOffsets[k] : RxFrameTypeAbsent;
        format.lengths[k] = k < rxWordLengths.size() ? rxWordLengths[k] : 0;
    }
    format.voltageChannels = voltageChannelsNum;
    format.currentChannels = currentChannelsNum;
    frameParser = FrameParser(format);
    rxRawBufferReadOffset = 0;
    rxFrameHeaderBytes = syncBytes + 4;
}

void TavuDevice::runFrameParser(uint32_t syncBytes, bool blockedDataKind, uint32_t minBatchBytes)
{
    beginFrameParsing(syncBytes, blockedDataKind);
    // Bytes left over by the previous pass (an incomplete frame): a new pass
    // starts only when more have arrived.
    uint32_t leftover = 0;
    while (!stopConnectionFlag) {
        {
            std::unique_lock<std::mutex> lock(rxRawMutex);
            const auto ready = [&] {
                return stopConnectionFlag
                    || (rxRawBufferReadLength >= minBatchBytes && rxRawBufferReadLength > leftover);
            };
            while (!ready()) {
                tavu::deviceClock().waitFor(lock, rxRawBufferNotEmpty, kRxRawWaitSlice, ready);
            }
        }
        if (stopConnectionFlag) {
            break;
        }
        parseRxRawBufferPass();
        leftover = rxRawBytesToParse;
    }
    {
        std::lock_guard<std::mutex> lock(rxMsgMutex);
        parsingStatus = 0;
    }
    tavu::deviceClock().notifyAll(rxMsgBufferNotEmpty);
}

uint32_t TavuDevice::parseRxRawBufferPass()
{
    {
        std::lock_guard<std::mutex> lock(rxRawMutex);
        rxRawBytesAvailable = rxRawBufferReadLength;
    }
    rxRawBytesToParse = rxRawBytesAvailable;
    if (rxRawBuffer == nullptr || rxDataBuffer == nullptr || rxMsgBuffer == nullptr) {
        return 0;
    }

    // Where this pass starts in the received stream.
    const uint32_t passOffset = rxRawBufferReadOffset;
    const uint64_t passPosition = rxRawBytesParsedTotal;
    RxFrame frame;
    while (frameParser.nextFrame(
        rxRawBuffer.get(), rxRawBufferMask, rxRawBufferReadOffset, rxRawBytesToParse, frame)) {
        if (frame.lostBefore > 0 && isRxMessageTypeEnabled(MsgTypeIdAcquisitionDataLoss)) {
            storeDataLoss(frame.lostBefore);
        }
        const uint16_t messageType = frame.kind < RxFrameKindsNum ? messageTypeOf(frame.kind) : 0;
        const uint64_t markAt = rangeMarks.nextStreamPosition();
        if (markAt != RangeMarks::None && messageType == MsgTypeIdAcquisitionData) {
            // A frame that began before the range change reached the board
            // was made, whole, in the old range.
            // The frame may have begun in the bytes of an earlier pass.
            const uint32_t startOffset = frame.payloadOffset - rxFrameHeaderBytes;
            const uint32_t ahead = (startOffset - passOffset) & rxRawBufferMask;
            const uint64_t frameStart = ahead <= rxRawBytesAvailable
                ? passPosition + ahead
                : passPosition - ((passOffset - startOffset) & rxRawBufferMask);
            if (frameStart >= markAt) {
                rangeMarks.placeAtData(frameStart, rxDataWrittenTotal);
            }
        }
        if (frame.kind < RxFrameKindsNum) {
            storeFrameAsMessage(messageType, frame);
        }
    }
    flushRxEntries();

    const uint32_t consumed = rxRawBytesAvailable - rxRawBytesToParse;
    rxRawBytesParsedTotal += consumed;
    {
        std::lock_guard<std::mutex> lock(rxRawMutex);
        rxRawBufferReadLength -= consumed;
    }
    tavu::deviceClock().notifyAll(rxRawBufferNotFull);
    return consumed;
}

void TavuDevice::storeFrameAsMessage(uint16_t messageType, const RxFrame& frame)
{
    const uint32_t v = voltageChannelsNum;
    const uint32_t i = currentChannelsNum;
    const uint32_t t = v + i;
    const uint32_t w = rxDataBufferWriteOffset;
    const uint8_t* ring = rxRawBuffer.get();
    const uint32_t mask = rxRawBufferMask;
    const uint32_t payload = frame.payloadOffset;

    RxMsgQueueEntry entry;
    entry.typeId = messageType;
    entry.dataLength
        = frame.kind < rxWordLengths.size() ? rxWordLengths[frame.kind] : frame.payloadWords;
    entry.dataStart = w;
    // The words stored below, announced before they are.
    uint32_t storedWords = std::max(entry.dataLength, frame.payloadWords);
    if (frame.kind == RxFrameKindDataBlocked) {
        storedWords = t == 0 ? 0 : frame.payloadWords / t * t;
    } else if (frame.kind == RxFrameKindDataCurrentOnly) {
        storedWords = i == 0 ? 0 : frame.payloadWords / i * t;
    } else if (frame.kind == RxFrameKindVoltageOnly) {
        storedWords = 0;
    }
    entry.dataPosition = reserveRxData(storedWords);

    // The payload's words, converted in pieces on the stack and stored
    // into the sample ring one relaxed atomic store each: getNextMessage
    // may be reading the slots while a lapping parser rewrites them.
    // Words whose bytes lie in one run of the byte ring go in one pass.
    const auto copyToSamples = [&](uint32_t bytePos, uint32_t sample, uint32_t words) {
        constexpr uint32_t pieceWords = 256;
        int16_t piece[pieceWords];
        while (words > 0) {
            sample &= rxDataRingMask;
            bytePos &= mask;
            const uint64_t bytesToEnd = static_cast<uint64_t>(mask) + 1 - bytePos;
            const uint32_t contiguous
                = static_cast<uint32_t>(std::min<uint64_t>(words, bytesToEnd / 2));
            uint32_t n = std::min(words, rxDataRingSize - sample);
            if (contiguous > 0) {
                n = std::min(n, contiguous);
                tavu::storeBigEndianRunShared(ring + bytePos, rxDataBuffer.get() + sample, n);
            } else {
                n = std::min(n, pieceWords);
                copyBigEndianWords(ring, mask, bytePos, piece, n);
                tavu::relaxedStoreAll(rxDataBuffer.get() + sample, piece, n);
            }
            bytePos += 2 * n;
            sample += n;
            words -= n;
        }
    };

    // Rows put together on the stack, stored into the sample ring in one
    // run from sample on: pieces of whole rows for the frames whose words
    // the ring holds in another order.
    constexpr uint32_t rowPieceWords = 1024;
    const auto storeRows = [&](uint32_t sample, const int16_t* rows, uint32_t words) {
        sample &= rxDataRingMask;
        const uint32_t first = std::min(words, rxDataRingSize - sample);
        tavu::relaxedStoreAll(rxDataBuffer.get() + sample, rows, first);
        tavu::relaxedStoreAll(rxDataBuffer.get(), rows + first, words - first);
    };

    switch (frame.kind) {
    case RxFrameKindDataBlocked: {
        const uint32_t n = t == 0 ? 0 : frame.payloadWords / t;
        if (t <= rowPieceWords) {
            // Every sample's voltages, then every sample's currents: both
            // blocks converted a piece of samples at a time, then
            // interleaved into rows.
            const uint32_t perPiece = rowPieceWords / t;
            int16_t voltages[rowPieceWords];
            int16_t currents[rowPieceWords];
            int16_t rows[rowPieceWords];
            for (uint32_t s0 = 0; s0 < n; s0 += perPiece) {
                const uint32_t m = std::min(perPiece, n - s0);
                copyBigEndianWords(ring, mask, payload + 2 * s0 * v, voltages, m * v);
                copyBigEndianWords(ring, mask, payload + 2 * (n * v + s0 * i), currents, m * i);
                for (uint32_t s = 0; s < m; ++s) {
                    std::copy_n(voltages + s * v, v, rows + s * t);
                    std::copy_n(currents + s * i, i, rows + s * t + v);
                }
                storeRows(w + s0 * t, rows, m * t);
            }
        } else {
            for (uint32_t s = 0; s < n; ++s) {
                copyToSamples(payload + 2 * s * v, w + s * t, v);
                copyToSamples(payload + 2 * (n * v + s * i), w + s * t + v, i);
            }
        }
        entry.dataLength = n * t;
        break;
    }
    case RxFrameKindDataCurrentOnly: {
        const uint32_t n = i == 0 ? 0 : frame.payloadWords / i;
        const int16_t* voltages = lastVoltageSamples.data();
        if (t <= rowPieceWords) {
            // Each row: the last voltages, then the sample's currents.
            const uint32_t perPiece = rowPieceWords / t;
            int16_t rows[rowPieceWords];
            for (uint32_t j = 0; j < v; ++j) {
                rows[j] = j < lastVoltageSamples.size() ? voltages[j] : int16_t(0);
            }
            for (uint32_t s = 1; s < perPiece; ++s) {
                std::copy_n(rows, v, rows + s * t);
            }
            int16_t currents[rowPieceWords];
            for (uint32_t s0 = 0; s0 < n; s0 += perPiece) {
                const uint32_t m = std::min(perPiece, n - s0);
                copyBigEndianWords(ring, mask, payload + 2 * s0 * i, currents, m * i);
                for (uint32_t s = 0; s < m; ++s) {
                    std::copy_n(currents + s * i, i, rows + s * t + v);
                }
                storeRows(w + s0 * t, rows, m * t);
            }
            entry.dataLength = n * t;
            break;
        }
        for (uint32_t s = 0; s < n; ++s) {
            const uint32_t sample = w + s * t;
            for (uint32_t j = 0; j < v; ++j) {
                tavu::relaxedStore(&rxDataBuffer[(sample + j) & rxDataRingMask],
                    j < lastVoltageSamples.size() ? voltages[j] : int16_t(0));
            }
            copyToSamples(payload + 2 * s * i, sample + v, i);
        }
        entry.dataLength = n * t;
        break;
    }
    case RxFrameKindVoltageOnly:
        copyBigEndianWords(ring, mask, payload, lastVoltageSamples.data(),
            std::min<uint32_t>(
                frame.payloadWords, static_cast<uint32_t>(lastVoltageSamples.size())));
        break;
    default:
        copyToSamples(payload, w, frame.payloadWords);
        break;
    }

    rxDataBufferWriteOffset = (w + entry.dataLength) & rxDataRingMask;
    rxDataWrittenTotal += entry.dataLength;
    if (rxDataBufferWriteOffset <= entry.dataLength) {
        // The write wrapped: the element past the end mirrors the first.
        mirrorFirstSample();
    }

    if (isRxMessageTypeEnabled(messageType)) {
        queueRxEntryBatched(entry);
    }
}

void TavuDevice::mirrorFirstSample()
{
    tavu::relaxedStore(&rxDataBuffer[rxDataRingSize], tavu::relaxedLoad(&rxDataBuffer[0]));
}

void TavuDevice::storeDataLoss(int32_t lost)
{
    const uint32_t w = rxDataBufferWriteOffset;
    const uint64_t position = reserveRxData(2);
    tavu::relaxedStore(
        &rxDataBuffer[w], static_cast<int16_t>(static_cast<uint32_t>(lost) & 0xFFFFu));
    tavu::relaxedStore(&rxDataBuffer[(w + 1) & rxDataRingMask], static_cast<int16_t>(lost >> 16));
    rxDataBufferWriteOffset = (w + 2) & rxDataRingMask;
    rxDataWrittenTotal += 2;
    if (rxDataBufferWriteOffset <= 2) {
        mirrorFirstSample();
    }

    RxMsgQueueEntry entry;
    entry.typeId = MsgTypeIdAcquisitionDataLoss;
    entry.dataLength = 2;
    entry.dataStart = w;
    entry.dataPosition = position;
    queueRxEntryBatched(entry);
}

void TavuDevice::queueRxEntry(const RxMsgQueueEntry& entry)
{
    {
        // The entry is written under the lock, so that a consumer that was
        // lapped can tell (getNextMessage).
        std::lock_guard<std::mutex> lock(rxMsgMutex);
        rxMsgBuffer[rxMsgBufferWriteOffset] = entry;
        rxMsgBufferWriteOffset = (rxMsgBufferWriteOffset + 1) & RxMsgBufferMask;
        ++rxMsgBufferReadLength;
    }
    tavu::deviceClock().notifyAll(rxMsgBufferNotEmpty);
}

void TavuDevice::queueRxEntryBatched(const RxMsgQueueEntry& entry)
{
    rxPendingEntries[rxPendingEntriesNum++] = entry;
    if (rxPendingEntriesNum == RxEntryBatchSize) {
        flushRxEntries();
    }
}

void TavuDevice::flushRxEntries()
{
    if (rxPendingEntriesNum == 0) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(rxMsgMutex);
        for (uint32_t k = 0; k < rxPendingEntriesNum; ++k) {
            rxMsgBuffer[rxMsgBufferWriteOffset] = rxPendingEntries[k];
            rxMsgBufferWriteOffset = (rxMsgBufferWriteOffset + 1) & RxMsgBufferMask;
        }
        rxMsgBufferReadLength += rxPendingEntriesNum;
    }
    rxPendingEntriesNum = 0;
    tavu::deviceClock().notifyAll(rxMsgBufferNotEmpty);
}

uint64_t TavuDevice::reserveRxData(uint32_t words)
{
    // Only the parser's thread raises the limit; readers compare with it
    // (rxEntryOverwritten) after an acquire fence. The release fence keeps
    // the raised limit ahead of every word stored after it.
    const uint64_t limit = rxDataWrittenTotal + words;
    if (words > 0 && limit > rxDataWriteLimit.load(std::memory_order_relaxed)) {
        rxDataWriteLimit.store(limit, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
    }
    return rxDataWrittenTotal;
}
