// The sample conversion of a 384 + 384 channel FPGA-board device, timed on
// the real functions:
// - BM_DeviceConversion: getNextMessage converting queued data entries
//   (one row of every channel each, as the parser queues them) into the
//   application's buffer: offsets, with the argument 1 the data filter,
//   rounding and saturation. The entries are queued with the timer
//   stopped.
// - BM_ProducerConversion: convertVoltageValues and convertCurrentValues of
//   every row, as the producer turns the rows into physical values.
// - BM_FilterRow: the data filter's row loop alone (filterRow over
//   every row, the voltages and the currents), without the queue.
// - BM_FilterRows: the same filter over blocks of rows per call
//   (filterRows, 16 rows of every channel), as getNextMessage runs it.
// - BM_FilterStateOnly: a loop that only moves the filter's history as the
//   device keeps it (the data filter's histories, one pair of doubles each per channel:
//   16 bytes read and 16 written per 2-byte sample) and stores the input
//   as the output, no arithmetic: what the history layout alone costs, the
//   bound of any filter over that layout.
// - BM_MemcpyOfTheSameSamples: the yardstick, the same 16-bit samples
//   copied once, in the same run.
// Reported in bytes of 16-bit samples per second.

#include "devicelib/core/MsgTypeId.h"
#include "devicelib/core/SampleConversion.h"
#include "devicelib/fpga/TestModel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif
#include <random>
#include <vector>

namespace {

using tavu_test::TestModel;
using tavu_test::TestModelConfig;

constexpr uint32_t VoltageChannels = 384;
constexpr uint32_t CurrentChannels = 384;
constexpr uint32_t Channels = VoltageChannels + CurrentChannels;
constexpr uint32_t Rows = 1365;

TestModelConfig wideModel()
{
    TestModelConfig c;
    c.voltageChannels = VoltageChannels;
    c.currentChannels = CurrentChannels;
    c.boards = 24;
    return c;
}

std::vector<int16_t> noisyRows()
{
    std::mt19937 generator(42);
    std::uniform_int_distribution<int> noise(-2000, 2000);
    std::vector<int16_t> rows(static_cast<std::size_t>(Rows) * Channels);
    for (int16_t& s : rows) {
        s = static_cast<int16_t>(noise(generator));
    }
    return rows;
}

struct ConversionDevice {
    ConversionDevice()
        : model(wideModel())
        , rows(noisyRows())
    {
        model.allocateBuffers();
        model.createChannelData();
        model.setParsingStatus(1);
        MessageDispatcher::allocateRxDataBuffer(data);
        std::memset(data, 0, 0x200000);
        // A 1 kHz low-pass when filtering.
        model.dataFilter.setVoltageFlag(true);
        model.dataFilter.setCurrentFlag(true);
        model.dataFilter.setCutoffFrequency(Measurement_t(1.0, PrefixKilo, "Hz"));
    }
    ~ConversionDevice() { MessageDispatcher::deallocateRxDataBuffer(data); }

    void queueRows()
    {
        std::vector<int16_t> row(Channels);
        for (uint32_t r = 0; r < Rows; ++r) {
            std::memcpy(row.data(), rows.data() + static_cast<std::size_t>(r) * Channels,
                Channels * sizeof(int16_t));
            model.publishEntry(MsgTypeIdAcquisitionData, row);
        }
    }

    uint64_t drain()
    {
        uint64_t values = 0;
        RxOutput_t out;
        while (model.pendingMessages() > 0) {
            model.getNextMessage(out, data);
            values += out.dataLen;
        }
        return values;
    }

