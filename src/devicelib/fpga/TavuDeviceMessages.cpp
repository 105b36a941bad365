// The consumer side of the FPGA-board devices' message queue: the messages
// handed to the application's data producer, with the sample conversion,
// the data filter, the downsampling and the procedure sums.
#include "devicelib/fpga/TavuDevice.h"

#include "devicelib/core/Clock.h"
#include "devicelib/core/RelaxedAccess.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

// The wait for a message when the queue is empty.
constexpr std::chrono::milliseconds kRxMsgWait(3);
// purgeData's wait for a conversion in progress, in slices.
constexpr std::chrono::milliseconds kPurgeWaitSlice(1);

inline int16_t saturate(int32_t x)
{
    return static_cast<int16_t>(std::min<int32_t>(std::max<int32_t>(x, INT16_MIN), INT16_MAX));
}

// A filter output rounded to the nearest integer (halves away from zero),
// held at the 16-bit limits.
inline int16_t roundSaturate(double y)
{
    if (y >= INT16_MAX) {
        return INT16_MAX;
    }
    if (y <= INT16_MIN) {
        return INT16_MIN;
    }
    if (std::isnan(y)) {
        return 0;
    }
    return static_cast<int16_t>(std::lround(y));
}

} // namespace

ErrorCodes_t TavuDevice::getNextMessage(RxOutput_t& rxOutput, int16_t* data)
{
    rxOutput.dataLen = 0;
    uint32_t queued = 0;
    uint32_t readOffset = 0;
    {
        std::unique_lock<std::mutex> lock(rxMsgMutex);
        if (rxMsgBuffer == nullptr) {
            return ErrorDeviceNotConnected;
        }
        if (rxMsgBufferReadLength == 0) {
            if (parsingStatus == 0) {
                return ErrorDeviceNotConnected;
            }
            tavu::deviceClock().waitFor(lock, rxMsgBufferNotEmpty, kRxMsgWait, [this] {
                return rxMsgBufferReadLength > 0 || parsingStatus == 0 || stopConnectionFlag;
            });
            if (rxMsgBufferReadLength == 0) {
                // A board that was lost and could not be opened again
                // sends nothing more until it is back.
                const ErrorCodes_t lost = linkLostCode.load();
                return lost != Success ? lost : ErrorNoDataAvailable;
            }
        }
        if (rxMsgBufferReadLength > RxMsgBufferSize) {
            // Lapped: the oldest entries have been overwritten. Whether or
            // not the overflow is reported, only the newest are taken.
            const uint32_t queuedBefore = skipLappedEntries();
            if (isRxMessageTypeEnabled(MsgTypeIdAcquisitionDataOverflow)) {
                fillOverflowMessage(rxOutput, data, queuedBefore);
                return Success;
            }
        }
        queued = rxMsgBufferReadLength;
        readOffset = rxMsgBufferReadOffset;
        gettingNextDataFlag = true;
    }

    // The samples are read without the lock: the parser writes only beyond
    // the queued ones unless it laps them, which is checked afterwards. Each
    // queue entry is copied under the lock, since a lapping parser rewrites
    // entries in place.
    //
    // The type of the message being delivered (MsgTypeIdInvalid: none yet).
    lastParsedMsgTypeId = MsgTypeIdInvalid;
    uint32_t consumed = 0;
    bool done = false;
    while (consumed < queued && !done) {
        RxMsgQueueEntry entry;
        {
            std::lock_guard<std::mutex> lock(rxMsgMutex);
            entry = rxMsgBuffer[readOffset];
        }
        const bool first = lastParsedMsgTypeId == MsgTypeIdInvalid;
        const bool same = lastParsedMsgTypeId == entry.typeId;
        bool take = false;
        const auto sample = [this, &entry](uint32_t k) {
            return static_cast<uint16_t>(
                tavu::relaxedLoad(&rxDataBuffer[(entry.dataStart + k) & RxDataBufferMask]));
        };
        switch (entry.typeId) {
        case MsgTypeIdAcquisitionHeader:
        case MsgTypeIdAcquisitionTail:
            if (first) {
                if (entry.typeId == MsgTypeIdAcquisitionHeader) {
                    for (uint32_t k = 0; k < 4; ++k) {
                        rxOutput.headerWords[k] = sample(k);
                    }
                    if (rxWordLengths.size() > RxFrameKindHeader
                        && rxWordLengths[RxFrameKindHeader] > 4) {
                        rxOutput.value = (static_cast<uint32_t>(sample(5)) << 16) + sample(4);
                    }
                } else {
                    rxOutput.headerWords[0] = sample(0);
                }
                lastParsedMsgTypeId = entry.typeId;
                take = true;
            } else if (same) {
                // A repeated header or tail is dropped.
                take = true;
            } else {
                done = true;
            }
            break;
        case MsgTypeIdAcquisitionData:
            if ((first && entry.dataLength <= RxOutputCapacity)
                || (same && rxOutput.dataLen + entry.dataLength < RxOutputCapacity)) {
                convertDataEntry(entry, data, rxOutput.dataLen);
                lastParsedMsgTypeId = entry.typeId;
                take = true;
            } else if (first) {
                // Longer than the caller's buffer: nothing to deliver.
                lastParsedMsgTypeId = MsgTypeIdInvalid;
                take = true;
                done = true;
            } else {
                done = true;
            }
            break;
        case MsgTypeIdAcquisitionSaturation:
        case MsgTypeIdAcquisitionDataLoss:
        case MsgTypeIdAuxiliary:
            if (first) {
                if (entry.typeId == MsgTypeIdAcquisitionDataLoss) {
                    data[0] = static_cast<int16_t>(sample(0));
                    data[1] = static_cast<int16_t>(sample(1));
                    rxOutput.dataLen = 2;
                }
                lastParsedMsgTypeId = entry.typeId;
                take = true;
            }
            done = true;
            break;
        default:
            lastParsedMsgTypeId = MsgTypeIdInvalid;
            take = true;
            done = true;
            break;
        }
        if (take) {
            ++consumed;
            readOffset = (readOffset + 1) & RxMsgBufferMask;
        }
    }
    rxOutput.msgTypeId = static_cast<uint16_t>(lastParsedMsgTypeId);

    ErrorCodes_t result = Success;
    {
        std::lock_guard<std::mutex> lock(rxMsgMutex);
        const uint32_t queuedNow = rxMsgBufferReadLength;
        if (queuedNow > RxMsgBufferSize) {
            // The parser lapped the entries while they were read: what was
            // delivered may mix in newer entries. It is dropped, and so are
            // the entries taken, together with those overwritten.
            rxOutput.dataLen = 0;
            const uint32_t skipped = std::max(consumed, queuedNow - RxMsgBufferSize);
            rxMsgBufferReadOffset = (rxMsgBufferReadOffset + skipped) & RxMsgBufferMask;
            rxMsgBufferReadLength = queuedNow - skipped;
            if (isRxMessageTypeEnabled(MsgTypeIdAcquisitionDataOverflow)) {
                fillOverflowMessage(rxOutput, data, queuedNow);
            } else {
                rxOutput.msgTypeId = MsgTypeIdInvalid;
                result = ErrorNoDataAvailable;
            }
        } else {
            rxMsgBufferReadOffset = readOffset;
            rxMsgBufferReadLength -= consumed;
        }
        gettingNextDataFlag = false;
    }
    rxMsgBufferNotFull.notify_all();
    return result;
}

