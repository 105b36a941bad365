#ifndef TAVU_DEVICELIB_FPGA_TAVUOUTGOINGQUEUE_H
#define TAVU_DEVICELIB_FPGA_TAVUOUTGOINGQUEUE_H

#include "devicelib/core/Clock.h"
#include "devicelib/core/OutgoingQueue.h"

#include <atomic>
#include <cstdint>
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

// The outgoing queue of the FPGA-board devices, and the hand-shake of the
// communication loop's resend with the releases of the device's command
// lock, under the queue's lock.
//
// The resend (TavuDevice::resendRegisterImage) runs on the only thread that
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

private:
    // Under the queue's lock: a resend waits for the command lock, and the
    // lock was released since its last wait.
    bool resendWaiting_ = false;
    bool commandLockReleased_ = false;
};

#endif
