#ifndef TAVU_DEVICELIB_FPGA_TAVUMESSAGEREADER_H
#define TAVU_DEVICELIB_FPGA_TAVUMESSAGEREADER_H

#include "devicelib/core/DataFilter.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/MsgTypeId.h"
#include "devicelib/core/OffsetAndJunctionProcedures.h"
#include "devicelib/core/RangeMarks.h"
#include "devicelib/core/RxOutput.h"
#include "devicelib/fpga/RxMsgQueueEntry.h"
#include "devicelib/fpga/TavuFrameReader.h"
#include "devicelib/fpga/TavuLinkState.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// The consumer's side of an FPGA-board device's receive path: getNextMessage
// and purgeData. It claims the queued entries, copies their words out of the
// frame reader's sample ring into the caller's buffer (the liquid-junction
// offsets taken off, the data filter, the downsampling and the procedures'
// current sums applied) and releases them, reporting what the parser lapped.
//
// Threads: getNextMessage runs on the application's consumer thread, one
// call at a time, and keeps the state below to itself; purgeData may run on
// any thread and waits for a call that holds a claim. Owns no lock. It
// takes the message queue's lock (claim, batch copies, release) and ljMutex
// (the conversion of the data entries of a batch, which reads and writes
// the data filter, the downsampling state and the procedures' sums) one at
// a time, never the one while holding the other; the range marks' lock may
// be taken under ljMutex.
class TavuMessageReader {
public:
    // What the reader uses of its device, fixed for the device's life. Read
    // per entry or per row, so plain references rather than calls; the
    // comment of each says what guards it.
    struct Link {
        // The queue, and the sample ring the parser fills (read without a
        // lock; see TavuFrameReader).
        TavuRxMessages& queue;
        const TavuFrameReader& samples;
        const TavuRxTypeBits& enabledTypes;
        // Fixed after construction.
        const std::vector<uint16_t>& wordLengths;
        const uint16_t& voltageChannels;
        const uint16_t& currentChannels;
        // The parser's state (under the queue's lock), the stop flag and the
        // transport's lost-board code.
        const int32_t& parsingStatus;
        const std::atomic<bool>& stopConnectionFlag;
        const TavuLinkState& linkState;
        // The range changes on their way (their own lock) and the rows of
        // data handed out.
        RangeMarks& rangeMarks;
        std::atomic<uint64_t>& deliveredDataRows;
        // Under ljMutex: the data filter, the procedures, the offsets of the
        // voltage samples and the downsampling state.
        std::mutex& ljMutex;
        DataFilter& dataFilter;
        OffsetAndJunctionProcedures& procedures;
        const std::vector<int16_t>& ccLiquidJunctionOffsets;
        const bool& downsamplingFlag;
        const uint32_t& selectedDownsamplingRatio;
        uint32_t& downsamplingOffset;
    };

    // Values the caller's buffer of getNextMessage holds.
    static constexpr uint32_t RxOutputCapacity = 0x100000;
    // Rows the data filter takes in one block.
    static constexpr uint32_t FilterBlockRows = 32;

    explicit TavuMessageReader(const Link& link)
        : link_(link)
    { }
    TavuMessageReader(const TavuMessageReader&) = delete;
    TavuMessageReader& operator=(const TavuMessageReader&) = delete;

    // The rows waiting for the data filter, sized for the channel counts,
    // none waiting. Called while no consumer runs; throws std::bad_alloc.
    void allocate();

    // Delivers the next received message, or run of data messages, into
    // rxOutput and data (RxOutputCapacity values). ErrorDeviceNotConnected when the
    // queue is empty and the parser has ended; ErrorNoDataAvailable when
    // nothing arrived within 3 ms.
    ErrorCodes_t getNextMessage(RxOutput_t& rxOutput, int16_t* data);
    // Drops every queued message, waiting for a getNextMessage that is
    // converting entries to finish first.
    ErrorCodes_t purgeData();

    // The type of the message getNextMessage is assembling; every call
    // starts it at MsgTypeIdInvalid (none yet). The consumer's thread only.
    int32_t lastParsedMsgTypeId() const { return lastParsedMsgTypeId_; }

private:
    using RxMessages = TavuRxMessages;

