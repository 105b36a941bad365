// Throughput of the event-detection consumer on one current channel (with
// its voltage channel) at 10 MHz and at 40 MHz, the top rate of the
// single-channel board: the consumer's own thread reads the shared ring
// through its cursor (the handover: the raw rows copied out of the ring) and
// lets the detector examine the current's column of them, while this thread
// publishes rows that were written into the ring beforehand (every slot of
// the ring, so rows go on round it with the same contents), in messages of
// 100,000 rows paced at Pace times the board's rate. The time runs from the
// first message until the consumer has examined (or lost) the last row.
// Reported as samples per second and as a ratio to real time (1 = exactly
// the board's rate; at most Pace when the consumer keeps up), with the rows
// the consumer lost and the events it found. The paced runs publish until a
// consumer a quarter too slow would have lost the ring three times
// (PacedWindow.h); the unpaced ones publish one second of the board's rows
// back to back: the ratio is then what the consumer can do at most. Every
// thread runs on one core (the process pins itself; --core=N).
//
// Yardstick, measured in the same run: one plain pass over the same current
// samples of the ring that sums them and their squares.

#include "BenchmarkMain.h"
#include "analysis/EventDetectionConsumer.h"
#include "pipeline/DataHook.h"
#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/FakeDevice.h"

#include "PacedWindow.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t Rows = 10000000; // one second at 10 MHz, unpaced
constexpr std::size_t Message = 100000;
constexpr double Step = 0.1;
constexpr double Pace = 4.0;

class CountingConsumer : public EventDetectionConsumer {
public:
    using EventDetectionConsumer::EventDetectionConsumer;
    std::atomic<uint64_t> processed{0};

protected:
    void processStep(std::size_t rows) override
    {
        EventDetectionConsumer::processStep(rows);
        processed += rows;
    }
};

struct Setup {
    tavu_test::FakeDevice device{1, 1};
    DeviceFacade facade{&device, ""};
    DeviceDataProducer producer{&facade};
};

// Fills the ring slots of rows [first, first + rows) without publishing
// them, raw and converted as the producer does, and touches every page of
// both planes: noise of 6 LSB on a baseline of 1000 LSB with a dip of 300
// LSB and 1000 rows every 50,000 rows.
void fillRing(uint64_t first, std::size_t rows)
{
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 6.0);
    DeviceDataBuffer::beginWrite(first + rows);
    for (std::size_t k = 0; k < rows; ++k) {
        double value = 1000.0 + noise(random);
        if (k % 50000 >= 25000 && k % 50000 < 26000) {
            value -= 300.0;
        }
        const int16_t current = static_cast<int16_t>(std::lround(value));
        const int16_t raw[2] = {-70, current};
        const double data[2] = {-70.0, current * Step};
        DeviceDataBuffer::storeRawRows(first + k, raw, 1);
        DeviceDataBuffer::storeDataRows(first + k, data, 1);
    }
}