    TestModel model;
    std::vector<int16_t> rows;
    int16_t* data = nullptr;
};

ConversionDevice& device()
{
    static ConversionDevice d;
    return d;
}

void BM_DeviceConversion(benchmark::State& state)
{
    ConversionDevice& d = device();
    d.model.dataFilter.setActiveFlag(state.range(0) != 0);
    d.model.computeFilterCoefficients();
    uint64_t values = 0;
    for (auto _ : state) {
        state.PauseTiming();
        d.queueRows();
        state.ResumeTiming();
        values += d.drain();
    }
    state.SetBytesProcessed(static_cast<int64_t>(values * sizeof(int16_t)));
    d.model.dataFilter.setActiveFlag(false);
    d.model.computeFilterCoefficients();
}
BENCHMARK(BM_DeviceConversion)->ArgName("filtered")->Arg(0)->Arg(1);

void BM_ProducerConversion(benchmark::State& state)
{
    ConversionDevice& d = device();
    std::vector<double> out(d.rows.size());
    for (auto _ : state) {
        for (uint32_t r = 0; r < Rows; ++r) {
            const std::size_t base = static_cast<std::size_t>(r) * Channels;
            d.model.convertVoltageValues(d.rows.data() + base, out.data() + base, VoltageChannels);
            d.model.convertCurrentValues(d.rows.data() + base + VoltageChannels,
                out.data() + base + VoltageChannels, CurrentChannels);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations()) * d.rows.size() * sizeof(int16_t));
}
BENCHMARK(BM_ProducerConversion);

// The filter's histories as the device holds them, for every channel.
struct FilterState {
    FilterState()
        : x(Channels, {0.0, 0.0})
        , y(Channels, {0.0, 0.0})
        , out(static_cast<std::size_t>(Rows) * Channels)
    { }
    std::vector<std::array<double, 2>> x;
    std::vector<std::array<double, 2>> y;
    std::vector<int16_t> out;
};

void BM_FilterRow(benchmark::State& state)
{
    ConversionDevice& d = device();
    FilterState f;
    // A first-order low-pass.
    const double num[2] = {0.1367287359973195, 0.1367287359973195};
    const double den[2] = {1.0, -0.7265425280053609};
    unsigned position = 0;
    for (auto _ : state) {
        for (uint32_t r = 0; r < Rows; ++r) {
            const std::size_t base = static_cast<std::size_t>(r) * Channels;
            filterRow(d.rows.data() + base, Channels, num, den, f.x.data(), f.y.data(), position,
                f.out.data() + base);
            position = 1 - position;
        }
        benchmark::DoNotOptimize(f.out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations()) * d.rows.size() * sizeof(int16_t));
}
BENCHMARK(BM_FilterRow);

void BM_FilterRows(benchmark::State& state)
{
    ConversionDevice& d = device();
    FilterState f;
    const double num[2] = {0.1367287359973195, 0.1367287359973195};
    const double den[2] = {1.0, -0.7265425280053609};
    constexpr uint32_t block = 16;
    unsigned position = 0;
    for (auto _ : state) {
        for (uint32_t r = 0; r < Rows; r += block) {
            const uint32_t rows = std::min(block, Rows - r);
            const std::size_t base = static_cast<std::size_t>(r) * Channels;
            filterRows(d.rows.data() + base, Channels, rows, Channels, num, den, f.x.data(),
                f.y.data(), position, f.out.data() + base, Channels);
            position = (position + rows) % 2;
        }
        benchmark::DoNotOptimize(f.out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations()) * d.rows.size() * sizeof(int16_t));
}
BENCHMARK(BM_FilterRows);

// Moves the history of one row as the filter step does (the previous pair
// read, the new pair written), the input going out unchanged. The compiler
// does not turn the plain loop into vector code (the pairs interleave), so
// on AVX2 processors it takes four channels at a time with the loads,
// unpacks and stores of the filter's own AVX2 loop, its arithmetic left
// out but one addition: the speed of the bytes that layout moves.
template <unsigned Position>
void touchFilterStatePlain(const int16_t* in, std::size_t n, std::array<double, 2>* x,
    std::array<double, 2>* y, int16_t* out)
{
    constexpr unsigned previous = 1 - Position;
    for (std::size_t k = 0; k < n; ++k) {
        const double v = in[k];
        const double p = x[k][previous];
        const double q = y[k][previous];
        x[k][Position] = v;
        y[k][Position] = p + q;
        out[k] = in[k];
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
template <unsigned Position>
__attribute__((target("avx2"))) void touchFilterStateAvx2(const int16_t* in, std::size_t n,
    std::array<double, 2>* x, std::array<double, 2>* y, int16_t* out)
{
    constexpr int crossed = 0xD8;
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        double* xPairs = x[k].data();
        double* yPairs = y[k].data();
        const __m256d xa = _mm256_loadu_pd(xPairs);
        const __m256d xb = _mm256_loadu_pd(xPairs + 4);
        const __m256d ya = _mm256_loadu_pd(yPairs);
        const __m256d yb = _mm256_loadu_pd(yPairs + 4);
        const __m256d p = Position == 0 ? _mm256_unpackhi_pd(xa, xb) : _mm256_unpacklo_pd(xa, xb);
        const __m256d q = Position == 0 ? _mm256_unpackhi_pd(ya, yb) : _mm256_unpacklo_pd(ya, yb);
        const __m128i x16 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + k));
        const __m256d v
            = _mm256_permute4x64_pd(_mm256_cvtepi32_pd(_mm_cvtepi16_epi32(x16)), crossed);
        const __m256d sum = _mm256_add_pd(p, q);
        if (Position == 0) {
            _mm256_storeu_pd(xPairs, _mm256_unpacklo_pd(v, p));
            _mm256_storeu_pd(xPairs + 4, _mm256_unpackhi_pd(v, p));
            _mm256_storeu_pd(yPairs, _mm256_unpacklo_pd(sum, q));
            _mm256_storeu_pd(yPairs + 4, _mm256_unpackhi_pd(sum, q));
        } else {
            _mm256_storeu_pd(xPairs, _mm256_unpacklo_pd(p, v));
            _mm256_storeu_pd(xPairs + 4, _mm256_unpackhi_pd(p, v));
            _mm256_storeu_pd(yPairs, _mm256_unpacklo_pd(q, sum));
            _mm256_storeu_pd(yPairs + 4, _mm256_unpackhi_pd(q, sum));
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), x16);
    }
    touchFilterStatePlain<Position>(in + k, n - k, x + k, y + k, out + k);
}
#endif

