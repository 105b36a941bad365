#include "devicelib/fpga/TavuOutgoingQueue.h"

#include <mutex>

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
