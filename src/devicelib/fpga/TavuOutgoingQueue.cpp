#include "devicelib/fpga/TavuOutgoingQueue.h"

#include <algorithm>
#include <mutex>

bool TavuOutgoingQueue::queueWindow(const Window_t& window, Clock::duration slice,
    const std::atomic<bool>& stop, const std::function<void()>& sendQueued)
{
    Lock lock(mutex());
    const auto roomOrStop = [&] { return !full() || stop; };
    while (!roomOrStop()) {
        if (sendQueued) {
            // Nobody else empties the queue: send what is queued first.
            lock.unlock();
            sendQueued();
            lock.lock();
        } else {
            waitForRoom(lock, slice, roomOrStop);
        }
    }
    if (!allocated() || full()) {
        // Disconnecting with a full queue, or no queue: nothing will be sent.
        return false;
    }

    // Whole 32-bit registers: the window widened to even word boundaries.
    const uint32_t start = window.start & ~1u;
    const uint32_t end = (window.end + 1u) & ~1u;
    const std::vector<uint16_t>& words = window.words;
    const uint32_t available = static_cast<uint32_t>(std::min<std::size_t>(end, words.size()));
    TavuTxMessage_t& message = back();
    message.words.assign(end - start, 0);
    if (available > start) {
        std::copy(words.begin() + start, words.begin() + available, message.words.begin());
    }
    message.offsetWord = static_cast<uint16_t>(start);
    message.length = static_cast<uint16_t>(end - start);
    message.type = window.type;
    message.voltageResolution = window.voltageResolution.load();
    message.currentResolution = window.currentResolution.load();

    push();
    lock.unlock();
    notifyQueued();
    return true;
}

bool TavuOutgoingQueue::sendAll(
    const std::function<void(uint32_t)>& send, const std::atomic<bool>& stop, TxQueueDrain& drain)
{
    bool sent = false;
    bool drained = false;
    {
        Lock lock(mutex());
        while (size() > 0 && allocated() && !stop) {
            const uint32_t entry = takeFront();
            // The entry is written without the lock: a transport write, and
            // the trigger pause of a protocol, take time, during which other
            // threads queue their messages instead of waiting. The entry
            // stays counted in the queue's length until it is sent, so no
            // message is queued into it meanwhile; the buffers are freed
            // only after this thread has ended.
            lock.unlock();
            send(entry);
            lock.lock();
            popFront();
            sent = true;
        }
        // The procedure worker waits for the queue to be empty.
        if (drain.txQueueDrainRequested() && size() == 0) {
            drain.clear();
            drained = true;
        }
    }
    if (sent) {
        notifyRoom();
    }
    if (drained) {
        drain.notifyDrained();
    }
    return sent;
}

void TavuOutgoingQueue::idleWait(
    Clock::duration d, const std::atomic<bool>& stop, const std::function<bool()>& wake)
{
    Lock lock(mutex());
    waitForMessages(lock, d, [&] { return stop || (wake ? wake() : size() > 0); });
}

bool TavuOutgoingQueue::acquireForResend(const std::function<bool()>& tryLock,
    const std::function<void()>& sendQueued, Clock::duration slice, const std::atomic<bool>& stop)
{
    // While another thread holds the command lock, this thread sends what
    // is queued and sleeps until a message is queued or the lock is
    // released, then tries again. Every release after the hand-shake was
    // raised (under the queue's lock, before the first attempt) is noted,
    // so a release that comes after a failed attempt always wakes this
    // thread.
    beginResendWait();
    bool locked = tryLock();
    while (!locked && !stop) {
        sendQueued();
        waitForMessageOrRelease(slice, stop);
        locked = tryLock();
    }
    endResendWait();
    return locked;
}

void TavuOutgoingQueue::beginResendWait()
{
    const std::lock_guard<std::mutex> lock(mutex());
    resendWaiting_ = true;
    commandLockReleased_ = false;
}

void TavuOutgoingQueue::endResendWait()
{
    const std::lock_guard<std::mutex> lock(mutex());
    resendWaiting_ = false;
}

void TavuOutgoingQueue::waitForMessageOrRelease(
    Clock::duration slice, const std::atomic<bool>& stop)
{
    Lock lock(mutex());
    waitForMessages(
        lock, slice, [&] { return commandLockReleased_ || stop || (allocated() && size() > 0); });
    commandLockReleased_ = false;
}

void TavuOutgoingQueue::noteCommandLockReleased()
{
    {
        const std::lock_guard<std::mutex> lock(mutex());
        if (!resendWaiting_) {
            return;
        }
        commandLockReleased_ = true;
    }
    notifyQueued();
}

void TavuOutgoingQueue::resetSentRanges(double voltageResolution, double currentResolution)
{
    sentVoltageResolution_ = voltageResolution;
    sentCurrentResolution_ = currentResolution;
}

bool TavuOutgoingQueue::takeSentRanges(
    uint32_t idx, double& voltageResolution, double& currentResolution)
{
    const TavuTxMessage_t& message = at(idx);
    if (message.voltageResolution == sentVoltageResolution_
        && message.currentResolution == sentCurrentResolution_) {
        return false;
    }
    sentVoltageResolution_ = message.voltageResolution;
    sentCurrentResolution_ = message.currentResolution;
    voltageResolution = sentVoltageResolution_;
    currentResolution = sentCurrentResolution_;
    return true;
}
