// The consumer side of the FPGA-board devices' message queue: the messages
// handed to the application's data producer, with the sample conversion,
// the data filter, the downsampling and the procedure sums.
#include "devicelib/fpga/TavuMessageReader.h"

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

ErrorCodes_t TavuMessageReader::getNextMessage(RxOutput_t& rxOutput, int16_t* data)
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
    const uint32_t rowValues = std::max<uint32_t>(1, link_.voltageChannels + link_.currentChannels);
    // The first entry taken: the oldest, whose words a lapping parser
    // overwrites first.
    RxMsgQueueEntry firstTaken;
    const uint32_t consumed
        = takeEntryRun(rxOutput, data, queued, readOffset, rowValues, firstTaken);
    rxOutput.msgTypeId = static_cast<uint16_t>(lastParsedMsgTypeId_);
    // Pairs with the parser's release fence after it raises the write
    // limit: a word copied above that the parser had overwritten shows
    // in rxEntryOverwritten below.
    std::atomic_thread_fence(std::memory_order_acquire);
    const ErrorCodes_t result = releaseTakenEntries(rxOutput, data, consumed, firstTaken);

    if (rxOutput.msgTypeId == MsgTypeIdAcquisitionData) {
        link_.deliveredDataRows.fetch_add(rxOutput.dataLen / rowValues, std::memory_order_relaxed);
    } else {
        // Rows whose marks were delivered in this call were dropped: the
        // marks apply from the next row handed out.
        link_.rangeMarks.holdDeliveredAt(link_.deliveredDataRows.load(std::memory_order_relaxed));
    }
    link_.queue.notifyReleased();
    return result;
}

ErrorCodes_t TavuMessageReader::claimQueuedEntries(
    RxOutput_t& rxOutput, int16_t* data, uint32_t& queued, uint32_t& readOffset, bool& claimed)
{
    RxMessages::Locked queue = link_.queue.lock();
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
    if (lost > 0 && typeEnabled(MsgTypeIdAcquisitionDataOverflow)) {
        fillOverflowMessage(rxOutput, data, queuedBefore, lost);
        return Success;
    }
    queued = queue.queued();
    readOffset = queue.readOffset();
    queue.claim();
    claimed = true;
    return Success;
}

ErrorCodes_t TavuMessageReader::waitForQueuedEntries(RxMessages::Locked& queue)
{
    if (link_.parsingStatus == 0) {
        return ErrorDeviceNotConnected;
    }
    if (!queue.waitForEntries(
            RxMsgWait, [this] { return link_.parsingStatus == 0 || link_.stopConnectionFlag; })) {
        // A board that was lost and could not be opened again sends
        // nothing more until it is back.
        const ErrorCodes_t lost = link_.linkState.lostCode();
        return lost != Success ? lost : ErrorNoDataAvailable;
    }
    return Success;
}

uint32_t TavuMessageReader::takeEntryRun(RxOutput_t& rxOutput, int16_t* data, uint32_t queued,
    uint32_t& readOffset, uint32_t rowValues, RxMsgQueueEntry& firstTaken)
{
    // The samples are read without the lock: the parser writes only beyond
    // the queued ones unless it laps them, which is checked afterwards. Each
    // queue entry is copied under the lock, since a lapping parser rewrites
    // entries in place.
    //
    // The type of the message being delivered (MsgTypeIdInvalid: none yet).
    lastParsedMsgTypeId_ = MsgTypeIdInvalid;
    uint32_t consumed = 0;
    bool done = false;
    // Entries are copied a batch at a time under one lock; the data
    // entries of a batch are converted under one hold of ljMutex, released
    // before the next batch is copied (the two locks are never nested).
    std::array<RxMsgQueueEntry, RxMessages::BatchSize> batch;
    uint32_t batchNum = 0;
    uint32_t batchAt = 0;
    std::unique_lock<std::mutex> ljLock(link_.ljMutex, std::defer_lock);
    while (consumed < queued && !done) {
        if (batchAt == batchNum) {
            if (ljLock.owns_lock()) {
                filterPendingRows();
                ljLock.unlock();
            }
            batchNum = std::min<uint32_t>(queued - consumed, RxMessages::BatchSize);
            batchAt = 0;
            link_.queue.lock().copy(readOffset, batch.data(), batchNum);
        }
        const RxMsgQueueEntry entry = batch[batchAt++];
        const RxEntryStep step = takeEntry(entry, rxOutput, data, ljLock, rowValues);
        if (step != RxEntryStep::Leave) {
            if (consumed == 0) {
                firstTaken = entry;
            }
            ++consumed;
            readOffset = (readOffset + 1) & RxMessages::Mask;
        }
        done = step != RxEntryStep::Take;
    }
    if (ljLock.owns_lock()) {
        filterPendingRows();
        ljLock.unlock();
    }
    return consumed;
}

