// The consumer side of the FPGA-board devices' message queue: the messages
// handed to the application's data producer, with the sample conversion,
// the data filter, the downsampling and the procedure sums.
#include "devicelib/fpga/TavuDevice.h"

#include "devicelib/core/Clock.h"
#include "devicelib/core/RelaxedAccess.h"
#include "devicelib/core/RxOverflow.h"
#include "devicelib/core/SampleConversion.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

// The wait for a message when the queue is empty.
constexpr std::chrono::milliseconds RxMsgWait(3);
// purgeData's wait for a conversion in progress, in slices.
constexpr std::chrono::milliseconds PurgeWaitSlice(1);

} // namespace

ErrorCodes_t TavuDevice::getNextMessage(RxOutput_t& rxOutput, int16_t* data)
{
    rxOutput.dataLen = 0;
    uint32_t queued = 0;
    uint32_t readOffset = 0;
    bool claimed = false;
    const ErrorCodes_t early = claimQueuedEntries(rxOutput, data, queued, readOffset, claimed);
    if (!claimed) {
        return early;
    }

    // Values of one row of the data handed out.
    const uint32_t rowValues = std::max<uint32_t>(1, voltageChannelsNum + currentChannelsNum);
    // The first entry taken: the oldest, whose words a lapping parser
    // overwrites first.
    RxMsgQueueEntry firstTaken;
    const uint32_t consumed
        = takeEntryRun(rxOutput, data, queued, readOffset, rowValues, firstTaken);
    rxOutput.msgTypeId = static_cast<uint16_t>(lastParsedMsgTypeId);
    // Pairs with the parser's release fence after it raises the write
    // limit: a word copied above that the parser had overwritten shows
    // in rxEntryOverwritten below.
    std::atomic_thread_fence(std::memory_order_acquire);
    const ErrorCodes_t result = releaseTakenEntries(rxOutput, data, consumed, firstTaken);

    if (rxOutput.msgTypeId == MsgTypeIdAcquisitionData) {
        deliveredDataRows.fetch_add(rxOutput.dataLen / rowValues, std::memory_order_relaxed);
    } else {
        // Rows whose marks were delivered in this call were dropped: the
        // marks apply from the next row handed out.
        rangeMarks.holdDeliveredAt(deliveredDataRows.load(std::memory_order_relaxed));
    }
    rxMessages.notifyReleased();
    return result;
}

ErrorCodes_t TavuDevice::claimQueuedEntries(
    RxOutput_t& rxOutput, int16_t* data, uint32_t& queued, uint32_t& readOffset, bool& claimed)
{
    RxMessages::Locked queue = rxMessages.lock();
    if (!queue.allocated()) {
        return ErrorDeviceNotConnected;
    }
    if (queue.queued() == 0) {
        const ErrorCodes_t waited = waitForQueuedEntries(queue);
        if (waited != Success) {
            return waited;
        }
    }
    // Lapped: the oldest entries, or the samples of the oldest, have
    // been overwritten. Whether or not the overflow is reported, only
    // the intact ones are taken.
    const uint32_t queuedBefore = queue.skipLapped();
    uint32_t lost = queuedBefore - queue.queued();
    lost += skipOverwrittenEntries(queue);
    if (lost > 0 && isRxMessageTypeEnabled(MsgTypeIdAcquisitionDataOverflow)) {
        fillOverflowMessage(rxOutput, data, queuedBefore, lost);
        return Success;
    }
    queued = queue.queued();
    readOffset = queue.readOffset();
    queue.claim();
    claimed = true;
    return Success;
}

ErrorCodes_t TavuDevice::waitForQueuedEntries(RxMessages::Locked& queue)
{
    if (parsingStatus == 0) {
        return ErrorDeviceNotConnected;
    }
    if (!queue.waitForEntries(
            RxMsgWait, [this] { return parsingStatus == 0 || stopConnectionFlag; })) {
        // A board that was lost and could not be opened again sends
        // nothing more until it is back.
        const ErrorCodes_t lost = linkLostCode.load();
        return lost != Success ? lost : ErrorNoDataAvailable;
    }
    return Success;
}