    // The words of one data entry, converted into data from index dataLen
    // on, under ljMutex.
    void convertDataEntry(const RxMsgQueueEntry& entry, int16_t* data, uint32_t& dataLen);
    // Filters the rows convertDataEntry gathered (in their places in the
    // caller's data, or in rxSampleScratch_) into those places, and adds
    // them to the current sums;
    // under ljMutex. getNextMessage calls it before it releases ljMutex, so
    // that no row waits while the filter's settings or histories may change
    // (whatever else reads or changes the data filter's histories under
    // ljMutex finds no row pending).
    void filterPendingRows();
    // Skips the oldest entries whose words the parser may have overwritten
    // in the sample ring; the queue locked and not lapped. Answers how many.
    uint32_t skipOverwrittenEntries(RxMessages::Locked& queue);
    // The steps of getNextMessage.
    //
    // Under the queue's lock: waits for entries when none are queued, skips
    // those lapped or overwritten, and either fills rxOutput with the
    // overflow message or claims the queued entries (queued of them from
    // readOffset on). claimed: the entries were claimed; otherwise the
    // answer is getNextMessage's.
    ErrorCodes_t claimQueuedEntries(
        RxOutput_t& rxOutput, int16_t* data, uint32_t& queued, uint32_t& readOffset, bool& claimed);
    // The wait of an empty queue, locked: Success once an entry is queued,
    // else what getNextMessage answers.
    ErrorCodes_t waitForQueuedEntries(RxMessages::Locked& queue);
    // What the run of one call does with the next entry: takes it and goes
    // on, takes it as the last, or leaves it queued and stops.
    enum class RxEntryStep : uint8_t { Take, TakeLast, Leave };
    // Takes the run of entries that goes out as one message, from readOffset
    // on (advanced past them), at most queued: header and tail words, data
    // converted into data, or a message of its own. lastParsedMsgTypeId_
    // ends as the message's type. Answers how many were taken, the first of
    // them in firstTaken.
    uint32_t takeEntryRun(RxOutput_t& rxOutput, int16_t* data, uint32_t queued,
        uint32_t& readOffset, uint32_t rowValues, RxMsgQueueEntry& firstTaken);
    // The per-entry steps run once per row of the wide boards: inline, and
    // defined beside their one caller, takeEntryRun.
    inline RxEntryStep takeEntry(const RxMsgQueueEntry& entry, RxOutput_t& rxOutput, int16_t* data,
        std::unique_lock<std::mutex>& ljLock, uint32_t rowValues);
    // The words of the first header or tail of a run into rxOutput.
    void takeHeaderOrTailWords(const RxMsgQueueEntry& entry, RxOutput_t& rxOutput) const;
    // A data entry: converted when the caller's buffer takes it (ljLock
    // taken for it). first: it would start the message.
    inline RxEntryStep takeDataEntry(const RxMsgQueueEntry& entry, RxOutput_t& rxOutput,
        int16_t* data, std::unique_lock<std::mutex>& ljLock, uint32_t rowValues, bool first);
    // The range change that takes effect with entry's first sample, which
    // becomes row rowsThisCall of the message; under ljMutex.
    void deliverRangeChangeAt(const RxMsgQueueEntry& entry, uint32_t rowsThisCall);
    // Under the queue's lock: drops the consumed entries taken, or, when
    // the parser lapped them while they were read, drops what was delivered
    // for the overflow message (ErrorNoDataAvailable when that is not
    // enabled). Releases the claim.
    ErrorCodes_t releaseTakenEntries(
        RxOutput_t& rxOutput, int16_t* data, uint32_t consumed, const RxMsgQueueEntry& firstTaken);
    bool typeEnabled(uint16_t messageType) const
    {
        return rxTypeEnabled(link_.enabledTypes, messageType);
    }

    Link link_;
    int32_t lastParsedMsgTypeId_ = MsgTypeIdInvalid;
    // The rows waiting for the data filter, one after the other (one word
    // per channel each), FilterBlockRows of them at most; each row's place
    // in the caller's data; how many wait; whether they wait in those
    // places (every row output) rather than in rxSampleScratch_.
    std::vector<int16_t> rxSampleScratch_;
    std::array<int16_t*, FilterBlockRows> filterRowTargets_{};
    uint32_t filterRowsPending_ = 0;
    bool filterRowsInPlace_ = false;
};

#endif
