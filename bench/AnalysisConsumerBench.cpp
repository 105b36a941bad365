// Throughput of the power-density and live-statistics consumers for a
// 384 + 384 channel amplifier at 200 kHz, the highest rate a 384-channel
// model offers (200,000 rows of 768 values per second).
//
// Step runs: the ring is filled once; each turn publishes half a ring of new
// rows and the consumer's own read and process steps take them on the
// benchmark thread (the read takes them from the ring in blocks of rows as in
// the program). Reported in rows per second and as a multiple of real time.
// Yardsticks, measured in the same run:
// - BM_PlainPass/<columns>: the same block-wise read of the same rows
//   (columns 384: the current values the power density uses; 768: the whole
//   rows the statistics use) followed by a plain pass over every value read
//   (sum and sum of squares);
// - BM_MemcpyBound/<columns>: memcpy of the same bytes of each row out of the
//   ring into a block that stays in the cache, the bound the ring's layout of
//   doubles sets on any reader;
// - BM_FftBound: FFTW's transforms alone, as many as the power density runs
//   for the same rows (one per current channel and segment), one plan per
//   channel on that channel's own array: each transform fetches its segment
//   from memory in its own order;
// - BM_FftCachedBound/<length>: the same number of transforms of the given
//   length, every one on the same input, which stays in the cache: what the
//   transforms cost without fetching 384 segments from memory, the most any
//   arrangement of the rows can reach. Length 2040 is the segment the power
//   density uses at 200 kHz with a window of 1 s; 2048, a power of two, is
//   there for comparison only;
// - BM_FftHotBound: the transforms as the power density runs them: each
//   channel's segment, in an array of its own as in BM_FftBound, is copied
//   into the one input the one plan was made on, which stays in the cache,
//   then transformed. Against BM_FftCachedBound it shows what fetching the
//   segments from memory costs in that arrangement; against
//   BM_SpectrumTransformOnly, what spreading the rows into the segments and
//   summing the squared magnitudes cost;
// - BM_SpectrumTransformOnly: the power-density transform (spreading into
//   segments, FFTs, sums of squared magnitudes) fed one block of current
//   values over and over, without the ring: the bound the transforms set.
//
// The I/V graph consumer (384 voltage and current pairs) in step runs
// (BM_IvGraphSteps: its read of the rows into the bins, its refresh once per
// turn) and paced.
//
// Paced runs: the consumer runs on its own thread with its own loop while
// the benchmark thread publishes rows at a multiple of the device rate (the
// argument, in tenths: 10 is 1x); the window lasts until a consumer a
// quarter too slow would have used up the ring three times (and at least
// 3 s, PacedWindow.h). Reported: x_real_time, the rows published as a
// multiple of the device rate; x_consumed, the rows the consumer took and
// worked through per second as the same multiple (the pace while it keeps
// up); rows_lost, the rows it lost because it fell a ring behind. Every
// thread runs on one core (the process pins itself; --core=N).

#include "BenchmarkMain.h"
#include "analysis/IvGraphConsumer.h"
#include "analysis/LiveStatisticsConsumer.h"
#include "analysis/PowerDensityConsumer.h"
#include "pipeline/DataHook.h"
#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"

#include "pipeline/FakeDevice.h"

#include "PacedWindow.h"

#include <QCoreApplication>

#include <fftw3.h>

#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr uint16_t VoltageChannels = 384;
constexpr uint16_t CurrentChannels = 384;
constexpr uint32_t Channels = VoltageChannels + CurrentChannels;
constexpr double DeviceRate = 200000.0;
// Rows per turn of the paced run (one producer message of the program).
constexpr uint64_t RowsPerMessage = 1365;
// The voltage range of the I/V graph: the ring's values lie well inside it.
const RangedMeasurement_t IvVoltageRange(-100.0, 100.0, 0.0625, PrefixMilli, "V");

// Codes of the rig's rows and their resolution: the values lie about a
// different level on every channel, with noise of one unit.
constexpr double Resolution = 1.0 / 64;

// A device that carries its range changes with the data, as both families
// of the program's devices do: the consumers' column reads then take the
// raw plane.
class MarkingDevice : public tavu_test::FakeDevice {
public:
    MarkingDevice()
        : FakeDevice(VoltageChannels, CurrentChannels)
    {
        rangeMarksCarried = true;
        voltageResolution = Resolution;
        currentResolution = Resolution;
    }
};

