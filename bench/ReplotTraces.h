#ifndef TAVU_BENCH_REPLOTTRACES_H
#define TAVU_BENCH_REPLOTTRACES_H

// What the redraw benchmarks share: the traces a consumer would send, and
// the share of a core their redraws take.

#include "pipeline/PlotMessage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

namespace tavu_bench {

// A time axis of `points` values over `seconds` and one trace per channel:
// a noisy sine of its own phase, in [-1, 1].
struct ReplotTraces {
    ReplotTraces(int channels, int points, double seconds, double phaseStep)
        : points(points)
        , storage(std::make_shared<std::vector<double>>(
              static_cast<std::size_t>(points) * static_cast<std::size_t>(channels + 1)))
    {
        std::vector<double>& s = *storage;
        for (int k = 0; k < points; ++k) {
            s[static_cast<std::size_t>(k)] = seconds * k / points;
        }
        for (int c = 0; c < channels; ++c) {
            for (int k = 0; k < points; ++k) {
                s[static_cast<std::size_t>(c + 1) * static_cast<std::size_t>(points)
                    + static_cast<std::size_t>(k)]
                    = 0.8 * std::sin(phaseStep * k + c) + 0.1 * std::sin(1.7 * k * (c + 1));
            }
        }
    }
    const double* trace(int c) const
    {
        return storage->data() + static_cast<std::size_t>(c + 1) * static_cast<std::size_t>(points);
    }
    // The gap-free message of the first `channels` traces; with voltages, each
    // voltage trace is the time axis.
    PlotMessage message(int channels, bool withVoltages) const
    {
        GapFreePlotData data;
        data.timeAxis = storage->data();
        for (int c = 0; c < channels; ++c) {
            data.currentTraces.push_back(trace(c));
            if (withVoltages) {
                data.voltageTraces.push_back(storage->data());
            }
        }
        data.points = points;
        data.guard = PlotDataGuard{std::make_shared<std::mutex>(), storage};
        return PlotMessage(data);
    }
    int points;
    std::shared_ptr<std::vector<double>> storage;
};

// Processor time of the calling thread, in seconds: every redraw runs in
// this thread, and on a shared machine its processor time, not the time on
// the wall, is the share of a core that the redraws take.
inline double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Time per redraw on the wall and in processor time of this thread, and the
// share of one core at ten redraws per second (processor time x 10).
inline void reportShare(benchmark::State& state, double wallSeconds, double cpuSeconds)
{
    const double n = static_cast<double>(state.iterations());
    state.counters["ms_per_redraw"] = wallSeconds / n * 1e3;
    state.counters["cpu_ms_per_redraw"] = cpuSeconds / n * 1e3;
    state.counters["core_share_at_10Hz"] = cpuSeconds / n * 10.0;
}

} // namespace tavu_bench

#endif