uint32_t TavuDevice::takeEntryRun(RxOutput_t& rxOutput, int16_t* data, uint32_t queued,
    uint32_t& readOffset, uint32_t rowValues, RxMsgQueueEntry& firstTaken)
{
    // The samples are read without the lock: the parser writes only beyond
    // the queued ones unless it laps them, which is checked afterwards. Each
    // queue entry is copied under the lock, since a lapping parser rewrites
    // entries in place.
    //
    // The type of the message being delivered (MsgTypeIdInvalid: none yet).
    lastParsedMsgTypeId = MsgTypeIdInvalid;
    uint32_t consumed = 0;
    bool done = false;
    // Entries are copied a batch at a time under one lock; the data
    // entries of a batch are converted under one hold of ljMutex, released
    // before the next batch is copied (the two locks are never nested).
    std::array<RxMsgQueueEntry, RxEntryBatchSize> batch;
    uint32_t batchNum = 0;
    uint32_t batchAt = 0;
    std::unique_lock<std::mutex> ljLock(ljMutex, std::defer_lock);
    while (consumed < queued && !done) {
        if (batchAt == batchNum) {
            if (ljLock.owns_lock()) {
                filterPendingRows();
                ljLock.unlock();
            }
            batchNum = std::min<uint32_t>(queued - consumed, RxEntryBatchSize);
            batchAt = 0;
            rxMessages.lock().copy(readOffset, batch.data(), batchNum);
        }
        const RxMsgQueueEntry entry = batch[batchAt++];
        const RxEntryStep step = takeEntry(entry, rxOutput, data, ljLock, rowValues);
        if (step != RxEntryStep::Leave) {
            if (consumed == 0) {
                firstTaken = entry;
            }
            ++consumed;
            readOffset = (readOffset + 1) & RxMsgBufferMask;
        }
        done = step != RxEntryStep::Take;
    }
    if (ljLock.owns_lock()) {
        filterPendingRows();
        ljLock.unlock();
    }
    return consumed;
}

inline TavuDevice::RxEntryStep TavuDevice::takeEntry(const RxMsgQueueEntry& entry,
    RxOutput_t& rxOutput, int16_t* data, std::unique_lock<std::mutex>& ljLock, uint32_t rowValues)
{
    const bool first = lastParsedMsgTypeId == MsgTypeIdInvalid;
    switch (entry.typeId) {
    case MsgTypeIdAcquisitionHeader:
    case MsgTypeIdAcquisitionTail:
        if (first) {
            takeHeaderOrTailWords(entry, rxOutput);
            lastParsedMsgTypeId = entry.typeId;
            return RxEntryStep::Take;
        }
        // A repeated header or tail is dropped.
        return lastParsedMsgTypeId == entry.typeId ? RxEntryStep::Take : RxEntryStep::Leave;
    case MsgTypeIdAcquisitionData:
        return takeDataEntry(entry, rxOutput, data, ljLock, rowValues, first);
    case MsgTypeIdAcquisitionSaturation:
    case MsgTypeIdAcquisitionDataLoss:
    case MsgTypeIdAuxiliary:
        // Each goes out as a message of its own.
        if (!first) {
            return RxEntryStep::Leave;
        }
        if (entry.typeId == MsgTypeIdAcquisitionDataLoss) {
            data[0] = static_cast<int16_t>(queuedSample(entry, 0));
            data[1] = static_cast<int16_t>(queuedSample(entry, 1));
            rxOutput.dataLen = 2;
        }
        lastParsedMsgTypeId = entry.typeId;
        return RxEntryStep::TakeLast;
    default:
        lastParsedMsgTypeId = MsgTypeIdInvalid;
        return RxEntryStep::TakeLast;
    }
}

uint16_t TavuDevice::queuedSample(const RxMsgQueueEntry& entry, uint32_t k) const
{
    return static_cast<uint16_t>(
        relaxedLoad(&rxDataBuffer[(entry.dataStart + k) & rxDataRingMask]));
}

void TavuDevice::takeHeaderOrTailWords(const RxMsgQueueEntry& entry, RxOutput_t& rxOutput) const
{
    if (entry.typeId != MsgTypeIdAcquisitionHeader) {
        rxOutput.headerWords[0] = queuedSample(entry, 0);
        return;
    }
    for (uint32_t k = 0; k < 4; ++k) {
        rxOutput.headerWords[k] = queuedSample(entry, k);
    }
    if (rxWordLengths.size() > RxFrameKindHeader && rxWordLengths[RxFrameKindHeader] > 4) {
        rxOutput.value
            = (static_cast<uint32_t>(queuedSample(entry, 5)) << 16) + queuedSample(entry, 4);
    }
}

