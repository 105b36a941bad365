#ifndef TAVU_DEVICELIB_FTDI_TRAVIKMESSAGEDECODER_H
#define TAVU_DEVICELIB_FTDI_TRAVIKMESSAGEDECODER_H

#include "devicelib/core/DataFilter.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/OffsetAndJunctionProcedures.h"
#include "devicelib/core/RangeMarks.h"
#include "devicelib/core/RxOutput.h"
#include "devicelib/ftdi/TravikMessageMap.h"
#include "devicelib/ftdi/TravikReceiveQueue.h"
#include "devicelib/ftdi/TravikTuners.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// What the decoder tells its device: the voltage offset the amplifier
// reported.
class TravikOffsetReportLink {
public:
    // Under ljMutex: the amplifier reported its voltage offset as code
    // steps of the liquid-junction resolution (the report's word minus the
    // model's zero code); the device keeps it and re-derives the offset
    // correction of the voltage samples from it.
    virtual void readoutOffsetReported(double code) = 0;

protected:
    ~TravikOffsetReportLink() = default;
};

// The consumer's side of an FTDI amplifier's receive queue: getNextMessage
// and purgeData. It holds the queued records, decodes the run of them that
// goes out as one message into the caller's output (headers and tails,
// data samples with their corrections, the data filter and the procedures'
// current sums, offset reports, the other messages) and releases them,
// reporting what the receive loop lapped.
//
// Threads: getNextMessage runs on the thread that drains the queue (the
// application's data producer, or the reset sequence while connecting), one
// call at a time, and keeps the state below to itself, except the
// resolutions of the rows decoded and the sample corrections, which are
// under ljMutex. purgeData may run on any thread and waits for a call that
// holds records. Owns no lock. It takes the receive queue's lock (holding
// and releasing records) and ljMutex (the sample corrections, the data
// filter, the procedures' sums, the range changes delivered, the offset
// reports), which it is given, one at a time, never the one while holding
// the other; the range marks' lock may be taken under ljMutex.
class TravikMessageDecoder {
public:
    // What the decoder uses of its device, fixed for the device's life.
    // The comment of each says what guards it.
    struct Link {
        // The queue the receive loop fills (its own lock), and the received
        // codes it queues (the overflow message goes out only when enabled).
        TravikReceiveQueue& queue;
        const TravikMessageMap& enabledTypes;
        // Set by the model before the threads run.
        const uint16_t& voltageChannels;
        const uint16_t& currentChannels;
        const uint16_t& totalChannels;
        const uint32_t& maxRxPayloadWords;
        const double& readoutOffsetZeroCode;
        // The range changes on their way (their own lock) and the rows of
        // data handed out.
        RangeMarks& rangeMarks;
        std::atomic<uint64_t>& deliveredDataRows;
        // Under ljMutex: the data filter, the procedures, the tuners'
        // per-channel corrections and the offset correction of the voltage
        // samples.
        std::mutex& ljMutex;
        DataFilter& dataFilter;
        OffsetAndJunctionProcedures& procedures;
        const TravikTuners& tuners;
        const std::atomic<double>& readoutOffsetCorrection;
        // Called under ljMutex.
        TravikOffsetReportLink& offsetReports;
    };

    // Values of the caller's buffer that getNextMessage fills.
    static constexpr uint32_t RxDataValuesNum = 0x100000;

    explicit TravikMessageDecoder(const Link& link)
        : link_(link)
    { }
    TravikMessageDecoder(const TravikMessageDecoder&) = delete;
    TravikMessageDecoder& operator=(const TravikMessageDecoder&) = delete;

