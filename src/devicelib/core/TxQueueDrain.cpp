#include "devicelib/core/TxQueueDrain.h"

#include "devicelib/core/Clock.h"

#include <chrono>

namespace {

// Slice of the wait for the sending loop, so that the stop flag is looked at
// even if no notification comes.
constexpr std::chrono::milliseconds DrainWaitSlice(100);

} // namespace

void TxQueueDrain::finish(bool queued, const std::atomic<bool>& stop)
{
    if (!queued) {
        // Nothing was queued, so nothing will be sent: do not wait.
        requested_ = false;
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    const auto drained = [this, &stop] { return !requested_ || stop; };
    while (!drained()) {
        deviceClock().waitFor(lock, drained_, DrainWaitSlice, drained);
    }
}

void TxQueueDrain::notifyDrained()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
    }
    deviceClock().notifyAll(drained_);
}

void TxQueueDrain::wakeAll()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
    }
    drained_.notify_all();
}
