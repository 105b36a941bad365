// The consumer side of the FTDI amplifiers' receive queue: the messages
// handed to the application's data producer (and, while connecting, to the
// reset sequence), with the sample decoding, the data filter and the current
// sums of the offset and liquid-junction procedures.
#include "devicelib/ftdi/TravikMessageDecoder.h"
#include "devicelib/core/Clock.h"
#include "devicelib/core/RxOverflow.h"
#include "devicelib/core/SampleConversion.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

// The overflow message is the one both device families hand out.
static_assert(
    static_cast<int>(TravikRxOverflow) == static_cast<int>(MsgTypeIdAcquisitionDataOverflow),
    "overflow message types");

namespace {

// The wait for a message when the queue is empty.
constexpr std::chrono::milliseconds RxMsgWait(200);
// purgeData's wait for a hand-out in progress, in slices.
constexpr std::chrono::milliseconds PurgeWaitSlice(1);

// What lastParsedMsgType remembers: the sent form of the last message
// decoded.
constexpr uint32_t ParsedHeader = 0x1401;
constexpr uint32_t ParsedData = 0x1402;
constexpr uint32_t ParsedTail = 0x1403;
constexpr uint32_t ParsedSaturation = 0x1404;
constexpr uint32_t ParsedVoltageOffset = 0x1801;
constexpr uint32_t ParsedFwResetAnswer = 0x0803;
constexpr uint32_t ParsedOther = TravikOpNone;

// Words of the records whose layout is fixed: a header, a tail, an offset
// report and a data-loss count; a data record's counter.
constexpr uint32_t HeaderWords = 4;
constexpr uint32_t TailWords = 1;
constexpr uint32_t VoltageOffsetWords = 2;
constexpr uint32_t DataLossWords = 2;
constexpr uint32_t DataCounterWords = 2;

// Whether a filter passes its input unchanged (the filter step then need not
// run: its histories are cleared whenever the coefficients change).
inline bool passesThrough(const double num[2], const double den[2])
{
    return num[0] == 1.0 && num[1] == 0.0 && den[1] == 0.0;
}

// A correction in physical units as codes of the given resolution.
inline double inCodes(double correction, double resolution)
{
    return correction == 0.0 ? 0.0 : correction / resolution;
}

} // namespace

ErrorCodes_t TravikMessageDecoder::getNextMessage(RxOutput_t& rxOutput, int16_t* data)
{
    uint32_t n = 0;
    uint32_t readOffset = 0;
    // The first record's number, counted from the threads' start.
    uint64_t readNum = 0;
    bool held = false;
    const ErrorCodes_t early = holdNextRecords(rxOutput, data, n, readOffset, readNum, held);
    if (!held) {
        return early;
    }

    rxOutput.dataLen = 0;
    ErrorCodes_t result = Success;
    const uint32_t taken = decodeRecordRun(rxOutput, data, n, readOffset, readNum, result);
    link_.queue.release(taken);
    if (rxOutput.msgTypeId == TravikRxData && link_.totalChannels > 0) {
        // The rows handed out, in the count the range marks name rows by.
        link_.deliveredDataRows.fetch_add(
            rxOutput.dataLen / link_.totalChannels, std::memory_order_relaxed);
    }
    link_.queue.notifyReleased();
    return result;
}

ErrorCodes_t TravikMessageDecoder::holdNextRecords(RxOutput_t& rxOutput, int16_t* data, uint32_t& n,
    uint32_t& readOffset, uint64_t& readNum, bool& held)
{
    TravikReceiveQueue::Held_t h;
    bool lappedReported = false;
    const ErrorCodes_t result
        = link_.queue.hold(RxMsgWait, h, [&](uint32_t queued, uint32_t skipped) {
              if (!link_.enabledTypes.at(TravikRxOverflow)) {
                  return false;
              }
              fillOverflowMessage(rxOutput, data, queued, skipped);
              lappedReported = true;
              return true;
          });
    if (lappedReported) {
        link_.queue.notifyReleased();
        return Success;
    }
    if (result != Success || !h.held) {
        return result;
    }
    n = h.n;
    readOffset = h.readOffset;
    readNum = h.readNum;
    held = true;
    return Success;
}