// Arguments: the board's rate in MHz, and 1 for paced, 0 for unpaced.
void BM_EventDetectionConsumer(benchmark::State& state)
{
    const double Rate = static_cast<double>(state.range(0)) * 1e6;
    const bool paced = state.range(1) != 0;
    Setup setup;
    const std::size_t ring = DeviceDataBuffer::capacity();
    // Rows per run: paced, until a consumer a quarter too slow has lost the
    // ring three times; whole messages.
    const std::size_t total = paced
        ? static_cast<std::size_t>(
              std::ceil(tavu_bench::pacedWindowSeconds(ring, Rate * Pace) * Rate * Pace / Message))
            * Message
        : Rows;
    uint64_t lost = 0;
    uint64_t events = 0;
    uint64_t examined = 0;
    // One consumer for every run, as in the program.
    const double arrival = Rate;
    CountingConsumer consumer(&setup.facade, &setup.producer, int32_t(arrival * 10e-6),
        int32_t(arrival * 500e-6), arrival * 0.25, 100.0, 3.0, EventsDown);
    consumer.onCurrentRangeChanged(RangedMeasurement_t(-3276.8, 3276.7, Step, PrefixPico, "A"));
    consumer.onSamplingRateChanged(Measurement_t(Rate, PrefixNone, "Hz"));
    consumer.rebuildDetectors(arrival * 0.25);
    consumer.onPlotChannels({0}, true);
    QObject::connect(
        &consumer, &DeviceDataConsumer::sigRowsLost, [&lost](quint64 rows) { lost += rows; });
    QObject::connect(&consumer, &PlotConsumer::setPlotData, [&events](PlotMessage message) {
        if (const auto* data = std::get_if<EventDetectionPlotData>(&message)) {
            for (const auto& entry : data->channels) {
                events += entry.second->events.size();
            }
        }
    });
    // One run: the rows are written into the ring untimed, then published
    // message by message while the consumer reads them.
    const auto run = [&](benchmark::State* timed) {
        if (timed != nullptr) {
            timed->PauseTiming();
        }
        const uint64_t first = DeviceDataBuffer::writeCount();
        fillRing(first, ring);
        consumer.processed = 0;
        const uint64_t lostBefore = lost;
        DeviceDataBuffer::setProducerStopped(false);
        consumer.onStartConsuming();
        if (timed != nullptr) {
            timed->ResumeTiming();
        }

        const auto start = std::chrono::steady_clock::now();
        const auto period = std::chrono::duration<double>(Message / (Rate * Pace));
        for (std::size_t k = Message; k <= total; k += Message) {
            if (paced) {
                std::this_thread::sleep_until(start
                    + std::chrono::duration_cast<std::chrono::nanoseconds>(period * (k / Message)));
            }
            // Beyond the rows filled, the slots are taken again, as the
            // producer takes them.
            if (k > ring) {
                DeviceDataBuffer::beginWrite(first + k);
            }
            DeviceDataBuffer::publish(first + k);
        }
        DeviceDataBuffer::setProducerStopped(true);
        while (consumer.processed.load() + (lost - lostBefore) < total) {
            // Polled, not spun: the consumer shares the one core.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }

        if (timed != nullptr) {
            timed->PauseTiming();
        }
        consumer.onStopConsuming();
        if (timed != nullptr) {
            timed->ResumeTiming();
        }
    };
    // A first run untimed: the consumer's read buffer has its pages, as in
    // the program after the first reads.
    run(nullptr);
    lost = 0;
    events = 0;
    examined = 0;
    for (auto _ : state) {
        run(&state);
        examined += consumer.processed.load();
    }
    // The rows examined, the rows lost left out.
    state.SetItemsProcessed(static_cast<int64_t>(examined));
    state.counters["ratio_to_real_time"]
        = benchmark::Counter(static_cast<double>(examined) / Rate, benchmark::Counter::kIsRate);
    state.counters["rows_lost"] = static_cast<double>(lost);
    if (paced) {
        state.counters["slack_turns"] = tavu_bench::slackTurns(
            static_cast<double>(ring), Rate * Pace, static_cast<double>(total) / (Rate * Pace));
    }
    state.counters["events_per_run"] = static_cast<double>(events) / state.iterations();
}
BENCHMARK(BM_EventDetectionConsumer)
    ->ArgNames({"MHz", "paced"})
    ->Args({10, 1})
    ->Args({10, 0})
    ->Args({40, 1})
    ->Args({40, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The yardstick: the same rows copied once more (memcpy of the bytes the
// consumer's read copies out of the ring), then their current samples,
// converted as the consumer converts them, summed with their squares in one
// pass. Its ratio is given at 40 MHz.
void BM_PlainPassOverTheSameSamples(benchmark::State& state)
{
    Setup setup;
    DataHook hook;
    const uint64_t first = DeviceDataBuffer::writeCount();
    fillRing(first, Rows);
    DeviceDataBuffer::publish(first + Rows);
    std::vector<int16_t> ringRows;
    if (!hook.readRawData(ringRows, 0) || ringRows.size() != 2 * Rows) {
        state.SkipWithError("the ring did not hand the rows over");
        return;
    }
    std::vector<int16_t> rows(ringRows.size());
    for (auto _ : state) {
        std::memcpy(rows.data(), ringRows.data(), rows.size() * sizeof(int16_t));
        double sum = 0.0;
        double squares = 0.0;
        for (std::size_t k = 0; k < Rows; ++k) {
            const double v = rows[2 * k + 1] * Step;
            sum += v;
            squares += v * v;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(squares);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Rows));
    state.counters["ratio_to_real_time_40MHz"] = benchmark::Counter(
        static_cast<double>(Rows) / 40e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PlainPassOverTheSameSamples)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Every thread shares one core.
    return runPinnedBenchmarksInApplication<QCoreApplication>(argc, argv);
}
