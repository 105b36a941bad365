#include "devicelib/core/Clock.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>

namespace {

// How long a manual-clock waiter sleeps in real time before it looks at the
// clock again. It only matters when a notification raced with the wait.
constexpr std::chrono::milliseconds ManualPollSlice(1);
// How long no thread may start or end a wait on a driven manual clock before
// the driver moves the time, so that the work a woken thread hands to a
// thread that does not wait on the clock gets done first.
constexpr std::chrono::microseconds SettlePause(200);

struct ClockHolder {
    std::mutex mutex;
    std::shared_ptr<Clock> owner;
    std::atomic<Clock*> current{nullptr};
};

ClockHolder& holder()
{
    static ClockHolder h;
    return h;
}

SystemClock& systemClock()
{
    static SystemClock c;
    return c;
}

} // namespace

void Clock::sleepUntil(time_point deadline)
{
    const time_point t = now();
    if (deadline > t) {
        sleepFor(deadline - t);
    }
}

Clock::time_point Clock::saturatingAdd(time_point t, duration d)
{
    if (d.count() > 0 && t > time_point::max() - d) {
        return time_point::max();
    }
    if (d.count() < 0 && t < time_point::min() - d) {
        return time_point::min();
    }
    return t + d;
}

// ---- SystemClock ----------------------------------------------------------

Clock::time_point SystemClock::now() const
{
    return std::chrono::time_point_cast<duration>(std::chrono::steady_clock::now());
}

void SystemClock::sleepFor(duration d)
{
    if (d.count() > 0) {
        std::this_thread::sleep_until(saturatingAdd(now(), d));
    }
}

bool SystemClock::waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
    duration d, const Predicate& pred)
{
    const time_point deadline = saturatingAdd(now(), d);
    while (!pred()) {
        if (cv.wait_until(lock, deadline) == std::cv_status::timeout) {
            return pred();
        }
    }
    return true;
}

// ---- ManualClock ----------------------------------------------------------

ManualClock::ManualClock()
    : now_(time_point(duration(0)))
{ }

Clock::time_point ManualClock::now() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return now_;
}

void ManualClock::addWaiter(Waiter* w)
{
    std::lock_guard<std::mutex> g(mutex_);
    waiters_.push_back(w);
    ++waitChanges_;
    changed_.notify_all();
}

void ManualClock::removeWaiter(Waiter* w)
{
    std::lock_guard<std::mutex> g(mutex_);
    waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), w), waiters_.end());
    ++waitChanges_;
    changed_.notify_all();
}

void ManualClock::rearm(Waiter* w)
{
    std::lock_guard<std::mutex> g(mutex_);
    if (w->notified) {
        w->notified = false;
        ++waitChanges_;
        changed_.notify_all();
    }
}

void ManualClock::notifyAll(std::condition_variable& cv)
{
    std::lock_guard<std::mutex> g(mutex_);
    bool any = false;
    for (Waiter* w : waiters_) {
        if (w->cv == &cv) {
            w->notified = true;
            any = true;
        }
    }
    if (any) {
        ++waitChanges_;
        changed_.notify_all();
    }
    // Under the clock's lock, as in advance(): the waiters' condition
    // variables outlive every notification.
    cv.notify_all();
}

void ManualClock::sleepFor(duration d)
{
    std::unique_lock<std::mutex> g(mutex_);
    sleepLog_.push_back(d);
    if (d.count() <= 0) {
        return;
    }
    Waiter w{saturatingAdd(now_, d), nullptr};
    waiters_.push_back(&w);
    ++waitChanges_;
    changed_.notify_all();
    changed_.wait(g, [&] { return now_ >= w.deadline; });
    waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), &w), waiters_.end());
    ++waitChanges_;
    changed_.notify_all();
}

bool ManualClock::waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
    duration d, const Predicate& pred)
{
    if (pred()) {
        return true;
    }
    Waiter w{saturatingAdd(now(), d), &cv};
    addWaiter(&w);
    while (!pred() && now() < w.deadline) {
        cv.wait_for(lock, ManualPollSlice);
        // Running again, with the caller's lock held: a notification that
        // makes pred() true from here on finds this thread waiting.
        rearm(&w);
    }
    removeWaiter(&w);
    return pred();
}

void ManualClock::advance(duration d)
{
    std::lock_guard<std::mutex> g(mutex_);
    now_ = saturatingAdd(now_, d);
    // Notified under the clock's lock: a waiter leaves the list under the
    // same lock, so its condition variable, which its owner may destroy as
    // soon as the wait ends, outlives every notification.
    for (Waiter* w : waiters_) {
        if (w->cv != nullptr && w->deadline <= now_) {
            w->cv->notify_all();
        }
    }
    changed_.notify_all();
}