uint32_t TravikMessageDecoder::decodeRecordRun(RxOutput_t& rxOutput, int16_t* data, uint32_t n,
    uint32_t readOffset, uint64_t readNum, ErrorCodes_t& result)
{
    bool headerSeen = false;
    bool tailSeen = false;
    uint32_t i = 0;
    for (; i < n; ++i) {
        const RxMsgRecord& rec = link_.queue.record(readOffset + i);
        if (i > 0 && endsRecordRun(rec, i, rxOutput)) {
            break;
        }
        rxOutput.msgTypeId = rec.msgTypeId;
        const ErrorCodes_t recordResult
            = decodeRecord(rec, readNum + i, i == 0, rxOutput, data, headerSeen, tailSeen);
        if (recordResult != Success) {
            result = recordResult;
        }
    }
    return i;
}

inline bool TravikMessageDecoder::endsRecordRun(
    const RxMsgRecord& rec, uint32_t i, const RxOutput_t& rxOutput) const
{
    // Only a run of like messages goes out as one record.
    if (rec.msgTypeId != rxOutput.msgTypeId) {
        return true;
    }
    if (rec.msgTypeId == TravikRxData) {
        // As many data records as the caller's buffer takes at the model's
        // largest size, and never more values than it holds.
        return (static_cast<uint64_t>(i) + 1) * link_.maxRxPayloadWords > RxDataValuesNum
            || rxOutput.dataLen + dataRecordValues(rec) > RxDataValuesNum;
    }
    return rec.msgTypeId != TravikRxHeader && rec.msgTypeId != TravikRxTail;
}

inline ErrorCodes_t TravikMessageDecoder::decodeRecord(const RxMsgRecord& rec, uint64_t recordNum,
    bool firstOfCall, RxOutput_t& rxOutput, int16_t* data, bool& headerSeen, bool& tailSeen)
{
    const uint32_t s = rec.startDataPtr;
    switch (rec.msgTypeId) {
    case TravikRxFwResetAnswer:
        lastParsedMsgType_ = ParsedFwResetAnswer;
        return Success;
    case TravikRxHeader:
        return decodeHeader(rec, rxOutput, headerSeen);
    case TravikRxData:
        if (recordNum >= link_.rangeMarks.nextDataPosition()) {
            const std::lock_guard<std::mutex> lock(link_.ljMutex);
            deliverRangeChanges(recordNum, rxOutput.dataLen);
        }
        return decodeDataRecord(rec, rxOutput, data, firstOfCall);
    case TravikRxTail:
        return decodeTail(rec, rxOutput, tailSeen);
    case TravikRxSaturation:
        // Its first word, when it has one, so that no stale value goes out
        // with it.
        if (rec.dataLen != 0) {
            rxOutput.dataLen = 1;
            data[0] = static_cast<int16_t>(rxWord(s));
        } else {
            rxOutput.dataLen = 0;
        }
        lastParsedMsgType_ = ParsedSaturation;
        return Success;
    case TravikRxVoltageOffset:
        return decodeVoltageOffset(rec, rxOutput, data);
    case TravikRxDataLoss:
        // The receive loop's count of what it lost before the next good
        // frame, low word first.
        lastParsedMsgType_ = ParsedOther;
        if (rec.dataLen < DataLossWords) {
            return ErrorIllFormedMessage;
        }
        rxOutput.dataLen = 2;
        data[0] = static_cast<int16_t>(rxWord(s));
        data[1] = static_cast<int16_t>(rxWord(s + 1));
        return Success;
    default:
        lastParsedMsgType_ = ParsedOther;
        return Success;
    }
}

ErrorCodes_t TravikMessageDecoder::decodeHeader(
    const RxMsgRecord& rec, RxOutput_t& rxOutput, bool& headerSeen)
{
    if (rec.dataLen < HeaderWords) {
        return ErrorIllFormedMessage;
    }
    if (lastParsedMsgType_ != ParsedHeader) {
        rxOutput.dataLen = 0;
        for (uint32_t k = 0; k < HeaderWords; ++k) {
            rxOutput.headerWords[k] = rxWord(rec.startDataPtr + k);
        }
        lastParsedMsgType_ = ParsedHeader;
        headerSeen = true;
        return Success;
    }
    // Unless this call handed it out, it repeats the header an earlier
    // call handed out.
    return headerSeen ? Success : ErrorRepeatedHeader;
}