inline TavuMessageReader::RxEntryStep TavuMessageReader::takeEntry(const RxMsgQueueEntry& entry,
    RxOutput_t& rxOutput, int16_t* data, std::unique_lock<std::mutex>& ljLock, uint32_t rowValues)
{
    const bool first = lastParsedMsgTypeId_ == MsgTypeIdInvalid;
    switch (entry.typeId) {
    case MsgTypeIdAcquisitionHeader:
    case MsgTypeIdAcquisitionTail:
        if (first) {
            takeHeaderOrTailWords(entry, rxOutput);
            lastParsedMsgTypeId_ = entry.typeId;
            return RxEntryStep::Take;
        }
        // A repeated header or tail is dropped.
        return lastParsedMsgTypeId_ == entry.typeId ? RxEntryStep::Take : RxEntryStep::Leave;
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
            data[0] = static_cast<int16_t>(link_.samples.queuedSample(entry, 0));
            data[1] = static_cast<int16_t>(link_.samples.queuedSample(entry, 1));
            rxOutput.dataLen = 2;
        }
        lastParsedMsgTypeId_ = entry.typeId;
        return RxEntryStep::TakeLast;
    default:
        lastParsedMsgTypeId_ = MsgTypeIdInvalid;
        return RxEntryStep::TakeLast;
    }
}

void TavuMessageReader::takeHeaderOrTailWords(
    const RxMsgQueueEntry& entry, RxOutput_t& rxOutput) const
{
    if (entry.typeId != MsgTypeIdAcquisitionHeader) {
        rxOutput.headerWords[0] = link_.samples.queuedSample(entry, 0);
        return;
    }
    for (uint32_t k = 0; k < 4; ++k) {
        rxOutput.headerWords[k] = link_.samples.queuedSample(entry, k);
    }
    if (link_.wordLengths.size() > RxFrameKindHeader && link_.wordLengths[RxFrameKindHeader] > 4) {
        rxOutput.value = (static_cast<uint32_t>(link_.samples.queuedSample(entry, 5)) << 16)
            + link_.samples.queuedSample(entry, 4);
    }
}

inline TavuMessageReader::RxEntryStep TavuMessageReader::takeDataEntry(const RxMsgQueueEntry& entry,
    RxOutput_t& rxOutput, int16_t* data, std::unique_lock<std::mutex>& ljLock, uint32_t rowValues,
    bool first)
{
    const bool same = lastParsedMsgTypeId_ == entry.typeId;
    if ((first && entry.dataLength <= RxOutputCapacity)
        || (same && rxOutput.dataLen + entry.dataLength < RxOutputCapacity)) {
        if (!ljLock.owns_lock()) {
            ljLock.lock();
        }
        if (entry.dataPosition >= link_.rangeMarks.nextDataPosition()) {
            deliverRangeChangeAt(entry, rxOutput.dataLen / rowValues);
        }
        convertDataEntry(entry, data, rxOutput.dataLen);
        lastParsedMsgTypeId_ = entry.typeId;
        return RxEntryStep::Take;
    }
    if (first) {
        // Longer than the caller's buffer: nothing to deliver.
        lastParsedMsgTypeId_ = MsgTypeIdInvalid;
        return RxEntryStep::TakeLast;
    }
    return RxEntryStep::Leave;
}

void TavuMessageReader::deliverRangeChangeAt(const RxMsgQueueEntry& entry, uint32_t rowsThisCall)
{
    // A range change took effect with this entry's first sample: it
    // becomes the next row handed out, and the filter goes on in the new
    // range's codes.
    RangeResolutions_t from;
    RangeResolutions_t to;
    link_.rangeMarks.deliverAt(entry.dataPosition,
        link_.deliveredDataRows.load(std::memory_order_relaxed) + rowsThisCall, from, to);
    // Rows still waiting to be filtered were made in the old range: they
    // go through the filter before its history changes codes.
    filterPendingRows();
    link_.dataFilter.rescaleHistories(from, to, link_.voltageChannels);
    link_.procedures.restartSums(from, to);
}

