#include "analysis/PowerDensityTransform.h"

#include <mutex>

#include <fftw3.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace {

// FFTW's planner keeps global state: every plan of the process is made and
// destroyed under this one lock.
std::mutex& plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::atomic<int> plansAlive{0};

// Asks for the cache lines of n values.
void prefetch(const double* values, std::size_t n)
{
    constexpr std::size_t LineValues = 64 / sizeof(double);
    for (std::size_t i = 0; i < n; i += LineValues) {
        __builtin_prefetch(values + i);
    }
}

// Squared magnitudes of bins complex values x (pairs of doubles) into acc:
// stored when first, else added. Two bins at a time where the processor has
// vector instructions, each value computed as re x re + im x im as in the
// plain loop.
void addPower(const double* x, double* acc, int bins, bool first)
{
    int k = 0;
#if defined(__SSE2__)
    for (; k + 2 <= bins; k += 2) {
        const __m128d a = _mm_loadu_pd(x + 2 * k);
        const __m128d b = _mm_loadu_pd(x + 2 * k + 2);
        const __m128d a2 = _mm_mul_pd(a, a);
        const __m128d b2 = _mm_mul_pd(b, b);
        const __m128d p = _mm_add_pd(_mm_unpacklo_pd(a2, b2), _mm_unpackhi_pd(a2, b2));
        _mm_storeu_pd(acc + k, first ? p : _mm_add_pd(_mm_loadu_pd(acc + k), p));
    }
#endif
    for (; k < bins; ++k) {
        const double p = x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1];
        acc[k] = first ? p : acc[k] + p;
    }
}

} // namespace

TransformGeometry TransformGeometry::of(double rate, double windowS, int maxPoints)
{
    TransformGeometry g;
    const double samples = std::floor(rate * windowS + 0.5);
    // A rate or window that is not a positive number gives no sample; a
    // window beyond any device's memory is capped.
    g.n = samples >= 1.0 ? static_cast<int64_t>(std::min(samples, 1e15)) : 0;
    const int64_t m = std::max(maxPoints, 1);
    g.h = g.n > 0 ? (g.n - 1) / m + 1 : 1;
    g.l = g.n / g.h;
    g.bins = g.l / 2;
    return g;
}

PowerDensityTransform::PowerDensityTransform(int channels, int maxPoints)
    : channels_(std::max(channels, 0))
    , maxPoints_(std::max(maxPoints, 2))
    , arrays_(std::make_shared<Arrays>())
{
    const std::size_t points = static_cast<std::size_t>(maxPoints_);
    arrays_->frequencies.assign(points / 2, 0.0);
    // Each channel's spectrum, segment and sums start as zeros whose pages
    // come in as the consumer's thread writes them, not where the transform
    // is made: several MiB on a large board (see ZeroedBlock).
    for (int c = 0; c < channels_; ++c) {
        arrays_->storage.emplace_back(points * sizeof(double));
        arrays_->spectra.push_back(static_cast<double*>(arrays_->storage.back().data()));
        channelBlocks_.emplace_back(points * sizeof(double));
        inputs_.push_back(static_cast<double*>(channelBlocks_.back().data()));
        channelBlocks_.emplace_back(points * sizeof(double));
        accumulators_.push_back(static_cast<double*>(channelBlocks_.back().data()));
    }
    hot_ = fftw_alloc_real(points);
    std::fill(hot_, hot_ + points, 0.0);
    fftw_complex* out = fftw_alloc_complex(points);
    std::fill(&out[0][0], &out[0][0] + 2 * points, 0.0);
    output_ = &out[0][0];
}

PowerDensityTransform::~PowerDensityTransform()
{
    destroyPlans();
    fftw_free(hot_);
    fftw_free(output_);
}

int PowerDensityTransform::livePlans()
{
    return plansAlive.load();
}

void PowerDensityTransform::destroyPlans()
{
    std::lock_guard<std::mutex> planner(plannerMutex());
    if (plan_ != nullptr) {
        fftw_destroy_plan(plan_);
        plan_ = nullptr;
        --plansAlive;
    }
}

