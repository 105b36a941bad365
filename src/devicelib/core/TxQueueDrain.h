#ifndef TAVU_DEVICELIB_CORE_TXQUEUEDRAIN_H
#define TAVU_DEVICELIB_CORE_TXQUEUEDRAIN_H

#include <atomic>
#include <condition_variable>
#include <mutex>

// The drain hand-shake between a device's procedure thread and the loop
// that sends its outgoing queue. The procedure thread requests a drain
// before it queues its commands and then waits until the request is
// cleared; the sending loop clears it once it finds the queue empty, and
// then notifies.
class TxQueueDrain {
public:
    // The procedure thread, before it queues its commands.
    void request() { requested_ = true; }
    // The procedure thread, after it queued its commands (queued false:
    // nothing was queued, so nothing will be sent, and the request is
    // withdrawn at once). Otherwise waits, in slices of the device clock so
    // that stop is looked at even if no notification comes, until the
    // sending loop has cleared the request or stop is set.
    void finish(bool queued, const std::atomic<bool>& stop);

    // The sending loop: whether a drain waits, and its clearing once the
    // queue is empty; notifyDrained then wakes the waiter.
    bool txQueueDrainRequested() const { return requested_; }
    void clear() { requested_ = false; }
    // Takes the lock once, which orders the cleared request (or the stop
    // flag) before the notification: the waiter has either seen it or
    // waits. Notifies through the device clock.
    void notifyDrained();
    // The same for a device that stops: takes the lock once and notifies
    // the waiter directly.
    void wakeAll();

private:
    // The innermost lock of the device: it may be taken while the outgoing
    // queue's lock is held, and no other lock is taken while it is held.
    // The procedure thread waits under it only without ljMutex.
    std::mutex mutex_;
    std::condition_variable drained_;
    std::atomic<bool> requested_{false};
};

#endif
