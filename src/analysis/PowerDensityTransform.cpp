#include "analysis/PowerDensityTransform.h"

#include "devicelib/core/SampleConversion.h"

#include "devicelib/core/RelaxedAccess.h"

#include <mutex>

#include <fftw3.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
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

#if defined(__x86_64__)
#define TAVU_AVX2_PATHS 1
// The same loops four values wide where the processor has AVX2, the same
// operations on each value (no fused multiply-add), so the same results.
__attribute__((target("avx2"))) int addPowerAvx2(const double* x, double* acc, int bins, bool first)
{
    int k = 0;
    for (; k + 4 <= bins; k += 4) {
        const __m256d a = _mm256_loadu_pd(x + 2 * k);
        const __m256d b = _mm256_loadu_pd(x + 2 * k + 4);
        // re x re + im x im of bins k, k + 2, k + 1, k + 3, put in order.
        const __m256d h = _mm256_hadd_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(b, b));
        const __m256d p = _mm256_permute4x64_pd(h, 0xD8);
        _mm256_storeu_pd(acc + k, first ? p : _mm256_add_pd(_mm256_loadu_pd(acc + k), p));
    }
    return k;
}

__attribute__((target("avx2"))) std::size_t decodeAvx2(
    const int16_t* codes, double resolution, double* out, std::size_t n)
{
    std::size_t i = 0;
    const __m256d s = _mm256_set1_pd(resolution);
    for (; i + 8 <= n; i += 8) {
        const __m256i w
            = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + i)));
        _mm256_storeu_pd(out + i, _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(w)), s));
        _mm256_storeu_pd(
            out + i + 4, _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(w, 1)), s));
    }
    return i;
}

// The switch of the program's other row loops: the processor has AVX2 and
// the tests have not turned the wide loops off to check the plain ones.
bool hasAvx2()
{
    return wideRowLoopsInUse();
}
#endif

// Squared magnitudes of bins complex values x (pairs of doubles) into acc:
// stored when first, else added. Two bins at a time where the processor has
// vector instructions, each value computed as re x re + im x im as in the
// plain loop.
void addPower(const double* x, double* acc, int bins, bool first)
{
    int k = 0;
#if defined(TAVU_AVX2_PATHS)
    if (hasAvx2()) {
        k = addPowerAvx2(x, acc, bins, first);
    }
#endif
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

// n codes times resolution into out: each value the product the sample
// ring's converted plane holds for its code.
void decode(const int16_t* codes, double resolution, double* out, std::size_t n)
{
    std::size_t i = 0;
#if defined(TAVU_AVX2_PATHS)
    if (hasAvx2()) {
        i = decodeAvx2(codes, resolution, out, n);
    }
#endif
#if defined(__SSE2__)
    const __m128d s = _mm_set1_pd(resolution);
    for (; i + 8 <= n; i += 8) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + i));
        const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16);
        const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(w, w), 16);
        _mm_storeu_pd(out + i, _mm_mul_pd(_mm_cvtepi32_pd(lo), s));
        _mm_storeu_pd(out + i + 2, _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(lo, 0xEE)), s));
        _mm_storeu_pd(out + i + 4, _mm_mul_pd(_mm_cvtepi32_pd(hi), s));
        _mm_storeu_pd(out + i + 6, _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(hi, 0xEE)), s));
    }
#endif
    for (; i < n; ++i) {
        out[i] = codes[i] * resolution;
    }
}

