// The FTDI amplifiers' queue of received messages: the rings, the records
// the consumer holds and the producer's check of their place.
#include "devicelib/ftdi/TravikReceiveQueue.h"

#include <new>

// Does not touch readNum_: record numbers run on across an allocation until restartCount zeroes
// them.
bool TravikReceiveQueue::allocate()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    records_.reset(new (std::nothrow) RxMsgRecord[RecordsNum]);
    words_.reset(new (std::nothrow) uint16_t[WordsNum + 1]);
    readOffset_ = 0;
    queued_ = 0;
    holding_ = false;
    heldRecordsNum_ = 0;
    heldDataWords_ = 0;
    return records_ && words_;
}

void TravikReceiveQueue::free()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    records_.reset();
    words_.reset();
}

ErrorCodes_t TravikReceiveQueue::waitForRecords(
    std::unique_lock<std::mutex>& lock, Clock::duration wait)
{
    if (loopStatus_ == 0) {
        // The receive loop has ended: nothing will come.
        holding_ = false;
        return ErrorDeviceNotConnected;
    }
    Clock& clock = deviceClock();
    const Clock::time_point t0 = clock.now();
    const auto woken = [this] { return queued_ > 0 || loopStatus_ == 0; };
    while (!woken()) {
        // The time left is computed from t0 on each turn, so a wait that returns early does not
        // stretch the total beyond the limit.
        const Clock::duration elapsed = clock.now() - t0;
        if (elapsed >= wait) {
            break;
        }
        clock.waitFor(lock, notEmpty_, wait - elapsed, woken);
    }
    // Checked again although hold did so: the wait gave up the lock, and free may have run
    // meanwhile.
    if (!records_ || !words_) {
        return ErrorDeviceNotConnected;
    }
    if (queued_ == 0) {
        return loopStatus_ == 0 ? ErrorDeviceNotConnected : ErrorNoDataAvailable;
    }
    return Success;
}

void TravikReceiveQueue::holdLocked(uint32_t n)
{
    holding_ = true;
    heldRecordsNum_ = n;
    heldDataWords_ = 0;
    if (n == 0) {
        return;
    }
    const RxMsgRecord& first = records_[readOffset_ & RecordsMask];
    const RxMsgRecord& last = records_[(readOffset_ + n - 1) & RecordsMask];
    // The records' words run from the first record's on to the end of the
    // last one's.
    heldDataStart_ = first.startDataPtr & WordsMask;
    // The mask carries the length across the ring's end: from 0xFFFFF0 to a last record at 0x10
    // with 8 words gives 0x28, 40 words.
    heldDataWords_ = (last.startDataPtr + last.dataLen - heldDataStart_) & WordsMask;
    if (heldDataWords_ == 0 && (first.dataLen > 0 || last.dataLen > 0)) {
        // They fill the whole ring.
        heldDataWords_ = WordsNum;
    }
}

void TravikReceiveQueue::releaseLocked(uint32_t consumed)
{
    // consumed must not exceed queued_, or the unsigned count wraps. Records held but not consumed
    // stay queued and come again with the next hold.
    readOffset_ = (readOffset_ + consumed) & RecordsMask;
    readNum_ += consumed;
    queued_ -= consumed;
    holding_ = false;
    heldRecordsNum_ = 0;
    heldDataWords_ = 0;
}

void TravikReceiveQueue::purge(Clock::duration slice)
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto idle = [this] { return !holding_; };
        while (!idle()) {
            deviceClock().waitFor(lock, notFull_, slice, idle);
        }
        readOffset_ = (readOffset_ + queued_) & RecordsMask;
        // Dropped records count as consumed, so nextRecordNum gives the same number before and
        // after a purge.
        readNum_ += queued_;
        queued_ = 0;
    }
    notifyReleased();
}

bool TravikReceiveQueue::spaceFree(
    uint32_t recordIdx, bool keepsRecord, uint32_t dataPos, uint32_t n) const
{
    if (!holding_) {
        return true;
    }
    // The masked distance works across the wrap: with readOffset_ 0xFFFE and 4 records held, index
    // 1 is at distance 3 and is refused.
    if (keepsRecord && ((recordIdx - readOffset_) & RecordsMask) < heldRecordsNum_) {
        return false;
    }
    if (n == 0 || heldDataWords_ == 0) {
        return true;
    }
    // The write starts inside the held words, or runs into them.
    const uint32_t into = (dataPos - heldDataStart_) & WordsMask;
    // With 50 words held from 100 on, a write at 90 has a gap of 10: 10 words fit, 11 are refused.
    // A write at 120 is 20 words into the held ones and is refused whatever its length.
    const uint32_t gap = (heldDataStart_ - dataPos) & WordsMask;
    return into >= heldDataWords_ && n <= gap;
}

uint64_t TravikReceiveQueue::nextRecordNum()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return readNum_ + queued_;
}

void TravikReceiveQueue::restartCount()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    readNum_ = 0;
}

void TravikReceiveQueue::wakeLoop()
{
    {
        // A waiter holds the lock from testing its condition until it sleeps; passing through the
        // lock here keeps the notification from falling between the two and being lost.
        const std::lock_guard<std::mutex> lock(mutex_);
    }
    deviceClock().notifyAll(loopWake_);
}

void TravikReceiveQueue::wakeAll()
{
    for (std::condition_variable* cv : {&notEmpty_, &notFull_, &loopWake_}) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
        }
        cv->notify_all();
    }
}