ErrorCodes_t TavuMessageReader::releaseTakenEntries(
    RxOutput_t& rxOutput, int16_t* data, uint32_t consumed, const RxMsgQueueEntry& firstTaken)
{
    ErrorCodes_t result = Success;
    RxMessages::Locked queue = link_.queue.lock();
    const uint32_t queuedNow = queue.queued();
    if (queuedNow > RxMessages::Size
        || (consumed > 0 && link_.samples.rxEntryOverwritten(firstTaken))) {
        // The parser lapped the entries or their samples while they were
        // read: what was delivered may mix in newer words. It is dropped,
        // and so are the entries taken, together with those overwritten.
        rxOutput.dataLen = 0;
        const uint32_t lappedNum = queuedNow > RxMessages::Size ? queuedNow - RxMessages::Size : 0;
        uint32_t skipped = std::max(consumed, lappedNum);
        queue.skip(skipped);
        skipped += skipOverwrittenEntries(queue);
        if (typeEnabled(MsgTypeIdAcquisitionDataOverflow)) {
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

uint32_t TavuMessageReader::skipOverwrittenEntries(RxMessages::Locked& queue)
{
    return queue.skipWhile(
        [this](const RxMsgQueueEntry& entry) { return link_.samples.rxEntryOverwritten(entry); });
}

void TavuMessageReader::convertDataEntry(
    const RxMsgQueueEntry& entry, int16_t* data, uint32_t& dataLen)
{
    const uint32_t v = link_.voltageChannels;
    const uint32_t i = link_.currentChannels;
    const uint32_t t = v + i;
    if (t == 0) {
        return;
    }
    const uint32_t samplesNum = entry.dataLength / t;

    // Liquid-junction offsets exist for the channels the channel data made.
    const uint32_t offsetsNum
        = std::min<uint32_t>(v, static_cast<uint32_t>(link_.ccLiquidJunctionOffsets.size()));
    const int16_t* offsets = link_.ccLiquidJunctionOffsets.data();
    const bool keepSums = link_.procedures.keepsCurrentSums();
    const uint32_t sumsNum
        = std::min<uint32_t>(i, static_cast<uint32_t>(link_.procedures.currentSums().size()));
    int64_t* sums = link_.procedures.currentSums().data();
    const bool filtering = link_.downsamplingFlag || link_.dataFilter.rawDataFilterActiveFlag();
    const bool filterRowsReady = link_.dataFilter.coversRows(t);

    // The samples are copied out of the ring one row at a time, one relaxed
    // atomic load per value or aligned word (a lapping parser may be
    // rewriting them; what was read is then dropped, see getNextMessage),
    // the offsets taken off on the way. The row from ring position start
    // on, the ring's end wrapping round.
    const int16_t* ring = link_.samples.rxDataBuffer();
    const uint32_t ringSize = link_.samples.rxDataRingSize();
    const uint32_t ringMask = link_.samples.rxDataRingMask();
    const auto loadRow
        = [ring, ringSize, ringMask, t, offsets, offsetsNum](int16_t* to, uint32_t start) {
              start &= ringMask;
              const uint32_t first = std::min(t, ringSize - start);
              loadSubtractingOffsets(to, ring + start, first, offsets, offsetsNum);
              if (first < t) {
                  const bool more = offsetsNum > first;
                  loadSubtractingOffsets(to + first, ring, t - first,
                      more ? offsets + first : offsets, more ? offsetsNum - first : 0);
              }
          };

    if (filtering && filterRowsReady) {
        // The rows wait and are filtered a block at a time
        // (filterPendingRows), the filter's histories read and written once
        // per block: a data entry of the wide boards holds one row, so the
        // block gathers the rows of consecutive entries. Each row's place in
        // data is fixed here, as is whether it is output. Without
        // downsampling every row is output, one after the other: the rows
        // wait in their places in data and are filtered there; otherwise in
        // a block of their own, a row not output being overwritten in data
        // by the next.
        const std::size_t block = rxSampleScratch_.size() / t;
        const bool inPlace = !link_.downsamplingFlag;
        for (uint32_t s = 0; s < samplesNum; ++s) {
            if (filterRowsPending_ == block
                || (filterRowsPending_ > 0 && filterRowsInPlace_ != inPlace)) {
                filterPendingRows();
            }
            filterRowsInPlace_ = inPlace;
            loadRow(inPlace
                    ? data + dataLen
                    : rxSampleScratch_.data() + static_cast<std::size_t>(filterRowsPending_) * t,
                entry.dataStart + s * t);
            bool output = true;
            if (link_.downsamplingFlag) {
                ++link_.downsamplingOffset;
                output = link_.downsamplingOffset >= link_.selectedDownsamplingRatio;
                if (output) {
                    link_.downsamplingOffset = 0;
                }
            }
            // A row that is not output is still converted, for the sums,
            // into the place the next row takes.
            filterRowTargets_[filterRowsPending_++] = data + dataLen;
            if (output) {
                dataLen += t;
            }
        }
    } else {
        // Straight into the caller's buffer: the rows that lie in one piece
        // up to the end of the ring in one pass, a row across the end on
        // its own, then the rest from the start of the ring.
        int16_t* out = data + dataLen;
        uint32_t s = 0;
        while (s < samplesNum) {
            const uint32_t start = (entry.dataStart + s * t) & ringMask;
            const uint32_t whole = std::min(samplesNum - s, (ringSize - start) / t);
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
        link_.procedures.addSampleFrames(samplesNum);
    }
}

void TavuMessageReader::filterPendingRows()
{
    const uint32_t rows = filterRowsPending_;
    if (rows == 0) {
        return;
    }
    filterRowsPending_ = 0;
    const uint32_t v = link_.voltageChannels;
    const uint32_t i = link_.currentChannels;
    const std::size_t t = static_cast<std::size_t>(v) + i;
    // Rows waiting in their places in data are filtered there. Rows of the
    // block of their own that follow one another in data are filtered
    // straight into it; otherwise in place, and each row copied to its
    // place in order, so that a row not output is overwritten by the next.
    int16_t* block = filterRowsInPlace_ ? filterRowTargets_[0] : rxSampleScratch_.data();
    bool together = true;
    for (uint32_t r = 1; r < rows && together; ++r) {
        together = filterRowTargets_[r] == filterRowTargets_[0] + r * t;
    }
    int16_t* out = together ? filterRowTargets_[0] : block;
    std::array<double, 2>* x = link_.dataFilter.inputRows();
    std::array<double, 2>* y = link_.dataFilter.outputRows();
    const uint16_t at = link_.dataFilter.iirOff();
    filterRows(block, t, rows, v, link_.dataFilter.iirVNum(), link_.dataFilter.iirVDen(), x, y, at,
        out, t);
    filterRows(block + v, t, rows, i, link_.dataFilter.iirINum(), link_.dataFilter.iirIDen(), x + v,
        y + v, at, out + v, t);
    link_.dataFilter.advanceHistory(rows);
    if (!together) {
        for (uint32_t r = 0; r < rows; ++r) {
            std::memcpy(filterRowTargets_[r], block + r * t, t * sizeof(int16_t));
        }
    }
    if (link_.procedures.keepsCurrentSums()) {
        const uint32_t sumsNum
            = std::min<uint32_t>(i, static_cast<uint32_t>(link_.procedures.currentSums().size()));
        int64_t* sums = link_.procedures.currentSums().data();
        for (uint32_t r = 0; r < rows; ++r) {
            const int16_t* row = out + r * t + v;
            for (uint32_t k = 0; k < sumsNum; ++k) {
                sums[k] += row[k];
            }
        }
    }
}

ErrorCodes_t TavuMessageReader::purgeData()
{
    {
        RxMessages::Locked queue = link_.queue.lock();
        queue.waitForRelease(PurgeWaitSlice);
        queue.purge();
    }
    link_.queue.notifyReleased();
    return Success;
}

void TavuMessageReader::allocate()
{
    rxSampleScratch_.assign(
        FilterBlockRows * (static_cast<std::size_t>(link_.voltageChannels) + link_.currentChannels),
        0);
    filterRowsPending_ = 0;
}