// One device, facade and ring for the whole program. The ring is written as
// the producer writes it: each row's codes in the raw plane, the codes times
// their resolution in the converted plane, and the resolutions' mark at the
// first row.
struct Rig {
    Rig()
        : facade(&device, std::string())
        , producer(&facade)
    {
        const uint64_t rows = DeviceDataBuffer::capacity();
        capacity = rows;
        // A plane like the ring's: on large pages where the system has them.
        constexpr std::size_t largePage = std::size_t(2) << 20;
        const std::size_t bytes
            = (rows * Channels * sizeof(double) + largePage - 1) / largePage * largePage;
        plane.reset(static_cast<double*>(std::aligned_alloc(largePage, bytes)));
        madvise(plane.get(), bytes, MADV_HUGEPAGE);
        DeviceDataBuffer::recordRangeMark({0, Resolution, Resolution});
        DeviceDataBuffer::beginWrite(rows);
        uint32_t state = 12345;
        std::vector<int16_t> codes(Channels);
        std::vector<double> row(Channels);
        for (uint64_t r = 0; r < rows; ++r) {
            for (uint32_t c = 0; c < Channels; ++c) {
                state = state * 1664525u + 1013904223u;
                codes[c] = static_cast<int16_t>(
                    (static_cast<int>(c % 50) - 25) * 64 + static_cast<int>(state >> 26));
                row[c] = codes[c] * Resolution;
            }
            DeviceDataBuffer::storeRawRows(r, codes.data(), 1);
            DeviceDataBuffer::storeDataRows(r, row.data(), 1);
            std::memcpy(plane.get() + r * Channels, row.data(), Channels * sizeof(double));
        }
        DeviceDataBuffer::publish(rows);
    }
    // Publishes n more rows; the ring keeps the values it holds.
    static void publish(uint64_t n)
    {
        const uint64_t end = DeviceDataBuffer::writeCount() + n;
        DeviceDataBuffer::beginWrite(end);
        DeviceDataBuffer::publish(end);
    }
    // The ring slot of row r (the ring's own copy, for the memcpy bound).
    const double* row(uint64_t slot) const { return plane.get() + slot * Channels; }
    MarkingDevice device;
    uint64_t capacity = 0;
    DeviceFacade facade;
    DeviceDataProducer producer;
    // The rows written into the ring, kept to copy from in the memcpy bound.
    struct Free {
        void operator()(double* p) const { std::free(p); }
    };
    std::unique_ptr<double[], Free> plane;
};

Rig& rig()
{
    static Rig r;
    return r;
}

// Opens the steps of the shared loop to the benchmark thread.
template <typename Consumer> class Steps : public Consumer {
public:
    Steps()
        : Consumer(&rig().facade, &rig().producer)
    {
        this->onSamplingRateChanged(Measurement_t(DeviceRate, PrefixNone, "Hz"));
        this->takeDataHook();
    }
    ~Steps() override { this->dataHook.reset(); }
    // A consumer whose arrays come with its first start (the I/V graph's
    // bins) is started and stopped once; its steps then run on the
    // benchmark's thread with a cursor of their own.
    void startOnce()
    {
        this->onStartConsuming();
        this->onStopConsuming();
        this->takeDataHook();
    }
    using Consumer::applyPendingStep;
    using Consumer::beginLoop;
    using Consumer::processStep;
    using Consumer::readStep;
    using Consumer::refreshStep;
};

// Rows per second and the multiple of real time over every iteration.
void reportRows(benchmark::State& state, uint64_t rows)
{
    state.counters["rows_per_s"]
        = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
    state.counters["x_real_time"]
        = benchmark::Counter(static_cast<double>(rows) / DeviceRate, benchmark::Counter::kIsRate);
}

template <typename Body> void runSteps(benchmark::State& state, Body body)
{
    rig();
    const uint64_t turn = DeviceDataBuffer::capacity() / 2;
    uint64_t rows = 0;
    for (auto _ : state) {
        Rig::publish(turn);
        const auto start = std::chrono::steady_clock::now();
        body();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        rows += turn;
    }
    reportRows(state, rows);
}

// The yardstick: the block-wise read of the same rows and one plain pass over
// every value read.
void BM_PlainPass(benchmark::State& state)
{
    const uint32_t columns = static_cast<uint32_t>(state.range(0));
    const uint32_t firstColumn = Channels - columns;
    auto hook = rig().producer.createDataHook();
    std::vector<double> sums(columns);
    std::vector<double> squares(columns);
    runSteps(state, [&] {
        hook->readDataColumns(0, firstColumn, columns, SpectrumConsumer::BlockRows,
            [&](const double* block, uint64_t n) {
                for (uint64_t r = 0; r < n; ++r) {
                    const double* row = block + r * columns;
                    for (uint32_t c = 0; c < columns; ++c) {
                        sums[c] += row[c];
                        squares[c] += row[c] * row[c];
                    }
                }
            });
        benchmark::DoNotOptimize(sums.data());
        benchmark::DoNotOptimize(squares.data());
    });
    state.counters["bytes_per_row"] = static_cast<double>(columns * sizeof(double));
}