template <unsigned Position>
void touchFilterState(const int16_t* in, std::size_t n, std::array<double, 2>* x,
    std::array<double, 2>* y, int16_t* out)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (__builtin_cpu_supports("avx2")) {
        touchFilterStateAvx2<Position>(in, n, x, y, out);
        return;
    }
#endif
    touchFilterStatePlain<Position>(in, n, x, y, out);
}

void BM_FilterStateOnly(benchmark::State& state)
{
    ConversionDevice& d = device();
    FilterState f;
    unsigned position = 0;
    for (auto _ : state) {
        for (uint32_t r = 0; r < Rows; ++r) {
            const std::size_t base = static_cast<std::size_t>(r) * Channels;
            if (position == 0) {
                touchFilterState<0>(
                    d.rows.data() + base, Channels, f.x.data(), f.y.data(), f.out.data() + base);
            } else {
                touchFilterState<1>(
                    d.rows.data() + base, Channels, f.x.data(), f.y.data(), f.out.data() + base);
            }
            position = 1 - position;
        }
        benchmark::DoNotOptimize(f.out.data());
        benchmark::DoNotOptimize(f.y.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations()) * d.rows.size() * sizeof(int16_t));
}
BENCHMARK(BM_FilterStateOnly);

void BM_MemcpyOfTheSameSamples(benchmark::State& state)
{
    ConversionDevice& d = device();
    std::vector<int16_t> copy(d.rows.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), d.rows.data(), d.rows.size() * sizeof(int16_t));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations()) * d.rows.size() * sizeof(int16_t));
}
BENCHMARK(BM_MemcpyOfTheSameSamples);

} // namespace
