// Throughput of the event-detection consumer on one current channel at
// 10 MHz: the consumer's own thread reads the shared ring through its cursor
// (raw and converted rows), splits them and lets the detector examine them,
// while this thread publishes rows that were written into the ring
// beforehand, in messages of 100,000 rows paced at Pace times the board's
// rate. The time runs from the first message until the consumer has
// examined the last row. Reported as samples per second and as a ratio to
// real time (1 = exactly the 10 MHz the board delivers; at most Pace when
// the consumer keeps up), with the rows the consumer lost and the events it
// found.
//
// Yardstick, measured in the same run: one plain pass over the same current
// samples of the ring that sums them and their squares.

#include "analysis/EventDetectionConsumer.h"
#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/FakeDevice.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr double Rate = 10e6;
constexpr std::size_t Rows = 10000000; // one second at 10 MHz
constexpr std::size_t Message = 100000;
constexpr double Step = 0.1;
constexpr double Pace = 2.0;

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

// Fills the ring slots of rows [first, first + Rows) without publishing
// them and returns the current samples it stored: noise of 6 LSB on a baseline of 1000 LSB with a dip of 300 LSB and
// 1000 rows (100 us) every 50,000 rows.
std::vector<double> fillRing(uint64_t first)
{
    std::vector<double> currents(Rows);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 6.0);
    DeviceDataBuffer::beginWrite(first + Rows);
    for (std::size_t k = 0; k < Rows; ++k) {
        double value = 1000.0 + noise(random);
        if (k % 50000 >= 25000 && k % 50000 < 26000) {
            value -= 300.0;
        }
        const int16_t current = static_cast<int16_t>(std::lround(value));
        const int16_t raw[2] = {-70, current};
        const double data[2] = {-70.0, current * Step};
        DeviceDataBuffer::storeRawRows(first + k, raw, 1);
        DeviceDataBuffer::storeDataRows(first + k, data, 1);
        currents[k] = data[1];
    }
    return currents;
}

void BM_EventDetectionConsumerAt10MHz(benchmark::State& state)
{
    Setup setup;
    uint64_t lost = 0;
    uint64_t events = 0;
    // One consumer for every run, as in the program: its buffers are warm
    // after the first.
    const double arrival = Rate;
    CountingConsumer consumer(&setup.facade, &setup.producer, int32_t(arrival * 10e-6),
        int32_t(arrival * 500e-6), arrival * 0.25, 100.0, 3.0, tavu::EventsDown);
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
    for (auto _ : state) {
        state.PauseTiming();
        const uint64_t first = DeviceDataBuffer::writeCount();
        fillRing(first);
        consumer.processed = 0;
        const uint64_t lostBefore = lost;
        DeviceDataBuffer::setProducerStopped(false);
        consumer.onStartConsuming();
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        const auto period = std::chrono::duration<double>(Message / (Rate * Pace));
        for (std::size_t k = Message; k <= Rows; k += Message) {
            std::this_thread::sleep_until(start
                + std::chrono::duration_cast<std::chrono::nanoseconds>(period * (k / Message)));
            DeviceDataBuffer::publish(first + k);
        }
        DeviceDataBuffer::setProducerStopped(true);
        while (consumer.processed.load() + (lost - lostBefore) < Rows) {
            std::this_thread::yield();
        }

        state.PauseTiming();
        consumer.onStopConsuming();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Rows));
    state.counters["ratio_to_real_time"] = benchmark::Counter(
        static_cast<double>(Rows) / Rate, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["rows_lost"] = static_cast<double>(lost);
    state.counters["events_per_run"] = static_cast<double>(events) / state.iterations();
}
BENCHMARK(BM_EventDetectionConsumerAt10MHz)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The yardstick: the same current samples of the ring, summed with their
// squares in one pass.
void BM_PlainPassOverTheSameSamples(benchmark::State& state)
{
    Setup setup;
    const uint64_t first = DeviceDataBuffer::writeCount();
    const std::vector<double> currents = fillRing(first);
    for (auto _ : state) {
        double sum = 0.0;
        double squares = 0.0;
        for (std::size_t k = 0; k < Rows; ++k) {
            const double v = currents[k];
            sum += v;
            squares += v * v;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(squares);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Rows));
    state.counters["ratio_to_real_time"] = benchmark::Counter(
        static_cast<double>(Rows) / Rate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PlainPassOverTheSameSamples)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
