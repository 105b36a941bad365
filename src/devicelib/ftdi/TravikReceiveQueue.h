#ifndef TAVU_DEVICELIB_FTDI_TRAVIKRECEIVEQUEUE_H
#define TAVU_DEVICELIB_FTDI_TRAVIKRECEIVEQUEUE_H

#include "devicelib/core/Clock.h"
#include "devicelib/core/ErrorCodes.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

// One received message in the queue that getNextMessage drains; its payload
// words are in the queue's word ring from startDataPtr on.
struct RxMsgRecord {
    // The received code (the opcode with bit 15 set).
    uint16_t msgTypeId = 0;
    // The frame's message id.
    uint16_t msgId = 0;
    // Payload words.
    uint32_t dataLen = 0;
    uint32_t startDataPtr = 0;
};

// The FTDI amplifiers' queue of received messages, between the receive loop
// (the producer) and getNextMessage (the consumer): a ring of RecordsNum
// records and a ring of WordsNum payload words (plus one that mirrors word
// 0), the consumer's read offset, the counts of records queued and
// consumed, the records the consumer holds, the lock that guards them all
// and the conditions waited on with it.
//
// The producer keeps its own write positions (the next record, the next
// word) and never waits: it laps a consumer that falls behind, and the
// count of queued records then exceeds RecordsNum; the consumer skips to
// the newest ones. The consumer decodes the records it holds outside the
// lock; until it releases them, the producer drops a message whose record
// or words would land on them rather than write it.
class TravikReceiveQueue {
public:
    static constexpr uint32_t RecordsNum = 0x10000;
    static constexpr uint32_t RecordsMask = RecordsNum - 1;
    static constexpr uint32_t WordsNum = 0x1000000;
    static constexpr uint32_t WordsMask = WordsNum - 1;

    // The records the consumer holds, and what it answers when it holds
    // none.
    struct Held_t {
        // Whether records are held; the others are set only then.
        bool held = false;
        uint32_t n = 0;
        // The ring index of the first one, and its number counted from the
        // last restartCount.
        uint32_t readOffset = 0;
        uint64_t readNum = 0;
    };

    // loopStatus: the receive loop's state (0: it has ended), written by
    // setLoopRunning under mutex(); the consumer's wait ends when it is 0.
    explicit TravikReceiveQueue(int32_t& loopStatus)
        : loopStatus_(loopStatus)
    { }
    TravikReceiveQueue(const TravikReceiveQueue&) = delete;
    TravikReceiveQueue& operator=(const TravikReceiveQueue&) = delete;

    // The queue's lock, which also guards the receive loop's state
    // (loopStatus).
    std::mutex& mutex() { return mutex_; }
    // Under the lock, the receive loop's state: running (2) or ended (0).
    void setLoopRunning(bool running)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        loopStatus_ = running ? 2 : 0;
    }

    // ---- the rings --------------------------------------------------------

    // Allocates both rings without throwing and empties the queue; answers
    // whether both are there (what was allocated stays until free).
    bool allocate();
    void free();
    // Read without the lock: the rings are allocated before the device's
    // threads start and freed after they end.
    bool allocated() const { return records_ && words_; }

    // ---- the consumer ---------------------------------------------------------

    // Under the lock: waits up to wait of the device clock when no record
    // is queued (at once ErrorDeviceNotConnected when the receive loop has
    // ended, ErrorNoDataAvailable or ErrorDeviceNotConnected when the wait
    // brings nothing); skips the records a lapping producer overwrote, and
    // then calls reportLapped(queued, skipped), still under the lock: when
    // it answers true, nothing is held and Success is answered (the caller
    // notifies notifyReleased once the call is over). Otherwise holds every
    // queued record (at most RecordsNum) until release.
    template <typename ReportLapped>
    ErrorCodes_t hold(Clock::duration wait, Held_t& h, ReportLapped reportLapped);
    // Consumes the first consumed records held and releases the rest.
    void release(uint32_t consumed)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        releaseLocked(consumed);
    }
    // Under the lock: the n records from the read offset on (and their
    // words) are held; then consumed of them are consumed and none held.
    void holdLocked(uint32_t n);
    void releaseLocked(uint32_t consumed);
    // Wakes a purge waiting for the release, and a producer waiting for
    // room.
    void notifyReleased() { deviceClock().notifyAll(notFull_); }
    // Waits, in slices of the device clock, until nothing is held, then
    // drops every queued record.
    void purge(Clock::duration slice);

    // What the held records hold, read outside the lock: record at a ring
    // index, the word at a ring position (both masked), and the word ring.
    const RxMsgRecord& record(uint32_t index) const { return records_[index & RecordsMask]; }
    uint16_t word(uint32_t pos) const { return words_[pos & WordsMask]; }
    const uint16_t* wordRing() const { return words_.get(); }

    // ---- the producer ---------------------------------------------------------

    // Under the lock, unless the consumer holds their place: writes n words
    // (word(i) for i = 0 .. n-1) into the word ring from dataPos on and,
    // when keepsRecord, the record (code, msgId) at recordIdx, counted as
    // queued; then moves dataPos (and recordIdx) past them. Answers whether
    // they were written. The caller notifies notifyQueued after a record.
    template <typename Word>
    bool write(uint32_t& recordIdx, uint32_t& dataPos, bool keepsRecord, uint16_t code,
        uint16_t msgId, uint32_t n, Word word);
    // Wakes the consumer waiting for records.
    void notifyQueued() { deviceClock().notifyAll(notEmpty_); }
    // The conditions, waited on with mutex(): records were queued (or the
    // receive loop ended); the consumer released what it held.
    std::condition_variable& notEmptyCondition() { return notEmpty_; }
    std::condition_variable& notFullCondition() { return notFull_; }

    // The number of the next record queued: those consumed and those
    // queued since the last restartCount. Takes the lock.
    uint64_t nextRecordNum();
    void restartCount();

    // ---- the receive loop's pauses -------------------------------------------

    // Waits up to d of the device clock, or until stopped() holds (read
    // under the lock; whoever makes it hold calls wakeLoop or wakeAll).
    template <typename Stopped> void pauseLoop(Clock::duration d, Stopped stopped)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        deviceClock().waitFor(lock, loopWake_, d, stopped);
    }
    // Takes the lock once and wakes the loop's pause.
    void wakeLoop();
    // Takes the lock once per condition and wakes every waiter, so that a
    // waiter sees a stop flag set before the call.
    void wakeAll();

    // ---- tests ----------------------------------------------------------------

    // The rings, the read offset and the count, read and written without
    // the lock by tests that queue records by hand while no thread runs.
    RxMsgRecord* records() { return records_.get(); }
    uint16_t* words() { return words_.get(); }
    const RxMsgRecord* records() const { return records_.get(); }
    uint32_t readOffset() const { return readOffset_; }
    uint32_t queued() const { return queued_; }
    bool holding() const { return holding_; }
    void setQueued(uint32_t n) { queued_ = n; }
    // The record ring alone, as an allocation that ran out midway leaves it.
    void allocateRecordsOnly() { records_.reset(new RxMsgRecord[RecordsNum]); }