#if defined(__SSE2__)
// The eight rows a0..a7 of eight 16-bit codes each, turned so that d[k]
// holds the eight codes of column k, one from each row in order: pairs of
// rows, then quads, then all eight.
inline void transposeEightRows(__m128i a0, __m128i a1, __m128i a2, __m128i a3, __m128i a4,
    __m128i a5, __m128i a6, __m128i a7, __m128i d[8])
{
    const __m128i b0 = _mm_unpacklo_epi16(a0, a1);
    const __m128i b1 = _mm_unpackhi_epi16(a0, a1);
    const __m128i b2 = _mm_unpacklo_epi16(a2, a3);
    const __m128i b3 = _mm_unpackhi_epi16(a2, a3);
    const __m128i b4 = _mm_unpacklo_epi16(a4, a5);
    const __m128i b5 = _mm_unpackhi_epi16(a4, a5);
    const __m128i b6 = _mm_unpacklo_epi16(a6, a7);
    const __m128i b7 = _mm_unpackhi_epi16(a6, a7);
    const __m128i c0 = _mm_unpacklo_epi32(b0, b2);
    const __m128i c1 = _mm_unpackhi_epi32(b0, b2);
    const __m128i c2 = _mm_unpacklo_epi32(b1, b3);
    const __m128i c3 = _mm_unpackhi_epi32(b1, b3);
    const __m128i c4 = _mm_unpacklo_epi32(b4, b6);
    const __m128i c5 = _mm_unpackhi_epi32(b4, b6);
    const __m128i c6 = _mm_unpacklo_epi32(b5, b7);
    const __m128i c7 = _mm_unpackhi_epi32(b5, b7);
    d[0] = _mm_unpacklo_epi64(c0, c4);
    d[1] = _mm_unpackhi_epi64(c0, c4);
    d[2] = _mm_unpacklo_epi64(c1, c5);
    d[3] = _mm_unpackhi_epi64(c1, c5);
    d[4] = _mm_unpacklo_epi64(c2, c6);
    d[5] = _mm_unpackhi_epi64(c2, c6);
    d[6] = _mm_unpacklo_epi64(c3, c7);
    d[7] = _mm_unpackhi_epi64(c3, c7);
}
#endif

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
    const std::size_t codeStride = points + StageRows + 64 / sizeof(int16_t);
    codeBlock_ = ZeroedBlock(static_cast<std::size_t>(channels_) * codeStride * sizeof(int16_t));
    for (int c = 0; c < channels_; ++c) {
        codeInputs_.push_back(
            static_cast<int16_t*>(codeBlock_.data()) + static_cast<std::size_t>(c) * codeStride);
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

bool PowerDensityTransform::makePlan()
{
    if (plan_ != nullptr) {
        return true;
    }
    std::lock_guard<std::mutex> planner(plannerMutex());
    plan_ = fftw_plan_dft_r2c_1d(static_cast<int>(geometry_.l), hot_,
        reinterpret_cast<fftw_complex*>(output_), FFTW_ESTIMATE);
    if (plan_ == nullptr) {
        return false;
    }
    ++plansAlive;
    return true;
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
    staged_ = false;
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

void PowerDensityTransform::spreadCodes(const int16_t* rows, std::size_t stride,
    std::size_t rowsNum, int used, const std::vector<bool>& enabled, int at)
{
    int c = 0;
#if defined(__SSE2__)
    // Eight channels of eight rows at a time where all eight are on: an
    // 8 x 8 transposition of 16-bit codes in registers, eight loads and
    // eight stores for 64 codes.
    for (; c + 8 <= used; c += 8) {
        bool all = true;
        for (int k = 0; k < 8; ++k) {
            all = all && enabled[static_cast<std::size_t>(c + k)];
        }
        std::size_t r = 0;
        if (all) {
            int16_t* out[8];
            for (int k = 0; k < 8; ++k) {
                out[k] = codeInputs_[static_cast<std::size_t>(c + k)] + at;
            }
            const int16_t* in = rows + static_cast<std::size_t>(c);
            for (; r + 8 <= rowsNum; r += 8) {
                const int16_t* p = in + r * stride;
                const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + stride));
                const __m128i a2
                    = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * stride));
                const __m128i a3
                    = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * stride));
                const __m128i a4
                    = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * stride));
                const __m128i a5
                    = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 5 * stride));
                const __m128i a6
                    = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 6 * stride));
                const __m128i a7
                    = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 7 * stride));
                __m128i d[8];
                transposeEightRows(a0, a1, a2, a3, a4, a5, a6, a7, d);
                for (int k = 0; k < 8; ++k) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[k] + r), d[k]);
                }
            }
            for (; r < rowsNum; ++r) {
                const int16_t* p = in + r * stride;
                for (int k = 0; k < 8; ++k) {
                    out[k][r] = p[k];
                }
            }
            continue;
        }
        for (int k = 0; k < 8; ++k) {
            if (!enabled[static_cast<std::size_t>(c + k)]) {
                continue;
            }
            int16_t* out = codeInputs_[static_cast<std::size_t>(c + k)] + at;
            const int16_t* value = rows + static_cast<std::size_t>(c + k);
            for (r = 0; r < rowsNum; ++r, value += stride) {
                out[r] = *value;
            }
        }
    }
