// Throughput of the event detector: samples examined per second, on one
// current channel at 200 kHz and on 384 channels at 200 kHz (the largest
// arrays' top rate), each also given as a ratio to the data rate it must keep
// up with (ratio 1 = exactly real time on one core).

#include "analysis/EventDetector.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr double Fs = 200000.0;
constexpr size_t BlockSamples = 20000; // 0.1 s, what the consumer hands over per read
constexpr size_t Blocks = 8; // distinct blocks cycled through

struct Block {
    std::vector<int16_t> raw;
    std::vector<double> currents;
    std::vector<double> voltages;
};

RangedMeasurement_t currentRange()
{
    RangedMeasurement_t r;
    r.min = -3276.8;
    r.max = 3276.7;
    r.step = 0.1;
    r.prefix = 1;
    r.unit = "A";
    return r;
}

RangedMeasurement_t voltageRange()
{
    RangedMeasurement_t r;
    r.min = -500.0;
    r.max = 500.0;
    r.step = 1.0;
    r.prefix = 4;
    r.unit = "V";
    return r;
}

Measurement_t samplingRate()
{
    Measurement_t m;
    m.value = 200.0;
    m.prefix = 6;
    m.unit = "Hz";
    return m;
}

// Noise of 10 pA on a -300 pA baseline with about 200 events per second of
// 100 pA and 10 to 80 samples.
std::vector<Block> makeBlocks()
{
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0.0, 100.0);
    std::uniform_int_distribution<int> gap(300, 1700);
    std::uniform_int_distribution<int> length(10, 80);
    std::vector<Block> blocks(Blocks);
    int untilEvent = gap(rng);
    int eventLeft = 0;
    for (Block& b : blocks) {
        for (size_t i = 0; i < BlockSamples; ++i) {
            double level = -3000.0;
            if (eventLeft > 0) {
                level -= 1000.0;
                --eventLeft;
            } else if (--untilEvent <= 0) {
                eventLeft = length(rng);
                untilEvent = gap(rng) + eventLeft;
            }
            const double v = std::round(level + noise(rng));
            b.raw.push_back(static_cast<int16_t>(v));
            b.currents.push_back(v * 0.1);
            b.voltages.push_back(-50.0);
        }
    }
    return blocks;
}

std::unique_ptr<EventDetector> makeDetector()
{
    // The event view's defaults: cut-off fs / 4, 10 us .. 500 us, 3 standard
    // deviations, maximum amplitude a tenth of the range.
    return std::make_unique<EventDetector>(
        samplingRate(), Fs * 0.25, 2, 100, 3.0, 327.67, EventsDown);
}

void runChannels(benchmark::State& state)
{
    const auto channels = static_cast<size_t>(state.range(0));
    const std::vector<Block> blocks = makeBlocks();
    std::vector<std::unique_ptr<EventDetector>> detectors;
    for (size_t c = 0; c < channels; ++c) {
        detectors.push_back(makeDetector());
    }
    const RangedMeasurement_t cr = currentRange();
    const RangedMeasurement_t vr = voltageRange();
    const Measurement_t fs = samplingRate();

    size_t round = 0;
    size_t events = 0;
    for (auto _ : state) {
        for (size_t c = 0; c < channels; ++c) {
            // The consumer hands each detector its channel's block.
            const Block& b = blocks[(round + c) % Blocks];
            detectors[c]->processBlock(
                b.raw, b.currents, b.voltages, static_cast<uint32_t>(BlockSamples), cr, vr, fs);
            events += detectors[c]->takeResult().events.size();
        }
        ++round;
    }
    const double samples
        = static_cast<double>(state.iterations()) * static_cast<double>(channels * BlockSamples);
    const double dataRate = static_cast<double>(channels) * Fs;
    state.counters["samples/s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
    // Data seconds handled per second of work (shown with a "/s" suffix).
    state.counters["x_data_rate"]
        = benchmark::Counter(samples / dataRate, benchmark::Counter::kIsRate);
    state.counters["events/block"]
        = static_cast<double>(events) / static_cast<double>(state.iterations() * channels);
}

// One channel at 40 MHz read in place from interleaved rows (voltage,
// current), as the consumer hands them over: blocks of a tenth of a second.
// The same rows summed with their squares in one pass are the yardstick.
constexpr double Rate40MHz = 40e6;
constexpr size_t RowsBlock = 4000000;

std::vector<int16_t> interleavedRows()
{
    const std::vector<Block> blocks = makeBlocks();
    std::vector<int16_t> rows;
    rows.reserve(2 * RowsBlock);
    for (size_t i = 0; rows.size() < 2 * RowsBlock; ++i) {
        const Block& b = blocks[(i / BlockSamples) % Blocks];
        rows.push_back(-400);
        rows.push_back(b.raw[i % BlockSamples]);
    }
    return rows;
}

void rowsAt40MHz(benchmark::State& state)
{
    const std::vector<int16_t> rows = interleavedRows();
    // The durations in samples of the 200 kHz runs, so that the planted
    // events (10 to 80 samples) are found and cut out.
    EventDetector detector(Measurement_t(Rate40MHz, PrefixNone, "Hz"), Rate40MHz * 0.25, 2, 100,
        3.0, 327.67, EventsDown);
    SampleRows view;
    view.first = rows.data();
    view.rows = RowsBlock;
    view.stride = 2;
    view.current = 1;
    view.voltage = 0;
    const RangedMeasurement_t cr = currentRange();
    const RangedMeasurement_t vr = voltageRange();
    const Measurement_t fs(Rate40MHz, PrefixNone, "Hz");
    size_t events = 0;
    for (auto _ : state) {
        detector.processRows(view, cr, vr, fs);
        events += detector.takeResult().events.size();
    }
    const double samples = static_cast<double>(state.iterations()) * RowsBlock;
    state.counters["samples/s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
    state.counters["x_data_rate"]
        = benchmark::Counter(samples / Rate40MHz, benchmark::Counter::kIsRate);
    state.counters["events/block"] = static_cast<double>(events) / state.iterations();
    state.counters["threshold"] = detector.threshold();
}

void plainPassAt40MHz(benchmark::State& state)
{
    const std::vector<int16_t> rows = interleavedRows();
    for (auto _ : state) {
        double sum = 0.0;
        double squares = 0.0;
        for (size_t k = 0; k < RowsBlock; ++k) {
            const double v = rows[2 * k + 1] * 0.1;
            sum += v;
            squares += v * v;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(squares);
    }
    const double samples = static_cast<double>(state.iterations()) * RowsBlock;
    state.counters["samples/s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
    state.counters["x_data_rate"]
        = benchmark::Counter(samples / Rate40MHz, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(rowsAt40MHz)
    ->Name("EventDetector/40MHz/rows")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(plainPassAt40MHz)
    ->Name("PlainPass/40MHz/rows")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(runChannels)
    ->Name("EventDetector/200kHz/channels")
    ->Arg(1)
    ->Arg(384)
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