// The read alone: the block-wise read of the same rows, nothing done with
// them.
void BM_ReadOnly(benchmark::State& state)
{
    const uint32_t columns = static_cast<uint32_t>(state.range(0));
    auto hook = rig().producer.createDataHook();
    runSteps(state, [&] {
        hook->readDataColumns(0, Channels - columns, columns, SpectrumConsumer::BlockRows,
            [&](const double* block, uint64_t) { benchmark::DoNotOptimize(block); });
    });
}

// The bound of the ring's layout: memcpy of the same bytes of each row, a
// block of rows at a time, into a block that stays in the cache.
void BM_MemcpyBound(benchmark::State& state)
{
    const uint32_t columns = static_cast<uint32_t>(state.range(0));
    const uint32_t firstColumn = Channels - columns;
    const uint64_t capacity = rig().capacity;
    // The ring's data plane, read through one row's copy into the block; the
    // rows are read where the consumers read them.
    constexpr uint64_t blockRows = SpectrumConsumer::BlockRows;
    std::vector<double> block(blockRows * columns);
    rig();
    uint64_t next = DeviceDataBuffer::writeCount();
    runSteps(state, [&] {
        const uint64_t end = DeviceDataBuffer::writeCount();
        for (; next < end; next += blockRows) {
            for (uint64_t r = 0; r < blockRows; ++r) {
                const double* row = rig().row((next + r) & (capacity - 1)) + firstColumn;
                std::memcpy(block.data() + r * columns, row, columns * sizeof(double));
            }
            benchmark::DoNotOptimize(block.data());
        }
    });
    state.counters["bytes_per_row"] = static_cast<double>(columns * sizeof(double));
}

// count arrays of the largest segment from FFTW's allocator, filled with
// noise, and their release.
std::vector<double*> noiseSegments(uint32_t count)
{
    std::vector<double*> segments;
    uint32_t noise = 99;
    for (uint32_t c = 0; c < count; ++c) {
        double* in = fftw_alloc_real(SpectrumConsumer::MaxPoints);
        for (int i = 0; i < SpectrumConsumer::MaxPoints; ++i) {
            noise = noise * 1664525u + 1013904223u;
            in[i] = (noise >> 8) * (1.0 / 16777216.0);
        }
        segments.push_back(in);
    }
    return segments;
}

void freeSegments(const std::vector<double*>& segments)
{
    for (double* in : segments) {
        fftw_free(in);
    }
}

// FFTW's transforms alone: per segment of L rows one real-to-complex
// transform of length L per current channel (estimate mode), each channel's
// segment in an array of its own with a plan of its own.
void BM_FftBound(benchmark::State& state)
{
    const TransformGeometry g = TransformGeometry::of(DeviceRate, 1.0, SpectrumConsumer::MaxPoints);
    const int length = static_cast<int>(g.l);
    std::vector<double*> inputs = noiseSegments(CurrentChannels);
    fftw_complex* out = fftw_alloc_complex(SpectrumConsumer::MaxPoints);
    std::vector<fftw_plan> plans;
    for (double* in : inputs) {
        plans.push_back(fftw_plan_dft_r2c_1d(length, in, out, FFTW_ESTIMATE));
    }
    uint64_t carried = 0;
    runSteps(state, [&] {
        carried += DeviceDataBuffer::capacity() / 2;
        for (; carried >= static_cast<uint64_t>(length); carried -= length) {
            for (fftw_plan plan : plans) {
                fftw_execute(plan);
            }
        }
    });
    state.counters["segment_length"] = length;
    for (fftw_plan plan : plans) {
        fftw_destroy_plan(plan);
    }
    freeSegments(inputs);
    fftw_free(out);
}