    // Hands out the next queued message, or a run of like messages merged
    // into one record; data is the caller's buffer of RxDataValuesNum
    // values. Waits up to 200 ms of the device clock for a message
    // (ErrorNoDataAvailable); ErrorDeviceNotConnected at once when the queue
    // is empty and the receive loop has ended.
    //
    // Merging: a run of headers or tails is one record (a header or tail
    // that repeats one handed out by an earlier call answers
    // ErrorRepeatedHeader / ErrorRepeatedTail, a repeat within the call is
    // dropped silently); a run of data records is one record of all their
    // samples, while the run stays within the caller's buffer (at most
    // RxDataValuesNum / maxRxPayloadWords records); any other message is
    // handed out alone.
    //
    // Samples: the wire carries per sample the voltage word then the
    // current word of each channel, unsigned with 0x8000 as zero; the
    // output row holds all voltages, then all currents. A value is the word
    // minus 0x8000 plus its correction in codes, through the data filter,
    // held at the 16-bit limits and rounded half away from zero. A data
    // record adds only its whole samples to dataLen.
    //
    // With more than TravikReceiveQueue::RecordsNum records queued (the
    // oldest have been overwritten), it skips to the newest ones, and hands out the overflow
    // (type 0x9406, value: the queued count, data: the skipped count low
    // word first) when that message is enabled.
    //
    // Decodes outside the receive queue's lock; the records it holds
    // meanwhile (and their words) are never rewritten by the receive loop.
    // One thread at a time.
    ErrorCodes_t getNextMessage(RxOutput_t& rxOutput, int16_t* data);
    // Drops every queued message, after a getNextMessage in progress has
    // ended. Always Success.
    ErrorCodes_t purgeData();

    // Under ljMutex: per channel, a zero correction of the voltage and of
    // the current samples (when the buffers are allocated).
    void resetCorrections(uint16_t channels);
    // Under ljMutex: the data from now on start in the ranges of these
    // resolutions, and so do the procedures' current sums.
    void restartRanges(const RangeResolutions_t& now);

    // The sent form of the last message decoded (0x1BFF before the first).
    // The draining thread's.
    uint32_t lastParsedMsgType() const { return lastParsedMsgType_; }

private:
    // The steps of getNextMessage.
    //
    // Under the receive queue's lock: waits for records when none are
    // queued, skips those lapped, and either hands out the overflow message
    // or holds the n queued records from readOffset on (readNum the first
    // one's number). held: the records are held; otherwise the answer is
    // getNextMessage's.
    ErrorCodes_t holdNextRecords(RxOutput_t& rxOutput, int16_t* data, uint32_t& n,
        uint32_t& readOffset, uint64_t& readNum, bool& held);
    // Decodes the run of held records that goes out as one message; answers
    // how many it took. result: the last error a record answered, else
    // unchanged.
    uint32_t decodeRecordRun(RxOutput_t& rxOutput, int16_t* data, uint32_t n, uint32_t readOffset,
        uint64_t readNum, ErrorCodes_t& result);
    // The per-record steps of the run are inline, defined beside it.
    //
    // Whether record i (not the first) of a call ends the run before it.
    inline bool endsRecordRun(const RxMsgRecord& rec, uint32_t i, const RxOutput_t& rxOutput) const;
    // One record of the run, numbered recordNum from the threads' start.
    // headerSeen, tailSeen: the call handed out a header, a tail.
    inline ErrorCodes_t decodeRecord(const RxMsgRecord& rec, uint64_t recordNum, bool firstOfCall,
        RxOutput_t& rxOutput, int16_t* data, bool& headerSeen, bool& tailSeen);
    ErrorCodes_t decodeHeader(const RxMsgRecord& rec, RxOutput_t& rxOutput, bool& headerSeen);
    ErrorCodes_t decodeTail(const RxMsgRecord& rec, RxOutput_t& rxOutput, bool& tailSeen);
    // Decoding of one record into the output. firstOfCall: the record is
    // the first that the call hands out.
    ErrorCodes_t decodeDataRecord(
        const RxMsgRecord& rec, RxOutput_t& rxOutput, int16_t* data, bool firstOfCall);
    // Before decoding data record recordNum (counted from the threads'
    // start): a range change placed at or before it applies from the next
    // output row on. Under ljMutex.
    void deliverRangeChanges(uint64_t recordNum, uint32_t outputValues);
    // The values a data record adds to the output: its whole samples.
    uint32_t dataRecordValues(const RxMsgRecord& rec) const;
    ErrorCodes_t decodeVoltageOffset(const RxMsgRecord& rec, RxOutput_t& rxOutput, int16_t* data);
    // The ring word at position pos (masked).
    uint16_t rxWord(uint32_t pos) const { return link_.queue.word(pos); }

    Link link_;
    // The sent form of the last message decoded.
    uint32_t lastParsedMsgType_ = 0x1BFF;
    // Under ljMutex. Per channel, the correction of a voltage and of a
    // current sample in codes, filled by the sample decoding; the
    // resolutions of the rows decoded.
    std::vector<double> voltageSampleCorrections_;
    std::vector<double> currentSampleCorrections_;
    RangeResolutions_t decodedResolutions_;
};

#endif
