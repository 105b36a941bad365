#ifndef TAVU_BENCH_STALLPROBE_H
#define TAVU_BENCH_STALLPROBE_H

// Tells a stall of the core a benchmark runs on from a road too slow for its
// stream. A thread of the process (on the process's core) sleeps a
// millisecond at a time and records each wake-up that came late. With the
// first real-time priority (SCHED_FIFO; the process needs the right to it)
// the probe takes the core from every other thread of the process the moment
// its sleep ends: a late wake-up then means the core itself did not run (the
// machine held it: a virtual machine's processor descheduled by its host, an
// interrupt storm), not that the road kept it busy. Without that right the
// probe runs at the ordinary priority and its lateness includes the waits
// behind the road's own threads: realTime() tells which.
//
// The probe costs a few microseconds a millisecond.

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tavu_bench {

class StallProbe
{
public:
    using Clock = std::chrono::steady_clock;

    // Lateness recorded: above this, a wake-up counts as late.
    static constexpr auto Recorded = std::chrono::milliseconds(2);

    struct Reading
    {
        double longestMs = 0.0; // the latest wake-up, beyond its millisecond
        int over10Ms = 0;       // wake-ups more than 10 ms late
    };

    StallProbe()
        : thread_([this] { run(); })
    {
    }

    ~StallProbe()
    {
        stop_.store(true);
        thread_.join();
    }

    StallProbe(const StallProbe&) = delete;
    StallProbe& operator=(const StallProbe&) = delete;

    // Whether the probe runs at a real-time priority (known once it runs).
    bool realTime() const { return realTime_.load(); }

    // The late wake-ups that ended between from and to.
    Reading between(Clock::time_point from, Clock::time_point to) const
    {
        Reading r;
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [end, lateMs] : late_) {
            if (end < from || end > to) {
                continue;
            }
            r.longestMs = std::max(r.longestMs, lateMs);
            if (lateMs > 10.0) {
                ++r.over10Ms;
            }
        }
        return r;
    }

private:
    void run()
    {
        prctl(PR_SET_NAME, "stall-probe", 0, 0, 0);
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        realTime_.store(pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0);
        const timespec period{0, 1000000};
        while (!stop_.load()) {
            const Clock::time_point before = Clock::now();
            clock_nanosleep(CLOCK_MONOTONIC, 0, &period, nullptr);
            const Clock::time_point after = Clock::now();
            const auto late = after - before - std::chrono::milliseconds(1);
            if (late > Recorded) {
                std::lock_guard<std::mutex> lock(mutex_);
                late_.emplace_back(
                    after, std::chrono::duration<double, std::milli>(late).count());
            }
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<bool> realTime_{false};
    mutable std::mutex mutex_;
    std::vector<std::pair<Clock::time_point, double>> late_;
    std::thread thread_;
};

} // namespace tavu_bench

#endif
