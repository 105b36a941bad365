#ifndef TAVU_DEVICELIB_FPGA_TAVUCOMMANDMUTEX_H
#define TAVU_DEVICELIB_FPGA_TAVUCOMMANDMUTEX_H

#include "devicelib/core/CommandMutex.h"
#include "devicelib/fpga/TavuOutgoingQueue.h"

// The command lock of an FPGA-board device: a CommandMutex (a second take
// by the same thread stops the program) whose release also wakes the
// communication loop while it waits for the lock to resend the register
// image (TavuOutgoingQueue::acquireForResend). The release takes the
// outgoing queue's lock once this lock is free.
class TavuCommandMutex {
public:
    explicit TavuCommandMutex(TavuOutgoingQueue& queue)
        : queue_(queue)
    { }
    TavuCommandMutex(const TavuCommandMutex&) = delete;
    TavuCommandMutex& operator=(const TavuCommandMutex&) = delete;

    void lock() { mutex_.lock(); }
    bool try_lock() { return mutex_.try_lock(); }
    void unlock()
    {
        mutex_.unlock();
        queue_.noteCommandLockReleased();
    }
    bool heldByThisThread() const { return mutex_.heldByThisThread(); }

private:
    CommandMutex mutex_;
    TavuOutgoingQueue& queue_;
};

#endif