uint32_t TavuDevice::skipLappedEntries()
{
    const uint32_t queued = rxMsgBufferReadLength;
    if (queued > RxMsgBufferSize) {
        rxMsgBufferReadOffset
            = (rxMsgBufferReadOffset + (queued - RxMsgBufferSize)) & RxMsgBufferMask;
        rxMsgBufferReadLength = RxMsgBufferSize;
    }
    return queued;
}

void TavuDevice::fillOverflowMessage(RxOutput_t& rxOutput, int16_t* data, uint32_t queuedNum) const
{
    const uint32_t lost = queuedNum > RxMsgBufferSize ? queuedNum - RxMsgBufferSize : 0;
    rxOutput.msgTypeId = MsgTypeIdAcquisitionDataOverflow;
    rxOutput.value = queuedNum;
    rxOutput.dataLen = 2;
    data[0] = static_cast<int16_t>(lost & 0xFFFFu);
    data[1] = static_cast<int16_t>(lost >> 16);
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

    std::lock_guard<std::mutex> lock(ljMutex);
    // Liquid-junction offsets exist for the channels the channel data made.
    const uint32_t offsetsNum
        = std::min<uint32_t>(v, static_cast<uint32_t>(ccLiquidJunctionOffsets.size()));
    const int16_t* offsets = ccLiquidJunctionOffsets.data();
    const bool keepSums = computeCurrentOffsetFlag;
    const uint32_t sumsNum
        = std::min<uint32_t>(i, static_cast<uint32_t>(liquidJunctionCurrentSums.size()));
    int64_t* sums = liquidJunctionCurrentSums.data();
    const bool filtering = downsamplingFlag || rawDataFilterActiveFlag;
    const bool filterRowsReady = iirX.size() >= t && iirY.size() >= t;

    for (uint32_t s = 0; s < samplesNum; ++s) {
        // The sample is copied out of the ring first, one relaxed atomic
        // load per value: a lapping parser may be rewriting it (what was
        // read is then dropped, see getNextMessage).
        const uint32_t start = (entry.dataStart + s * t) & RxDataBufferMask;
        const uint32_t first = std::min(t, RxDataBufferSize - start);
        tavu::relaxedLoadAll(rxSampleScratch.data(), rxDataBuffer.get() + start, first);
        if (first < t) {
            // The sample straddles the end of the ring.
            tavu::relaxedLoadAll(rxSampleScratch.data() + first, rxDataBuffer.get(), t - first);
        }
        const int16_t* x = rxSampleScratch.data();

        if (filtering && filterRowsReady) {
            bool output = true;
            if (downsamplingFlag) {
                ++downsamplingOffset;
                output = downsamplingOffset >= selectedDownsamplingRatio;
                if (output) {
                    downsamplingOffset = 0;
                }
            }
            int16_t* out = data + dataLen;
            for (uint32_t k = 0; k < v; ++k) {
                const int32_t corrected = k < offsetsNum ? x[k] - offsets[k] : x[k];
                const int16_t y = roundSaturate(
                    applyFilter(static_cast<uint16_t>(k), saturate(corrected), iirVNum, iirVDen));
                if (output) {
                    out[k] = y;
                }
            }
            for (uint32_t k = 0; k < i; ++k) {
                const int16_t y = roundSaturate(
                    applyFilter(static_cast<uint16_t>(v + k), x[v + k], iirINum, iirIDen));
                if (output) {
                    out[v + k] = y;
                }
                if (keepSums && k < sumsNum) {
                    sums[k] += y;
                }
            }
            if (output) {
                dataLen += t;
            }
            iirOff = static_cast<uint16_t>(1 - iirOff);
        } else {
            int16_t* out = data + dataLen;
            for (uint32_t k = 0; k < offsetsNum; ++k) {
                out[k] = saturate(x[k] - offsets[k]);
            }
            std::memcpy(out + offsetsNum, x + offsetsNum, (t - offsetsNum) * sizeof(int16_t));
            if (keepSums) {
                for (uint32_t k = 0; k < sumsNum; ++k) {
                    sums[k] += x[v + k];
                }
            }
            dataLen += t;
        }
        if (keepSums) {
            ++liquidJunctionCurrentEstimatesNum;
        }
    }
}

ErrorCodes_t TavuDevice::purgeData()
{
    {
        std::unique_lock<std::mutex> lock(rxMsgMutex);
        const auto idle = [this] { return !gettingNextDataFlag; };
        while (!idle()) {
            tavu::deviceClock().waitFor(lock, rxMsgBufferNotFull, kPurgeWaitSlice, idle);
        }
        rxMsgBufferReadOffset = (rxMsgBufferReadOffset + rxMsgBufferReadLength) & RxMsgBufferMask;
        rxMsgBufferReadLength = 0;
    }
    rxMsgBufferNotFull.notify_all();
    return Success;
}