// The transforms alone as the power density runs them: per segment of L rows
// each current channel's segment, in an array of its own, copied into the one
// input of the one plan (estimate mode), then transformed.
void BM_FftHotBound(benchmark::State& state)
{
    const TransformGeometry g = TransformGeometry::of(DeviceRate, 1.0, SpectrumConsumer::MaxPoints);
    const int length = static_cast<int>(g.l);
    std::vector<double*> inputs = noiseSegments(CurrentChannels);
    double* hot = fftw_alloc_real(SpectrumConsumer::MaxPoints);
    fftw_complex* out = fftw_alloc_complex(SpectrumConsumer::MaxPoints);
    const fftw_plan plan = fftw_plan_dft_r2c_1d(length, hot, out, FFTW_ESTIMATE);
    uint64_t carried = 0;
    runSteps(state, [&] {
        carried += DeviceDataBuffer::capacity() / 2;
        for (; carried >= static_cast<uint64_t>(length); carried -= length) {
            for (const double* in : inputs) {
                std::memcpy(hot, in, static_cast<std::size_t>(length) * sizeof(double));
                fftw_execute(plan);
            }
        }
    });
    state.counters["segment_length"] = length;
    fftw_destroy_plan(plan);
    freeSegments(inputs);
    fftw_free(hot);
    fftw_free(out);
}

// The transforms alone on one cached input: as many transforms of the
// argument's length as the power density runs for the same rows with its
// segments of 2040, estimate mode, out of place.
void BM_FftCachedBound(benchmark::State& state)
{
    const TransformGeometry g = TransformGeometry::of(DeviceRate, 1.0, SpectrumConsumer::MaxPoints);
    const int length = static_cast<int>(state.range(0));
    const std::vector<double*> inputs = noiseSegments(1);
    double* in = inputs[0];
    fftw_complex* out = fftw_alloc_complex(SpectrumConsumer::MaxPoints);
    const fftw_plan plan = fftw_plan_dft_r2c_1d(length, in, out, FFTW_ESTIMATE);
    uint64_t carried = 0;
    runSteps(state, [&] {
        carried += DeviceDataBuffer::capacity() / 2;
        for (; carried >= static_cast<uint64_t>(g.l); carried -= g.l) {
            for (uint32_t c = 0; c < CurrentChannels; ++c) {
                fftw_execute(plan);
            }
        }
    });
    state.counters["transform_length"] = length;
    fftw_destroy_plan(plan);
    freeSegments(inputs);
    fftw_free(out);
}

// The transforms alone: one block of current values added over and over.
void BM_SpectrumTransformOnly(benchmark::State& state)
{
    PowerDensityTransform transform(CurrentChannels, SpectrumConsumer::MaxPoints);
    transform.configureTransform(DeviceRate, 1.0);
    const std::vector<bool> enabled(CurrentChannels, true);
    constexpr uint64_t blockRows = SpectrumConsumer::BlockRows;
    std::vector<double> block(blockRows * CurrentChannels);
    uint32_t noise = 777;
    for (double& v : block) {
        noise = noise * 1664525u + 1013904223u;
        v = (noise >> 8) * (1.0 / 16777216.0);
    }
    runSteps(state, [&] {
        for (uint64_t r = 0; r < DeviceDataBuffer::capacity() / 2; r += blockRows) {
            transform.addRows(block.data(), blockRows, CurrentChannels, 0, enabled);
        }
    });
}

void BM_StatisticsSteps(benchmark::State& state)
{
    Steps<LiveStatisticsConsumer> consumer;
    consumer.beginLoop();
    consumer.applyPendingStep();
    runSteps(state, [&] {
        const auto read = consumer.readStep();
        consumer.processStep(read.rows);
    });
}

void BM_SpectrumSteps(benchmark::State& state)
{
    Steps<SpectrumConsumer> consumer;
    consumer.onIntegrationWindowChanged(Measurement_t(1.0, PrefixNone, "s"));
    consumer.applyPendingStep();
    std::atomic<int> spectra{0};
    QObject::connect(&consumer, &PlotConsumer::plotDataUpdated, [&] { ++spectra; });
    runSteps(state, [&] {
        const auto read = consumer.readStep();
        consumer.processStep(read.rows);
    });
    state.counters["spectra"] = spectra.load();
}

void BM_IvGraphSteps(benchmark::State& state)
{
    Steps<IvGraphConsumer> consumer;
    consumer.setMaxPlotPoints(4096);
    consumer.onVoltageRangeChanged(IvVoltageRange);
    consumer.startOnce();
    consumer.beginLoop();
    consumer.applyPendingStep();
    runSteps(state, [&] {
        const auto read = consumer.readStep();
        consumer.processStep(read.rows);
        // The points are formed every 100 ms; a turn is 82 ms of rows.
        consumer.refreshStep();
    });
}

