#ifndef TAVU_DEVICELIB_CORE_OUTGOINGQUEUE_H
#define TAVU_DEVICELIB_CORE_OUTGOINGQUEUE_H

#include "devicelib/core/Clock.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>

// The queue of outgoing messages between the threads that issue commands and
// the loop that sends them to the device: a ring of Record, allocated while
// the device is connected, with its own lock and two conditions, one
// notified when a message is queued and one when room is made.
//
// A message is written in place at the back (back(), then push()) and sent
// from the front: takeFront() answers the index of the oldest message not yet
// taken, which stays counted in size() until popFront(). So the ring never
// reuses a record while the sending thread reads it without the lock, and
// the other threads queue behind it meanwhile.
//
// The members that read or change the ring expect the lock held (a
// std::unique_lock on mutex()); allocate, release and wakeAll take it
// themselves, and the notifications are made after it was released. Every
// wait ends early once its predicate holds: the caller's predicate includes
// its device's stop flag, and whoever sets that flag calls wakeAll.
template <typename Record> class OutgoingQueue {
public:
    using Lock = std::unique_lock<std::mutex>;

    // capacity: a power of two.
    explicit OutgoingQueue(uint32_t capacity)
        : capacity_(capacity)
        , mask_(capacity - 1)
    { }
    OutgoingQueue(const OutgoingQueue&) = delete;
    OutgoingQueue& operator=(const OutgoingQueue&) = delete;

    uint32_t capacity() const { return capacity_; }

    // The queue's lock. Order: it may be taken while the device's command
    // lock is held, and the command lock is never taken while it is held.
    // No other lock of the device is taken while it is held, except the
    // innermost lock of the drain hand-shake (MessageDispatcher's
    // txQueueDrain).
    std::mutex& mutex() { return mutex_; }

    // Allocates capacity default records and empties the queue; false (no
    // records) when memory is short.
    bool allocate()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        records_.reset(new (std::nothrow) Record[capacity_]);
        writeOffset_ = 0;
        readOffset_ = 0;
        queued_ = 0;
        return records_ != nullptr;
    }
    // Frees the records; nothing is queued any more.
    void release()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        records_.reset();
        queued_ = 0;
    }

    // ---- with the lock held ----------------------------------------------------

    bool allocated() const { return records_ != nullptr; }
    // Messages queued, the ones taken and not yet popped included.
    uint32_t size() const { return queued_; }
    bool full() const { return queued_ >= capacity_; }
    // Index of the record that push() queues next.
    uint32_t backIndex() const { return writeOffset_; }
    // The record that push() queues next; only while allocated and not full.
    Record& back() { return records_[writeOffset_]; }
    // Queues the record back() answered.
    void push()
    {
        writeOffset_ = (writeOffset_ + 1) & mask_;
        ++queued_;
    }
    // The index of the oldest message not yet taken, and takes it; it stays
    // counted until popFront(). Only while size() counts a message not yet
    // taken.
    uint32_t takeFront()
    {
        const uint32_t idx = readOffset_;
        readOffset_ = (idx + 1) & mask_;
        return idx;
    }
    // Drops the oldest message taken, once it was sent.
    void popFront() { --queued_; }

    // A record by index: with the lock held, or, for a message taken and not
    // yet popped, by the thread that took it, without the lock.
    Record& at(uint32_t idx) { return records_[idx]; }
    const Record& at(uint32_t idx) const { return records_[idx]; }

    // Wait on the device clock, at most d, until pred() holds: for a
    // message (notifyQueued) or for room (notifyRoom). Answer pred().
    template <typename Pred> bool waitForMessages(Lock& lock, Clock::duration d, Pred pred)
    {
        return deviceClock().waitFor(lock, notEmpty_, d, pred);
    }
    template <typename Pred> bool waitForRoom(Lock& lock, Clock::duration d, Pred pred)
    {
        return deviceClock().waitFor(lock, notFull_, d, pred);
    }
    // Waits for room, however long it takes, until pred() holds.
    template <typename Pred> void waitForRoom(Lock& lock, Pred pred) { notFull_.wait(lock, pred); }

    // ---- without the lock ----------------------------------------------------

    // Wake the waits for a message and for room; whoever makes their
    // predicate true calls them (with the lock released or held).
    void notifyQueued() { deviceClock().notifyAll(notEmpty_); }
    void notifyRoom() { deviceClock().notifyAll(notFull_); }
    // Takes the lock once for each condition and wakes all its waiters, so
    // that every waiter sees a stop flag set before the call.
    void wakeAll()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
        }
        notEmpty_.notify_all();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
        }
        notFull_.notify_all();
    }

private:
    const uint32_t capacity_;
    const uint32_t mask_;
    std::mutex mutex_;
    std::condition_variable notEmpty_;
    std::condition_variable notFull_;
    std::unique_ptr<Record[]> records_;
    uint32_t writeOffset_ = 0;
    uint32_t readOffset_ = 0;
    uint32_t queued_ = 0;
};

#endif