bool ManualClock::advanceToNextDeadline()
{
    duration step;
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (waiters_.empty()) {
            return false;
        }
        time_point earliest = time_point::max();
        for (const Waiter* w : waiters_) {
            earliest = std::min(earliest, w->deadline);
        }
        step = earliest > now_ ? earliest - now_ : duration(0);
    }
    advance(step);
    return true;
}

std::size_t ManualClock::blockedThreads() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return countBlocked();
}

// A waiter whose deadline has passed or whose condition was notified
// through the clock is about to run, even while it is still listed.
bool ManualClock::woken(const Waiter* w) const
{
    return w->deadline <= now_ || w->notified;
}

std::size_t ManualClock::countBlocked() const
{
    return static_cast<std::size_t>(std::count_if(
        waiters_.begin(), waiters_.end(), [&](const Waiter* w) { return !woken(w); }));
}

bool ManualClock::settled(std::size_t quorum) const
{
    std::unique_lock<std::mutex> g(mutex_);
    const uint64_t seen = waitChanges_;
    if (changed_.wait_for(g, SettlePause, [&] { return waitChanges_ != seen; })) {
        return false;
    }
    const bool anyWoken
        = std::any_of(waiters_.begin(), waiters_.end(), [&](const Waiter* w) { return woken(w); });
    return !anyWoken && countBlocked() >= quorum;
}

bool ManualClock::waitForBlockedThreads(std::size_t n, std::chrono::milliseconds realTimeout) const
{
    std::unique_lock<std::mutex> g(mutex_);
    return changed_.wait_for(g, realTimeout, [&] { return countBlocked() >= n; });
}

Clock::duration ManualClock::runDriven(const std::function<void()>& work, std::size_t quorum)
{
    return runDriven(work, [quorum] { return quorum; });
}

Clock::duration ManualClock::runDriven(
    const std::function<void()>& work, const std::function<std::size_t()>& quorum)
{
    const time_point start = now();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    while (!done) {
        if (settled(quorum())) {
            advanceToNextDeadline();
        }
    }
    worker.join();
    return now() - start;
}

std::vector<Clock::duration> ManualClock::sleepLog() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return sleepLog_;
}

void ManualClock::clearSleepLog()
{
    std::lock_guard<std::mutex> g(mutex_);
    sleepLog_.clear();
}

// ---- the process-wide clock -----------------------------------------------

namespace {
// The clock of the innermost ScopedReadyShortcut of this thread.
thread_local Clock* threadClock = nullptr;
} // namespace

Clock& deviceClock()
{
    if (threadClock != nullptr) {
        return *threadClock;
    }
    Clock* c = holder().current.load(std::memory_order_acquire);
    return c != nullptr ? *c : systemClock();
}

class ScopedReadyShortcut::ShortcutClock final : public Clock {
public:
    ShortcutClock(Clock& inner, std::function<bool()> ready)
        : inner_(inner)
        , ready_(std::move(ready))
    { }

    time_point now() const override { return inner_.now(); }

    void sleepFor(duration d) override
    {
        if (ready_ && ready_()) {
            return;
        }
        inner_.sleepFor(d);
    }

    bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, duration d,
        const Predicate& pred) override
    {
        return inner_.waitFor(lock, cv, d, pred);
    }

    void notifyAll(std::condition_variable& cv) override { inner_.notifyAll(cv); }

private:
    Clock& inner_;
    const std::function<bool()> ready_;
};

ScopedReadyShortcut::ScopedReadyShortcut(std::function<bool()> ready)
    : clock_(std::make_unique<ShortcutClock>(deviceClock(), std::move(ready)))
    , previous_(threadClock)
{
    threadClock = clock_.get();
}

ScopedReadyShortcut::~ScopedReadyShortcut()
{
    threadClock = previous_;
}

void setDeviceClock(std::shared_ptr<Clock> clock)
{
    ClockHolder& h = holder();
    std::lock_guard<std::mutex> g(h.mutex);
    h.current.store(clock.get(), std::memory_order_release);
    h.owner = std::move(clock);
}

namespace {
std::shared_ptr<Clock> currentOwner()
{
    ClockHolder& h = holder();
    std::lock_guard<std::mutex> g(h.mutex);
    return h.owner;
}
} // namespace

ScopedManualClock::ScopedManualClock()
    : clock_(std::make_shared<ManualClock>())
    , previous_(currentOwner())
{
    setDeviceClock(clock_);
}

ScopedManualClock::~ScopedManualClock()
{
    setDeviceClock(previous_);
}
