#ifndef TAVU_DEVICELIB_CORE_RXMESSAGEQUEUE_H
#define TAVU_DEVICELIB_CORE_RXMESSAGEQUEUE_H

#include "devicelib/core/Clock.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>

// The queue of received messages between a device's receive side (the
// thread that cuts the stream into messages: the producer) and
// getNextMessage (the consumer): a ring of Capacity entries of type Entry
// (a power of two), its offsets, its lock and its two condition variables.
// Both device families keep one; what an entry holds and how it is turned
// into the caller's message stays the device's.
//
// The producer never waits for room: it laps a consumer that falls behind,
// and the count of queued entries then exceeds Capacity. The consumer
// keeps the newest Capacity of them (Locked::skipLapped) and reports the
// rest as lost.
//
// The consumer claims the queued entries (Locked::claim) and reads them
// outside the lock; purge and free wait for the claim's release
// (Locked::waitForRelease), which the consumer announces with
// notifyReleased once the lock is free.
//
// The producer may hold back up to BatchCapacity entries and append them
// under one take of the lock and with one wake-up (pushBatched, flush).
//
// Everything that needs the lock is reached through Locked, which holds it
// while it lives, so that a run of steps (wait, skip, claim) happens under
// one take of it. Every step is inline: the consumer of the wide FPGA
// boards copies entries a batch at a time under the lock, one entry per row.
template <typename Entry, uint32_t Capacity, uint32_t BatchCapacity = 1> class RxMessageQueue {
    static_assert(Capacity > 0 && (Capacity & (Capacity - 1)) == 0, "a power of two");
    static_assert(BatchCapacity > 0, "at least one entry per batch");

public:
    static constexpr uint32_t Size = Capacity;
    static constexpr uint32_t Mask = Capacity - 1;
    static constexpr uint32_t BatchSize = BatchCapacity;

    RxMessageQueue() = default;
    RxMessageQueue(const RxMessageQueue&) = delete;
    RxMessageQueue& operator=(const RxMessageQueue&) = delete;

    // The queue with its lock held, from construction to destruction.
    class Locked {
    public:
        explicit Locked(RxMessageQueue& queue)
            : queue_(queue)
            , lock_(queue.mutex_)
        { }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

        bool allocated() const { return queue_.ring_ != nullptr; }
        // Allocates the ring (its entries default-constructed) and empties
        // the queue, the entries held back included. Answers whether the
        // memory was there.
        bool allocate()
        {
            queue_.ring_.reset(new (std::nothrow) Entry[Capacity]);
            reset();
            return queue_.ring_ != nullptr;
        }
        // Frees the ring and empties the queue; a claim has been released
        // (waitForRelease).
        void free()
        {
            queue_.ring_.reset();
            queue_.queued_ = 0;
        }
        // Empties the queue: every offset back to the start of the ring.
        void reset()
        {
            queue_.readOffset_ = 0;
            queue_.queued_ = 0;
            queue_.writeOffset_ = 0;
            queue_.pendingNum_ = 0;
        }

        // Entries queued and not consumed: more than Capacity when the
        // producer has lapped the consumer.
        uint32_t queued() const { return queue_.queued_; }
        // The ring index of the oldest queued entry.
        uint32_t readOffset() const { return queue_.readOffset_; }
        // The entry at a ring index (masked).
        const Entry& at(uint32_t index) const { return queue_.ring_[index & Mask]; }
        // Copies n entries from ring index from on into to: the consumer
        // copies what it reads under the lock, since a lapping producer
        // rewrites entries in place.
        void copy(uint32_t from, Entry* to, uint32_t n) const
        {
            const Entry* ring = queue_.ring_.get();
            for (uint32_t k = 0; k < n; ++k) {
                to[k] = ring[(from + k) & Mask];
            }
        }

        // Keeps the newest Capacity entries of a lapped queue, dropping the
        // older ones, which the producer has overwritten. Answers the count
        // queued before: the entries lost are that count less queued().
        uint32_t skipLapped()
        {
            const uint32_t before = queue_.queued_;
            if (before > Capacity) {
                skip(before - Capacity);
            }
            return before;
        }
        // Drops the n oldest entries; n is at most queued().
        void skip(uint32_t n)
        {
            queue_.readOffset_ = (queue_.readOffset_ + n) & Mask;
            queue_.queued_ -= n;
        }
        // Drops the oldest entries as long as drop(entry) holds; answers
        // how many. The queue is not lapped.
        template <typename Drop> uint32_t skipWhile(Drop drop)
        {
            uint32_t skipped = 0;
            while (queue_.queued_ > 0 && drop(queue_.ring_[queue_.readOffset_])) {
                skip(1);
                ++skipped;
            }
            return skipped;
        }
        // Drops every queued entry.
        void purge() { skip(queue_.queued_); }

        // The consumer reads queued entries outside the lock from claim to
        // release; nothing frees or purges them meanwhile.
        void claim() { queue_.claimed_ = true; }
        void release() { queue_.claimed_ = false; }
        bool claimed() const { return queue_.claimed_; }

        // Waits up to d of the device clock for an entry, or until
        // stopped() holds (evaluated under the lock; whoever makes it hold
        // calls notifyWaiting). Answers whether an entry is queued.
        template <typename Stopped> bool waitForEntries(Clock::duration d, Stopped stopped)
        {
            RxMessageQueue& q = queue_;
            deviceClock().waitFor(
                lock_, q.notEmpty_, d, [&q, &stopped] { return q.queued_ > 0 || stopped(); });
            return q.queued_ > 0;
        }
        // Waits, in slices of the device clock, until no claim is held.
        void waitForRelease(Clock::duration slice)
        {
            RxMessageQueue& q = queue_;
            const auto released = [&q] { return !q.claimed_; };
            while (!released()) {
                deviceClock().waitFor(lock_, q.notFull_, slice, released);
            }
        }

    private:
        RxMessageQueue& queue_;
        std::unique_lock<std::mutex> lock_;
    };

    Locked lock() { return Locked(*this); }

    // ---- the producer's side ------------------------------------------------

    // Whether the ring is there, read without the lock: it is allocated
    // before the device's threads start and freed after they end.
    bool allocated() const { return ring_ != nullptr; }

    // Appends entry and wakes the consumer. The entry is written under the
    // lock, so that a consumer that was lapped can tell.
    void push(const Entry& entry)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            append(entry);
        }
        deviceClock().notifyAll(notEmpty_);
    }
    // Holds entry back, appending the held entries once BatchCapacity are
    // held (the producer's thread only).
    void pushBatched(const Entry& entry)
    {
        pending_[pendingNum_++] = entry;
        if (pendingNum_ == BatchCapacity) {
            flush();
        }
    }
    // Appends the entries held back, if any, and wakes the consumer.
    void flush()
    {
        if (pendingNum_ == 0) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (uint32_t k = 0; k < pendingNum_; ++k) {
                append(pending_[k]);
            }
        }
        pendingNum_ = 0;
        deviceClock().notifyAll(notEmpty_);
    }

    // ---- wake-ups -----------------------------------------------------------

    // Wakes a consumer waiting for entries, after a change of what its
    // stopped() reads (made under the lock).
    void notifyWaiting() { deviceClock().notifyAll(notEmpty_); }
    // Wakes a purge or free waiting for the claim's release, after it was
    // released.
    void notifyReleased() { deviceClock().notifyAll(notFull_); }
    // Takes the lock once and wakes every waiter, so that a waiter sees a
    // stop flag set before the call.
    void wakeAll()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
        }
        notEmpty_.notify_all();
        notFull_.notify_all();
    }

    // ---- tests --------------------------------------------------------------

    // The ring, read without the lock by tests that inspect what a parser
    // queued while no thread runs.
    const Entry* entries() const { return ring_.get(); }
    // Whether the consumer holds a claim; read without the lock.
    bool claimed() const { return claimed_; }

private:
    // Under mutex_.
    void append(const Entry& entry)
    {
        ring_[writeOffset_] = entry;
        writeOffset_ = (writeOffset_ + 1) & Mask;
        ++queued_;
    }

    std::unique_ptr<Entry[]> ring_;
    // Under mutex_.
    uint32_t readOffset_ = 0;
    uint32_t queued_ = 0;
    uint32_t writeOffset_ = 0;
    // Set under mutex_; read without it by tests.
    std::atomic<bool> claimed_{false};
    // The entries held back (the producer's thread only).
    std::array<Entry, BatchCapacity> pending_{};
    uint32_t pendingNum_ = 0;
    // Guards the offsets, the count and the claim; the device may give it
    // more of its state to guard. In a device's lock order it comes after
    // the command lock: it may be taken while the command lock is held, and
    // no lock of the device is taken while it is held (the device clock's
    // own, inside its waits and notifications, excepted). It is taken
    // briefly, and never nested in the device's other locks.
    std::mutex mutex_;
    // Entries were queued, or what ends the consumer's wait changed.
    std::condition_variable notEmpty_;
    // A claim was released, or entries were consumed.
    std::condition_variable notFull_;
};

#endif
