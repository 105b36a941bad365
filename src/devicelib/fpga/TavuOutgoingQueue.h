#ifndef TAVU_DEVICELIB_FPGA_TAVUOUTGOINGQUEUE_H
#define TAVU_DEVICELIB_FPGA_TAVUOUTGOINGQUEUE_H

#include "devicelib/core/Clock.h"
#include "devicelib/core/OutgoingQueue.h"
#include "devicelib/core/TxQueueDrain.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// One outgoing message of an FPGA board: a window of the register image and
// the type of the trigger that follows its register writes.
struct TavuTxMessage_t {
    // The words of the window, from the image's word offsetWord on; length
    // of them are sent.
    std::vector<uint16_t> words;
    uint16_t offsetWord = 0;
    uint16_t length = 0;
    // A TxMsgType_t.
    int32_t type = 0;
    // The voltage and current resolutions that the image held when the
    // message was queued: the board's rows are in those ranges once the
    // message is written.
    double voltageResolution = 1.0;
    double currentResolution = 1.0;
};

// The outgoing queue of the FPGA-board devices: the changed window of the
// register image cut into queued messages, the drain of the queue through
// the transport's write, the communication loop's idle wait, and the
// hand-shake of the loop's resend with the releases of the device's command
// lock, under the queue's lock.
//
// The functions of the outgoing path (queueWindow, sendAll, idleWait,
// acquireForResend) take the lock themselves. The device's stop flag ends
// every wait of theirs; whoever sets it calls wakeAll.
//
// The resend (TavuTransportLoops::resendRegisterImage) runs on the only thread that
// empties the queue, so it never blocks on the command lock, whose holder
// may wait for room: it raises the hand-shake (beginResendWait), tries the
// lock, and between its attempts waits until a message is queued or the
// lock was released (waitForMessageOrRelease). Each release of the lock
// after the hand-shake was raised is noted (noteCommandLockReleased), so a
// release that comes after a failed attempt always ends the next wait.
// Lock order: the queue's lock is never held while the command lock is
// tried or taken; noteCommandLockReleased takes it once the command lock
// is free.
class TavuOutgoingQueue : public OutgoingQueue<TavuTxMessage_t> {
public:
    using OutgoingQueue<TavuTxMessage_t>::OutgoingQueue;

    // The changed window [start, end) of a register image to queue as one
    // message of type, with the resolutions the image holds, read when the
    // message is written into the queue.
    struct Window_t {
        const std::vector<uint16_t>& words;
        uint32_t start;
        uint32_t end;
        int32_t type;
        const std::atomic<double>& voltageResolution;
        const std::atomic<double>& currentResolution;
    };
    // Queues the window, widened to whole 32-bit registers (words beyond
    // the image are sent as 0), as one message. While the queue is full it
    // waits for room in slices of slice, or, when sendQueued is given (the
    // caller is the thread that empties the queue), runs it instead. False,
    // queuing nothing, when the queue is not allocated, or stop is set while
    // it is full.
    bool queueWindow(const Window_t& window, Clock::duration slice, const std::atomic<bool>& stop,
        const std::function<void()>& sendQueued);
    // Sends every queued message, oldest first, through send(entryIdx),
    // taking the lock only between the messages, so that other threads
    // queue theirs while one is written; once the queue is empty it answers
    // the drain request of drain. Wakes the waits for room. Answers whether
    // a message was sent.
    bool sendAll(const std::function<void(uint32_t)>& send, const std::atomic<bool>& stop,
        TxQueueDrain& drain);
    // The communication loop's pause: at most d, ended early by stop and by
    // wake() turning true, by default a queued message. wake() is checked
    // under the lock (so it may read size()); whoever makes it true calls
    // notifyQueued().
    void idleWait(
        Clock::duration d, const std::atomic<bool>& stop, const std::function<bool()>& wake);
    // The resend's hold of the command lock, on the thread that empties the
    // queue: tries tryLock until it succeeds, never blocking on it, since a
    // holder may wait for room; between the attempts it runs sendQueued and
    // waits at most slice for a queued message or a release of the lock.
    // False, without the lock, once stop is set.
    bool acquireForResend(const std::function<bool()>& tryLock,
        const std::function<void()>& sendQueued, Clock::duration slice,
        const std::atomic<bool>& stop);

    // Raise the hand-shake before the first attempt, and lower it after
    // the last; each takes the lock.
    void beginResendWait();
    void endResendWait();
    // Between two attempts (the lock not held): waits at most slice until
    // the command lock was released since the last wait, a message is
    // queued or stop is set.
    void waitForMessageOrRelease(Clock::duration slice, const std::atomic<bool>& stop);
    // After the command lock was released (the queue's lock not held):
    // wakes a resend that waits for it.
    void noteCommandLockReleased();

    // The resolutions of the last message written, kept by the thread that
    // sends: the image's when the threads start (resetSentRanges). After
    // entry idx was written, takeSentRanges answers true, with the entry's
    // resolutions, when they differ from the kept ones, and keeps them.
    void resetSentRanges(double voltageResolution, double currentResolution);
    bool takeSentRanges(uint32_t idx, double& voltageResolution, double& currentResolution);

private:
    // Under the queue's lock: a resend waits for the command lock, and the
    // lock was released since its last wait.
    bool resendWaiting_ = false;
    bool commandLockReleased_ = false;
    // The thread that sends (and, before it starts, the one that starts it).
    double sentVoltageResolution_ = 1.0;
    double sentCurrentResolution_ = 1.0;
};

#endif