inline TavuDevice::RxEntryStep TavuDevice::takeDataEntry(const RxMsgQueueEntry& entry,
    RxOutput_t& rxOutput, int16_t* data, std::unique_lock<std::mutex>& ljLock, uint32_t rowValues,
    bool first)
{
    const bool same = lastParsedMsgTypeId == entry.typeId;
    if ((first && entry.dataLength <= RxOutputCapacity)
        || (same && rxOutput.dataLen + entry.dataLength < RxOutputCapacity)) {
        if (!ljLock.owns_lock()) {
            ljLock.lock();
        }
        if (entry.dataPosition >= rangeMarks.nextDataPosition()) {
            deliverRangeChangeAt(entry, rxOutput.dataLen / rowValues);
        }
        convertDataEntry(entry, data, rxOutput.dataLen);
        lastParsedMsgTypeId = entry.typeId;
        return RxEntryStep::Take;
    }
    if (first) {
        // Longer than the caller's buffer: nothing to deliver.
        lastParsedMsgTypeId = MsgTypeIdInvalid;
        return RxEntryStep::TakeLast;
    }
    return RxEntryStep::Leave;
}

void TavuDevice::deliverRangeChangeAt(const RxMsgQueueEntry& entry, uint32_t rowsThisCall)
{
    // A range change took effect with this entry's first sample: it
    // becomes the next row handed out, and the filter goes on in the new
    // range's codes.
    RangeResolutions_t from;
    RangeResolutions_t to;
    rangeMarks.deliverAt(entry.dataPosition,
        deliveredDataRows.load(std::memory_order_relaxed) + rowsThisCall, from, to);
    // Rows still waiting to be filtered were made in the old range: they
    // go through the filter before its history changes codes.
    filterPendingRows();
    dataFilter.rescaleHistories(from, to, voltageChannelsNum);
    procedures.restartSums(from, to);
}

ErrorCodes_t TavuDevice::releaseTakenEntries(
    RxOutput_t& rxOutput, int16_t* data, uint32_t consumed, const RxMsgQueueEntry& firstTaken)
{
    ErrorCodes_t result = Success;
    RxMessages::Locked queue = rxMessages.lock();
    const uint32_t queuedNow = queue.queued();
    if (queuedNow > RxMsgBufferSize || (consumed > 0 && rxEntryOverwritten(firstTaken))) {
        // The parser lapped the entries or their samples while they were
        // read: what was delivered may mix in newer words. It is dropped,
        // and so are the entries taken, together with those overwritten.
        rxOutput.dataLen = 0;
        const uint32_t lappedNum = queuedNow > RxMsgBufferSize ? queuedNow - RxMsgBufferSize : 0;
        uint32_t skipped = std::max(consumed, lappedNum);
        queue.skip(skipped);
        skipped += skipOverwrittenEntries(queue);
        if (isRxMessageTypeEnabled(MsgTypeIdAcquisitionDataOverflow)) {
            fillOverflowMessage(rxOutput, data, queuedNow, skipped);
        } else {
            rxOutput.msgTypeId = MsgTypeIdInvalid;
            result = ErrorNoDataAvailable;
        }
    } else {
        queue.skip(consumed);
    }
    queue.release();
    return result;
}

uint32_t TavuDevice::skipOverwrittenEntries(RxMessages::Locked& queue)
{
    return queue.skipWhile(
        [this](const RxMsgQueueEntry& entry) { return rxEntryOverwritten(entry); });
}