private:
    // The wait of an empty queue, under lock.
    ErrorCodes_t waitForRecords(std::unique_lock<std::mutex>& lock, Clock::duration wait);
    // Under the lock: whether the producer may write record recordIdx (when
    // it keeps a record) and words from dataPos on: false while the consumer
    // holds that record or any of those words.
    bool spaceFree(uint32_t recordIdx, bool keepsRecord, uint32_t dataPos, uint32_t n) const;

    int32_t& loopStatus_;
    // RecordsNum records; WordsNum words plus one that mirrors word 0.
    std::unique_ptr<RxMsgRecord[]> records_;
    std::unique_ptr<uint16_t[]> words_;
    // Under mutex_. Only the low 16 bits of the read offset are used.
    uint32_t readOffset_ = 0;
    // Records written and not yet consumed (may exceed RecordsNum when the
    // consumer falls behind).
    uint32_t queued_ = 0;
    // Records consumed since the last restartCount (those queued are these
    // plus queued_).
    uint64_t readNum_ = 0;
    // Set while the consumer decodes records outside the lock: the records
    // from readOffset_ on that it holds, and the ring words of those
    // records (from heldDataStart_ on).
    bool holding_ = false;
    uint32_t heldRecordsNum_ = 0;
    uint32_t heldDataStart_ = 0;
    uint32_t heldDataWords_ = 0;
    // Order: it may be taken while the device's commandMutex is held
    // (commandMutex is never taken under it); it is never taken while
    // another lock of the device is held (the transmit queue's, ackMutex,
    // ljMutex, connectionMutex, the drain's, the range marks'), and no lock
    // of the device is taken while it is held (the device clock's own,
    // inside its waits and notifications, excepted). It is held briefly:
    // the decoding of the held records runs outside it.
    std::mutex mutex_;
    // Records were queued, or the receive loop ended.
    std::condition_variable notEmpty_;
    // The consumer released what it held.
    std::condition_variable notFull_;
    // Wakes the receive loop from its idle pauses when it must stop.
    std::condition_variable loopWake_;
};

template <typename ReportLapped>
ErrorCodes_t TravikReceiveQueue::hold(Clock::duration wait, Held_t& h, ReportLapped reportLapped)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!records_ || !words_) {
        return ErrorDeviceNotConnected;
    }
    if (queued_ == 0) {
        const ErrorCodes_t waited = waitForRecords(lock, wait);
        if (waited != Success) {
            return waited;
        }
    }

    uint32_t n = queued_;
    if (n > RecordsNum) {
        // Lapped: the oldest records have been overwritten. Only the
        // newest are decoded, whether or not the overflow is reported.
        const uint32_t skipped = n - RecordsNum;
        readOffset_ = (readOffset_ + skipped) & RecordsMask;
        readNum_ += skipped;
        queued_ = RecordsNum;
        if (reportLapped(n, skipped)) {
            return Success;
        }
        n = RecordsNum;
    }

    // From here until the release the producer leaves these records and
    // their words alone.
    h.readOffset = readOffset_;
    h.readNum = readNum_;
    h.n = n;
    holdLocked(n);
    h.held = true;
    return Success;
}

template <typename Word>
bool TravikReceiveQueue::write(uint32_t& recordIdx, uint32_t& dataPos, bool keepsRecord,
    uint16_t code, uint16_t msgId, uint32_t n, Word word)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!spaceFree(recordIdx, keepsRecord, dataPos, n)) {
        return false;
    }
    // The words take room in the ring whether or not a record is kept.
    const uint32_t start = dataPos;
    for (uint32_t i = 0; i < n; ++i) {
        words_[(start + i) & WordsMask] = word(i);
    }
    if (start + n >= WordsNum) {
        words_[WordsNum] = words_[0];
    }
    dataPos = (start + n) & WordsMask;
    if (keepsRecord) {
        RxMsgRecord& record = records_[recordIdx];
        record.msgTypeId = code;
        record.msgId = msgId;
        record.dataLen = n;
        record.startDataPtr = start;
        recordIdx = (recordIdx + 1) & RecordsMask;
        ++queued_;
    }
    return true;
}

#endif