bool PowerDensityTransform::configureTransform(double rate, double windowS, std::mutex* lock)
{
    const TransformGeometry next = TransformGeometry::of(rate, windowS, maxPoints_);
    geometry_ = next;
    if (next.bins <= 0) {
        // Fewer than two samples per window: nothing is computed until the
        // next configuration; what the plots show stays.
        bins_ = 0;
        return false;
    }
    rate_ = rate;
    bins_ = static_cast<int>(next.bins);
    segmentIndex_ = 0;
    sampleCount_ = 0;
    {
        std::unique_lock<std::mutex> locker;
        if (lock != nullptr) {
            locker = std::unique_lock<std::mutex>(*lock);
        }
        for (int k = 0; k < bins_; ++k) {
            arrays_->frequencies[static_cast<std::size_t>(k)]
                = static_cast<double>(k + 1) * rate / static_cast<double>(next.l);
        }
    }
    destroyPlans();
    {
        std::lock_guard<std::mutex> planner(plannerMutex());
        if (channels_ > 0) {
            plan_ = fftw_plan_dft_r2c_1d(static_cast<int>(next.l), hot_,
                reinterpret_cast<fftw_complex*>(output_), FFTW_ESTIMATE);
            ++plansAlive;
        }
    }
    scale_ = 2.0 / ((static_cast<double>(next.l) * static_cast<double>(next.h) - 1.0) * rate);
    return true;
}

void PowerDensityTransform::spreadRows(const double* rows, std::size_t stride, std::size_t rowsNum,
    int used, const std::vector<bool>& enabled, int at)
{
    int c = 0;
#if defined(__SSE2__)
    // Two channels of two rows at a time where both channels are on: the
    // two rows' pairs of values are swapped into each channel's pair of
    // samples (a 2 x 2 transposition), two loads and two stores for four
    // values. The stores stream to memory: they write whole lines without
    // fetching them first, as nothing reads a segment before it is complete,
    // long after its first rows left the caches. Only lines these rows fill
    // whole are streamed: a line streamed in part is written to memory in
    // pieces, many times slower, and rows come in reads of any length. The
    // samples before the first whole line and after the last one take
    // ordinary stores, and so does a pair of inputs whose lines do not start
    // at the same place in both (never with the inputs' own blocks).
    constexpr std::size_t lineValues = 64 / sizeof(double);
    const auto lineOffset = [](const double* at) {
        return (reinterpret_cast<std::uintptr_t>(at) / sizeof(double)) % lineValues;
    };
    for (; c + 2 <= used; c += 2) {
        double* in0 = inputs_[static_cast<std::size_t>(c)] + at;
        double* in1 = inputs_[static_cast<std::size_t>(c + 1)] + at;
        const std::size_t head = (lineValues - lineOffset(in0)) % lineValues;
        if (!enabled[static_cast<std::size_t>(c)] || !enabled[static_cast<std::size_t>(c + 1)]
            || lineOffset(in0) != lineOffset(in1) || head + lineValues > rowsNum) {
            spreadChannel(rows, stride, rowsNum, c, enabled, at);
            spreadChannel(rows, stride, rowsNum, c + 1, enabled, at);
            continue;
        }
        const std::size_t bodyEnd = head + (rowsNum - head) / lineValues * lineValues;
        const double* value = rows + static_cast<std::size_t>(c);
        std::size_t r = 0;
        for (; r < head; ++r, value += stride) {
            in0[r] = value[0];
            in1[r] = value[1];
        }
        for (; r < bodyEnd; r += 2, value += 2 * stride) {
            const __m128d a = _mm_loadu_pd(value);
            const __m128d b = _mm_loadu_pd(value + stride);
            _mm_stream_pd(in0 + r, _mm_unpacklo_pd(a, b));
            _mm_stream_pd(in1 + r, _mm_unpackhi_pd(a, b));
        }
        for (; r < rowsNum; ++r, value += stride) {
            in0[r] = value[0];
            in1[r] = value[1];
        }
    }
#endif
    for (; c < used; ++c) {
        spreadChannel(rows, stride, rowsNum, c, enabled, at);
    }
}

