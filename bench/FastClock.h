#ifndef TAVU_BENCH_FASTCLOCK_H
#define TAVU_BENCH_FASTCLOCK_H

// The real steady clock, sped up: a simulated board paced on it produces its
// stream `speed` times faster than in real time.

#include "devicelib/core/Clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace tavu_bench {

class FastClock final : public Clock {
public:
    explicit FastClock(double speed)
        : speed_(speed)
        , origin_(std::chrono::steady_clock::now())
    { }

    time_point now() const override
    {
        const auto real = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now() - origin_);
        return time_point(
            duration(static_cast<int64_t>(static_cast<double>(real.count()) * speed_)));
    }
    void sleepFor(duration d) override { std::this_thread::sleep_for(toReal(d)); }
    bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, duration d,
        const Predicate& pred) override
    {
        return cv.wait_for(lock, toReal(d), pred);
    }

private:
    // Real time for d of this clock's time; very long waits are cut to an
    // hour, which they never last here.
    std::chrono::nanoseconds toReal(duration d) const
    {
        const double ns = std::min(static_cast<double>(d.count()) / speed_, 3.6e12);
        return std::chrono::nanoseconds(static_cast<int64_t>(std::max(ns, 0.0)));
    }

    double speed_;
    std::chrono::steady_clock::time_point origin_;
};

} // namespace tavu_bench

#endif