ErrorCodes_t TravikMessageDecoder::decodeTail(
    const RxMsgRecord& rec, RxOutput_t& rxOutput, bool& tailSeen)
{
    if (rec.dataLen < TailWords) {
        return ErrorIllFormedMessage;
    }
    if (lastParsedMsgType_ != ParsedTail) {
        rxOutput.dataLen = 0;
        rxOutput.headerWords[0] = rxWord(rec.startDataPtr);
        lastParsedMsgType_ = ParsedTail;
        tailSeen = true;
        return Success;
    }
    return tailSeen ? Success : ErrorRepeatedTail;
}

void TravikMessageDecoder::deliverRangeChanges(uint64_t recordNum, uint32_t outputValues)
{
    const uint32_t perSample = link_.totalChannels;
    const uint64_t row = link_.deliveredDataRows.load(std::memory_order_relaxed)
        + (perSample == 0 ? 0 : outputValues / perSample);
    RangeResolutions_t from;
    RangeResolutions_t to;
    link_.rangeMarks.deliverAt(recordNum, row, from, to);
    // The histories hold codes of the rows decoded so far.
    link_.dataFilter.rescaleHistories(decodedResolutions_, to, link_.voltageChannels);
    link_.procedures.restartSums(decodedResolutions_, to);
    decodedResolutions_ = to;
}

uint32_t TravikMessageDecoder::dataRecordValues(const RxMsgRecord& rec) const
{
    const uint32_t perSample = link_.totalChannels;
    if (rec.dataLen < DataCounterWords || perSample == 0) {
        return 0;
    }
    return (rec.dataLen - DataCounterWords) / perSample * perSample;
}