void PowerDensityTransform::spreadChannel(const double* rows, std::size_t stride,
    std::size_t rowsNum, int c, const std::vector<bool>& enabled, int at)
{
    if (!enabled[static_cast<std::size_t>(c)]) {
        return;
    }
    double* in = inputs_[static_cast<std::size_t>(c)] + at;
    const double* value = rows + static_cast<std::size_t>(c);
    for (std::size_t r = 0; r < rowsNum; ++r, value += stride) {
        in[r] = *value;
    }
}

int PowerDensityTransform::addRows(const double* rows, std::size_t rowsNum, int channelsNum,
    int firstColumn, const std::vector<bool>& enabled, std::mutex* lock)
{
    if (bins_ <= 0 || channelsNum <= 0) {
        return 0;
    }
    const std::size_t stride = static_cast<std::size_t>(channelsNum);
    const int used
        = std::min({channels_, static_cast<int>(enabled.size()), channelsNum - firstColumn});
    const int length = static_cast<int>(geometry_.l);
    int finished = 0;
    std::size_t row = 0;
    while (row < rowsNum) {
        // Up to the end of the segment, in blocks of rows small enough to
        // stay in the cache, spread into the inputs: the rows are read in
        // order and each input is written along its array.
        const std::size_t take
            = std::min(rowsNum - row, static_cast<std::size_t>(length - sampleCount_));
        // The blocks end where the segment's position is a multiple of the
        // block, so that the lines of the inputs are filled whole within
        // one block whatever length each read has.
        constexpr std::size_t blockRows = 32;
        for (std::size_t block = 0; block < take;) {
            const std::size_t at = static_cast<std::size_t>(sampleCount_) + block;
            const std::size_t n = std::min(take - block, blockRows - at % blockRows);
            spreadRows(rows + (row + block) * stride + static_cast<std::size_t>(firstColumn),
                stride, n, used, enabled, static_cast<int>(at));
            block += n;
        }
        row += take;
        sampleCount_ += static_cast<int>(take);
        if (sampleCount_ < length) {
            break;
        }
#if defined(__SSE2__)
        // The streamed samples are all in memory before the segment is read.
        _mm_sfence();
#endif
        for (int c = 0; c < used; ++c) {
            if (!enabled[static_cast<std::size_t>(c)]) {
                continue;
            }
            // The channel's segment is copied into the one input the plan
            // was made on, which stays in the cache: a sequential copy the
            // processor fetches ahead, where the transform itself would
            // fetch the segment from memory in its own order. The next
            // channel's sums are fetched meanwhile.
            std::memcpy(hot_, inputs_[static_cast<std::size_t>(c)],
                static_cast<std::size_t>(length) * sizeof(double));
            if (c + 1 < used) {
                prefetch(accumulators_[static_cast<std::size_t>(c + 1)],
                    static_cast<std::size_t>(bins_));
            }
            fftw_execute(plan_);
            addPower(
                output_ + 2, accumulators_[static_cast<std::size_t>(c)], bins_, segmentIndex_ == 0);
        }
        ++segmentIndex_;
        sampleCount_ = 0;
        if (segmentIndex_ >= geometry_.h) {
            std::unique_lock<std::mutex> locker;
            if (lock != nullptr) {
                locker = std::unique_lock<std::mutex>(*lock);
            }
            for (int c = 0; c < used; ++c) {
                if (!enabled[static_cast<std::size_t>(c)]) {
                    continue;
                }
                const double* acc = accumulators_[static_cast<std::size_t>(c)];
                double* spectrum = arrays_->spectra[static_cast<std::size_t>(c)];
                for (int k = 0; k < bins_; ++k) {
                    spectrum[k] = acc[k] * scale_;
                }
            }
            segmentIndex_ = 0;
            ++finished;
        }
    }
    return finished;
}