// The consumer on its own thread, rows published at the argument (tenths)
// times the device rate; the rows it took and the rows it lost are counted.
template <typename Consumer> void runPaced(benchmark::State& state, Consumer& consumer)
{
    std::atomic<uint64_t> lost{0};
    QObject::connect(
        &consumer, &DeviceDataConsumer::sigRowsLost, &consumer, [&](quint64 rows) { lost += rows; },
        Qt::DirectConnection);
    DeviceDataBuffer::setProducerStopped(false);
    consumer.onStartConsuming();
    const double pace = static_cast<double>(state.range(0)) / 10.0;
    const double rate = DeviceRate * pace;
    const auto interval = std::chrono::duration<double>(RowsPerMessage / rate);
    const double slack = static_cast<double>(DeviceDataBuffer::capacity());
    const double seconds = tavu_bench::pacedWindowSeconds(slack, rate);
    uint64_t published = 0;
    uint64_t consumed = 0;
    double elapsed = 0.0;
    double measured = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The rows the consumer took are counted from a settled state (half
        // a second in) to the end, where it lags by about as much as at the
        // start of the count.
        const auto settled = start + std::chrono::milliseconds(500);
        bool counting = false;
        uint64_t positionBefore = 0;
        uint64_t lostBefore = 0;
        std::chrono::steady_clock::time_point countFrom;
        auto next = start;
        const uint64_t total = static_cast<uint64_t>(rate * seconds);
        for (uint64_t rows = 0; rows < total; rows += RowsPerMessage) {
            std::this_thread::sleep_until(next);
            if (!counting && next >= settled) {
                counting = true;
                positionBefore = consumer.readPosition();
                lostBefore = lost.load();
                countFrom = std::chrono::steady_clock::now();
            }
            Rig::publish(RowsPerMessage);
            published += RowsPerMessage;
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval);
        }
        const auto end = std::chrono::steady_clock::now();
        consumed += consumer.readPosition() - positionBefore - (lost.load() - lostBefore);
        measured += std::chrono::duration<double>(end - countFrom).count();
        const double iteration = std::chrono::duration<double>(end - start).count();
        elapsed += iteration;
        state.SetIterationTime(iteration);
    }
    reportRows(state, published);
    consumer.onStopConsuming();
    DeviceDataBuffer::setProducerStopped(true);
    state.counters["x_consumed"]
        = measured > 0.0 ? static_cast<double>(consumed) / DeviceRate / measured : 0.0;
    state.counters["rows_lost"] = static_cast<double>(lost.load());
    state.counters["rows_published"] = static_cast<double>(published);
    state.counters["slack_turns"] = tavu_bench::slackTurns(slack, rate, elapsed);
}

void BM_SpectrumPaced(benchmark::State& state)
{
    SpectrumConsumer consumer(&rig().facade, &rig().producer);
    consumer.onSamplingRateChanged(Measurement_t(DeviceRate, PrefixNone, "Hz"));
    consumer.onIntegrationWindowChanged(Measurement_t(1.0, PrefixNone, "s"));
    runPaced(state, consumer);
}

void BM_IvGraphPaced(benchmark::State& state)
{
    IvGraphConsumer consumer(&rig().facade, &rig().producer);
    consumer.setMaxPlotPoints(4096);
    consumer.onSamplingRateChanged(Measurement_t(DeviceRate, PrefixNone, "Hz"));
    consumer.onVoltageRangeChanged(IvVoltageRange);
    runPaced(state, consumer);
}

void BM_StatisticsPaced(benchmark::State& state)
{
    LiveStatisticsConsumer consumer(&rig().facade, &rig().producer);
    consumer.onSamplingRateChanged(Measurement_t(DeviceRate, PrefixNone, "Hz"));
    std::atomic<int> results{0};
    QObject::connect(
        &consumer, &LiveStatisticsConsumer::sigResult, &consumer,
        [&](StatisticsResultWrapper) { ++results; }, Qt::DirectConnection);
    runPaced(state, consumer);
    state.counters["results"] = results.load();
}

} // namespace

BENCHMARK(BM_MemcpyBound)
    ->Arg(384)
    ->Arg(768)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOnly)
    ->Arg(384)
    ->Arg(768)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPass)
    ->Arg(384)
    ->Arg(768)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FftBound)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FftHotBound)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FftCachedBound)
    ->Arg(2040)
    ->Arg(2048)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpectrumTransformOnly)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatisticsSteps)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpectrumSteps)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IvGraphSteps)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
// Paced at multiples of the device rate in tenths: 1x, 1.5x, 3x.
BENCHMARK(BM_StatisticsPaced)
    ->Arg(10)
    ->Arg(30)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpectrumPaced)
    ->Arg(10)
    ->Arg(15)
    ->Arg(30)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IvGraphPaced)
    ->Arg(10)
    ->Arg(30)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Every thread shares one core.
    return runPinnedBenchmarksInApplication<QCoreApplication>(argc, argv);
}