void TavuDevice::convertDataEntry(const RxMsgQueueEntry& entry, int16_t* data, uint32_t& dataLen)
{
    const uint32_t v = voltageChannelsNum;
    const uint32_t i = currentChannelsNum;
    const uint32_t t = v + i;
    if (t == 0) {
        return;
    }
    const uint32_t samplesNum = entry.dataLength / t;

    // Liquid-junction offsets exist for the channels the channel data made.
    const uint32_t offsetsNum
        = std::min<uint32_t>(v, static_cast<uint32_t>(ccLiquidJunctionOffsets.size()));
    const int16_t* offsets = ccLiquidJunctionOffsets.data();
    const bool keepSums = procedures.keepsCurrentSums();
    const uint32_t sumsNum
        = std::min<uint32_t>(i, static_cast<uint32_t>(procedures.currentSums().size()));
    int64_t* sums = procedures.currentSums().data();
    const bool filtering = downsamplingFlag || dataFilter.rawDataFilterActiveFlag();
    const bool filterRowsReady = dataFilter.coversRows(t);

    // The samples are copied out of the ring one row at a time, one relaxed
    // atomic load per value or aligned word (a lapping parser may be
    // rewriting them; what was read is then dropped, see getNextMessage),
    // the offsets taken off on the way. The row from ring position start
    // on, the ring's end wrapping round.
    const auto loadRow = [this, t, offsets, offsetsNum](int16_t* to, uint32_t start) {
        start &= rxDataRingMask;
        const uint32_t first = std::min(t, rxDataRingSize - start);
        const int16_t* ring = rxDataBuffer.get();
        loadSubtractingOffsets(to, ring + start, first, offsets, offsetsNum);
        if (first < t) {
            const bool more = offsetsNum > first;
            loadSubtractingOffsets(to + first, ring, t - first, more ? offsets + first : offsets,
                more ? offsetsNum - first : 0);
        }
    };

    if (filtering && filterRowsReady) {
        // The rows wait in a block of their own and are filtered a block at
        // a time (filterPendingRows), the filter's histories read and
        // written once per block: a data entry of the wide boards holds one
        // row, so the block gathers the rows of consecutive entries. Each
        // row's place in data is fixed here, as is whether it is output.
        const std::size_t block = rxSampleScratch.size() / t;
        for (uint32_t s = 0; s < samplesNum; ++s) {
            if (filterRowsPending == block) {
                filterPendingRows();
            }
            loadRow(rxSampleScratch.data() + static_cast<std::size_t>(filterRowsPending) * t,
                entry.dataStart + s * t);
            bool output = true;
            if (downsamplingFlag) {
                ++downsamplingOffset;
                output = downsamplingOffset >= selectedDownsamplingRatio;
                if (output) {
                    downsamplingOffset = 0;
                }
            }
            // A row that is not output is still converted, for the sums,
            // into the place the next row takes.
            filterRowTargets[filterRowsPending++] = data + dataLen;
            if (output) {
                dataLen += t;
            }
        }
    } else {
        // Straight into the caller's buffer: the rows that lie in one piece
        // up to the end of the ring in one pass, a row across the end on
        // its own, then the rest from the start of the ring.
        int16_t* out = data + dataLen;
        const int16_t* ring = rxDataBuffer.get();
        uint32_t s = 0;
        while (s < samplesNum) {
            const uint32_t start = (entry.dataStart + s * t) & rxDataRingMask;
            const uint32_t whole = std::min(samplesNum - s, (rxDataRingSize - start) / t);
            if (whole > 0) {
                loadRowsSubtractingOffsets(
                    out + s * t, ring + start, whole, t, offsets, offsetsNum);
                s += whole;
            } else {
                loadRow(out + s * t, start);
                ++s;
            }
        }
        if (keepSums) {
            for (uint32_t r = 0; r < samplesNum; ++r) {
                for (uint32_t k = 0; k < sumsNum; ++k) {
                    sums[k] += out[r * t + v + k];
                }
            }
        }
        dataLen += samplesNum * t;
    }
    if (keepSums) {
        procedures.addSampleFrames(samplesNum);
    }
}

void TavuDevice::filterPendingRows()
{
    const uint32_t rows = filterRowsPending;
    if (rows == 0) {
        return;
    }
    filterRowsPending = 0;
    const uint32_t v = voltageChannelsNum;
    const uint32_t i = currentChannelsNum;
    const std::size_t t = static_cast<std::size_t>(v) + i;
    int16_t* block = rxSampleScratch.data();
    // Rows that follow one another in data (every row output) are filtered
    // straight into it; otherwise in place, and each row copied to its
    // place in order, so that a row not output is overwritten by the next.
    bool together = true;
    for (uint32_t r = 1; r < rows && together; ++r) {
        together = filterRowTargets[r] == filterRowTargets[0] + r * t;
    }
    int16_t* out = together ? filterRowTargets[0] : block;
    std::array<double, 2>* x = dataFilter.inputRows();
    std::array<double, 2>* y = dataFilter.outputRows();
    const uint16_t at = dataFilter.iirOff();
    filterRows(block, t, rows, v, dataFilter.iirVNum(), dataFilter.iirVDen(), x, y, at, out, t);
    filterRows(block + v, t, rows, i, dataFilter.iirINum(), dataFilter.iirIDen(), x + v, y + v, at,
        out + v, t);
    dataFilter.advanceHistory(rows);
    if (!together) {
        for (uint32_t r = 0; r < rows; ++r) {
            std::memcpy(filterRowTargets[r], block + r * t, t * sizeof(int16_t));
        }
    }
    if (procedures.keepsCurrentSums()) {
        const uint32_t sumsNum
            = std::min<uint32_t>(i, static_cast<uint32_t>(procedures.currentSums().size()));
        int64_t* sums = procedures.currentSums().data();
        for (uint32_t r = 0; r < rows; ++r) {
            const int16_t* row = out + r * t + v;
            for (uint32_t k = 0; k < sumsNum; ++k) {
                sums[k] += row[k];
            }
        }
    }
}

ErrorCodes_t TavuDevice::purgeData()
{
    {
        RxMessages::Locked queue = rxMessages.lock();
        queue.waitForRelease(PurgeWaitSlice);
        queue.purge();
    }
    rxMessages.notifyReleased();
    return Success;
}