#endif
    for (; c < used; ++c) {
        if (!enabled[static_cast<std::size_t>(c)]) {
            continue;
        }
        int16_t* out = codeInputs_[static_cast<std::size_t>(c)] + at;
        const int16_t* value = rows + static_cast<std::size_t>(c);
        for (std::size_t r = 0; r < rowsNum; ++r, value += stride) {
            out[r] = *value;
        }
    }
}

void PowerDensityTransform::decodeSegment(int used, const std::vector<bool>& enabled)
{
    for (int c = 0; c < used; ++c) {
        if (enabled[static_cast<std::size_t>(c)]) {
            decode(codeInputs_[static_cast<std::size_t>(c)], codeResolution_,
                inputs_[static_cast<std::size_t>(c)], static_cast<std::size_t>(sampleCount_));
        }
    }
    coded_ = false;
}

void PowerDensityTransform::spreadValues(const double* rows, const int16_t* codes,
    double resolution, std::size_t stride, std::size_t rowsNum, int used,
    const std::vector<bool>& enabled, int at)
{
    // The blocks end where the segment's position is a multiple of the
    // block, so that the lines of the inputs are filled whole within one
    // block whatever length each read has.
    constexpr std::size_t blockRows = 32;
    for (std::size_t block = 0; block < rowsNum;) {
        const std::size_t to = static_cast<std::size_t>(at) + block;
        const std::size_t n = std::min(rowsNum - block, blockRows - to % blockRows);
        const double* values = nullptr;
        if (rows != nullptr) {
            values = rows + block * stride;
        } else {
            scaled_.resize(n * stride);
            decode(codes + block * stride, resolution, scaled_.data(), n * stride);
            values = scaled_.data();
        }
        spreadRows(values, stride, n, used, enabled, static_cast<int>(to));
        block += n;
    }
}

int PowerDensityTransform::addRows(const double* rows, std::size_t rowsNum, int channelsNum,
    int firstColumn, const std::vector<bool>& enabled, std::mutex* lock)
{
    return addBlock(rows, nullptr, 0.0, rowsNum, channelsNum, firstColumn, enabled, lock);
}

int PowerDensityTransform::addCodeRows(const int16_t* codes, double resolution, std::size_t rowsNum,
    int channelsNum, int firstColumn, const std::vector<bool>& enabled, std::mutex* lock)
{
    return addBlock(nullptr, codes, resolution, rowsNum, channelsNum, firstColumn, enabled, lock);
}

namespace {

// Eight codes from shared memory on an 8-byte boundary: two relaxed atomic
// loads of a word each.
#if defined(__SSE2__)
__m128i loadShared8(const int16_t* at)
{
    const auto* words = reinterpret_cast<const SharedWord*>(at);
    const uint64_t low = __atomic_load_n(words, __ATOMIC_RELAXED);
    const uint64_t high = __atomic_load_n(words + 1, __ATOMIC_RELAXED);
    return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
}
#endif

} // namespace