ErrorCodes_t TravikMessageDecoder::decodeDataRecord(
    const RxMsgRecord& rec, RxOutput_t& rxOutput, int16_t* data, bool firstOfCall)
{
    lastParsedMsgType_ = ParsedData;
    if (rec.dataLen < DataCounterWords) {
        return ErrorIllFormedMessage;
    }
    const uint32_t s = rec.startDataPtr;
    if (firstOfCall) {
        rxOutput.firstWord
            = static_cast<uint32_t>(rxWord(s)) | (static_cast<uint32_t>(rxWord(s + 1)) << 16);
    }

    // Per sample the wire carries, for each channel, its voltage word and
    // then its current word; the models have as many voltage channels as
    // current channels.
    const uint32_t nV = link_.voltageChannels;
    const uint32_t nC = link_.currentChannels;
    const uint32_t perSample = link_.totalChannels;
    if (perSample == 0 || nV != nC || perSample != nV + nC) {
        return Success;
    }
    // Whole samples only, and never beyond the caller's buffer.
    const uint32_t room
        = (RxDataValuesNum - std::min(rxOutput.dataLen, RxDataValuesNum)) / perSample;
    const uint32_t samples = std::min((rec.dataLen - DataCounterWords) / perSample, room);
    if (samples == 0) {
        return Success;
    }

    const std::lock_guard<std::mutex> lock(link_.ljMutex);
    if (voltageSampleCorrections_.size() < nC || currentSampleCorrections_.size() < nC) {
        // Only before the buffers were sized.
        voltageSampleCorrections_.resize(nC, 0.0);
        currentSampleCorrections_.resize(nC, 0.0);
    }
    const double offsetCorrection = link_.readoutOffsetCorrection.load(std::memory_order_relaxed);
    const std::vector<double>& tunerVoltages = link_.tuners.voltageTunerCorrections();
    const std::vector<double>& tunerCurrents = link_.tuners.currentTunerCorrections();
    for (uint32_t j = 0; j < nC; ++j) {
        const double tunerV = j < tunerVoltages.size() ? tunerVoltages[j] : 0.0;
        const double tunerI = j < tunerCurrents.size() ? tunerCurrents[j] : 0.0;
        // In codes of the range the record's rows were made in.
        voltageSampleCorrections_[j]
            = inCodes(offsetCorrection + tunerV, decodedResolutions_.voltage);
        currentSampleCorrections_[j] = inCodes(tunerI, decodedResolutions_.current);
    }
    const double* vCorrection = voltageSampleCorrections_.data();
    const double* iCorrection = currentSampleCorrections_.data();
    // Without the channel data there are no filter histories: the samples
    // pass unfiltered.
    const bool filterRows = link_.dataFilter.coversRows(perSample);
    const double* vNum = link_.dataFilter.iirVNum();
    const double* vDen = link_.dataFilter.iirVDen();
    const double* iNum = link_.dataFilter.iirINum();
    const double* iDen = link_.dataFilter.iirIDen();
    const bool filterV = filterRows && !passesThrough(vNum, vDen);
    const bool filterI = filterRows && !passesThrough(iNum, iDen);
    std::array<double, 2>* x = link_.dataFilter.inputRows();
    std::array<double, 2>* y = link_.dataFilter.outputRows();
    const bool keepSums
        = link_.procedures.keepsCurrentSums() && link_.procedures.currentSums().size() >= nC;
    int64_t* sums = link_.procedures.currentSums().data();

    int16_t* out = data + rxOutput.dataLen;
    const uint32_t first = (s + DataCounterWords) & TravikReceiveQueue::WordsMask;
    const uint32_t words = samples * perSample;
    // The held record's words, read in place unless they run over the end
    // of the ring; then gathered in one piece.
    const uint16_t* ring = link_.queue.wordRing();
    const uint16_t* wordsAt = ring + first;
    std::vector<uint16_t> gathered;
    if (words > TravikReceiveQueue::WordsNum - first) {
        gathered.resize(words);
        const uint32_t head = TravikReceiveQueue::WordsNum - first;
        std::copy(wordsAt, wordsAt + head, gathered.begin());
        std::copy(ring, ring + (words - head), gathered.begin() + head);
        wordsAt = gathered.data();
    }
    for (uint32_t m = 0; m < samples; ++m) {
        convertOffsetBinaryPairs(wordsAt, nC, vCorrection, iCorrection, filterV, filterI, vNum,
            vDen, iNum, iDen, x, y, link_.dataFilter.iirOff(), out);
        if (keepSums) {
            for (uint32_t j = 0; j < nC; ++j) {
                sums[j] += out[nV + j];
            }
            link_.procedures.addSampleFrames(1);
        }
        link_.dataFilter.advanceHistory(1);
        wordsAt += perSample;
        out += perSample;
    }
    rxOutput.dataLen += samples * perSample;
    return Success;
}

ErrorCodes_t TravikMessageDecoder::decodeVoltageOffset(
    const RxMsgRecord& rec, RxOutput_t& rxOutput, int16_t* data)
{
    lastParsedMsgType_ = ParsedVoltageOffset;
    const uint32_t s = rec.startDataPtr;
    // A report too short to carry its two words, or naming no channel, is
    // dropped with the offset unchanged.
    if (rec.dataLen < VoltageOffsetWords || rxWord(s) >= link_.currentChannels) {
        rxOutput.dataLen = 0;
        return ErrorIllFormedMessage;
    }
    rxOutput.dataLen = 1;
    rxOutput.channelIdx = rxWord(s);
    const double code = static_cast<double>(rxWord(s + 1)) - link_.readoutOffsetZeroCode;
    {
        // The correction is derived from the readout and the voltage range,
        // which the control thread changes under this lock.
        const std::lock_guard<std::mutex> lock(link_.ljMutex);
        link_.offsetReports.readoutOffsetReported(code);
    }
    data[0] = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, std::trunc(code))));
    return Success;
}

ErrorCodes_t TravikMessageDecoder::purgeData()
{
    link_.queue.purge(PurgeWaitSlice);
    return Success;
}

void TravikMessageDecoder::resetCorrections(uint16_t channels)
{
    voltageSampleCorrections_.assign(channels, 0.0);
    currentSampleCorrections_.assign(channels, 0.0);
}

void TravikMessageDecoder::restartRanges(const RangeResolutions_t& now)
{
    decodedResolutions_ = now;
    link_.procedures.resetSums(now.current);
}