void PowerDensityTransform::spreadSharedCodes(const int16_t* rows, std::size_t stride,
    std::size_t rowsNum, int used, const std::vector<bool>& enabled, int at)
{
    std::size_t r = 0;
#if defined(__SSE2__)
    // Eight rows at a time, each taken apart across the channels in groups
    // of eight (an 8 x 8 transposition in registers where all eight are
    // on): the rows are read in the order they lie, from the memory they
    // lie in, and the lines of the rows sixteen further on are asked for
    // meanwhile, a few with each group of channels (the reader's hook asked
    // for the first sixteen rows of the block).
    const int groups = used / 8;
    constexpr int linesPerAsk = 64 / (8 * static_cast<int>(sizeof(int16_t)));
    for (; r + 8 <= rowsNum; r += 8) {
        const int16_t* in = rows + r * stride;
        const bool ask = r + 24 <= rowsNum;
        for (int g = 0; g < groups; ++g) {
            const int c = 8 * g;
            if (ask && g % linesPerAsk == 0) {
                for (int k = 0; k < 8; ++k) {
                    __builtin_prefetch(in + (16 + static_cast<std::size_t>(k)) * stride + c);
                }
            }
            bool all = true;
            for (int k = 0; k < 8; ++k) {
                all = all && enabled[static_cast<std::size_t>(c + k)];
            }
            const int16_t* p = in + c;
            if (!all) {
                for (int k = 0; k < 8; ++k) {
                    if (!enabled[static_cast<std::size_t>(c + k)]) {
                        continue;
                    }
                    int16_t* out = codeInputs_[static_cast<std::size_t>(c + k)] + at + r;
                    for (std::size_t j = 0; j < 8; ++j) {
                        out[j] = relaxedLoad(p + j * stride + static_cast<std::size_t>(k));
                    }
                }
                continue;
            }
            const __m128i a0 = loadShared8(p);
            const __m128i a1 = loadShared8(p + stride);
            const __m128i a2 = loadShared8(p + 2 * stride);
            const __m128i a3 = loadShared8(p + 3 * stride);
            const __m128i a4 = loadShared8(p + 4 * stride);
            const __m128i a5 = loadShared8(p + 5 * stride);
            const __m128i a6 = loadShared8(p + 6 * stride);
            const __m128i a7 = loadShared8(p + 7 * stride);
            __m128i d[8];
            transposeEightRows(a0, a1, a2, a3, a4, a5, a6, a7, d);
            for (int k = 0; k < 8; ++k) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(
                                     codeInputs_[static_cast<std::size_t>(c + k)] + at + r),
                    d[k]);
            }
        }
        for (int c = 8 * groups; c < used; ++c) {
            if (!enabled[static_cast<std::size_t>(c)]) {
                continue;
            }
            int16_t* out = codeInputs_[static_cast<std::size_t>(c)] + at + r;
            for (std::size_t j = 0; j < 8; ++j) {
                out[j] = relaxedLoad(in + j * stride + static_cast<std::size_t>(c));
            }
        }
    }
#endif
    for (; r < rowsNum; ++r) {
        const int16_t* in = rows + r * stride;
        for (int c = 0; c < used; ++c) {
            if (enabled[static_cast<std::size_t>(c)]) {
                codeInputs_[static_cast<std::size_t>(c)][static_cast<std::size_t>(at) + r]
                    = relaxedLoad(in + c);
            }
        }
    }
}

void PowerDensityTransform::stageSharedCodeRows(const int16_t* codes, std::size_t rowStride,
    double resolution, std::size_t rowsNum, int channelsNum, const std::vector<bool>& enabled)
{
    staged_ = true;
    stagedRows_ = rowsNum;
    stagedResolution_ = resolution;
    stagedColumns_ = std::max(channelsNum, 0);
    stagedEnabled_ = enabled;
    const std::size_t length = static_cast<std::size_t>(geometry_.l);
    const std::size_t taken = static_cast<std::size_t>(sampleCount_);
    const bool wordsAligned
        = reinterpret_cast<std::uintptr_t>(codes) % sizeof(SharedWord) == 0 && rowStride % 4 == 0;
    stagedDirect_ = bins_ > 0 && stagedColumns_ > 0 && wordsAligned
        && rowsNum <= static_cast<std::size_t>(StageRows) && taken + rowsNum < 2 * length
        && (taken == 0 || (coded_ && resolution == codeResolution_));
    if (stagedDirect_) {
        const int used = std::min({channels_, static_cast<int>(enabled.size()), stagedColumns_});
        spreadSharedCodes(codes, rowStride, rowsNum, used, enabled, sampleCount_);
        return;
    }
    // The rows as addCodeRows takes them, one after the other.
    const std::size_t width = static_cast<std::size_t>(stagedColumns_);
    stagedCopy_.resize(rowsNum * width);
    for (std::size_t r = 0; r < rowsNum; ++r) {
        relaxedLoadAll(stagedCopy_.data() + r * width, codes + r * rowStride, width);
    }
}

int PowerDensityTransform::takeStagedRows(std::mutex* lock)
{
    if (!staged_) {
        return 0;
    }
    staged_ = false;
    if (!stagedDirect_) {
        return addCodeRows(stagedCopy_.data(), stagedResolution_, stagedRows_, stagedColumns_, 0,
            stagedEnabled_, lock);
    }
    if (sampleCount_ == 0) {
        coded_ = true;
        codeResolution_ = stagedResolution_;
    }
    const int length = static_cast<int>(geometry_.l);
    const int total = sampleCount_ + static_cast<int>(stagedRows_);
    if (total < length) {
        sampleCount_ = total;
        return 0;
    }
    const int used = std::min({channels_, static_cast<int>(stagedEnabled_.size()), stagedColumns_});
    sampleCount_ = length;
    const int finished = finishSegment(used, stagedEnabled_, lock);
    // The rows past the end of the segment start the next one.
    const int over = total - length;
    if (over > 0) {
        for (int c = 0; c < used; ++c) {
            if (stagedEnabled_[static_cast<std::size_t>(c)]) {
                int16_t* in = codeInputs_[static_cast<std::size_t>(c)];
                std::memcpy(in, in + length, static_cast<std::size_t>(over) * sizeof(int16_t));
            }
        }
        sampleCount_ = over;
        coded_ = true;
        codeResolution_ = stagedResolution_;
    }
    return finished;
}

int PowerDensityTransform::finishSegment(
    int used, const std::vector<bool>& enabled, std::mutex* lock)
{
    const int length = static_cast<int>(geometry_.l);
    int finished = 0;
    if (used > 0 && !makePlan()) {
        // FFTW plans fail only without memory: the segment is dropped.
        sampleCount_ = 0;
        return 0;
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
        // was made on, which stays in the cache (codes converted on the
        // way): a sequential pass the processor fetches ahead, where the
        // transform itself would fetch the segment from memory in its
        // own order. The next channel's sums and codes are fetched
        // meanwhile.
        if (coded_) {
            decode(codeInputs_[static_cast<std::size_t>(c)], codeResolution_, hot_,
                static_cast<std::size_t>(length));
        } else {
            std::memcpy(hot_, inputs_[static_cast<std::size_t>(c)],
                static_cast<std::size_t>(length) * sizeof(double));
        }
        if (c + 1 < used) {
            prefetch(
                accumulators_[static_cast<std::size_t>(c + 1)], static_cast<std::size_t>(bins_));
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
    return finished;
}

int PowerDensityTransform::addBlock(const double* rows, const int16_t* codes, double resolution,
    std::size_t rowsNum, int channelsNum, int firstColumn, const std::vector<bool>& enabled,
    std::mutex* lock)
{
    if (bins_ <= 0 || channelsNum <= 0) {
        return 0;
    }
    const std::size_t stride = static_cast<std::size_t>(channelsNum);
    const int used
        = std::min({channels_, static_cast<int>(enabled.size()), channelsNum - firstColumn});
    const int length = static_cast<int>(geometry_.l);
    const std::size_t first = static_cast<std::size_t>(firstColumn);
    int finished = 0;
    std::size_t row = 0;
    while (row < rowsNum) {
        // Up to the end of the segment. A segment keeps codes while all its
        // rows come as codes of one resolution; else it holds values.
        const std::size_t take
            = std::min(rowsNum - row, static_cast<std::size_t>(length - sampleCount_));
        if (sampleCount_ == 0) {
            coded_ = codes != nullptr;
            codeResolution_ = resolution;
        } else if (coded_ && (codes == nullptr || resolution != codeResolution_)) {
            decodeSegment(used, enabled);
        }
        if (coded_) {
            spreadCodes(codes + row * stride + first, stride, take, used, enabled, sampleCount_);
        } else if (codes != nullptr) {
            spreadValues(nullptr, codes + row * stride + first, resolution, stride, take, used,
                enabled, sampleCount_);
        } else {
            spreadValues(rows + row * stride + first, nullptr, 0.0, stride, take, used, enabled,
                sampleCount_);
        }
        row += take;
        sampleCount_ += static_cast<int>(take);
        if (sampleCount_ < length) {
            break;
        }
        finished += finishSegment(used, enabled, lock);
    }
    return finished;
}
