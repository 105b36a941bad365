#include "analysis/IvChannelBins.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TAVU_IV_AVX2 1
#else
#define TAVU_IV_AVX2 0
#endif

namespace {

// The bytes of a cache line.
constexpr std::size_t CacheLine = 64;

#if TAVU_IV_AVX2
bool useAvx2()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

// The bins of the first voltages, eight at a time, as binsOf gives them (the
// same subtraction and division, rounded by IEEE arithmetic as any other
// width of vector); answers how many voltages it took, a multiple of 8.
__attribute__((target("avx2"))) std::size_t binsOfAvx2(
    const double* v, std::size_t n, double minimum, double binWidth, int binCount, int32_t* out)
{
    const __m256d low = _mm256_set1_pd(minimum);
    const __m256d width = _mm256_set1_pd(binWidth);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d top = _mm256_set1_pd(static_cast<double>(binCount));
    const __m256i outside = _mm256_set1_epi32(-1);
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256d q0 = _mm256_div_pd(_mm256_sub_pd(_mm256_loadu_pd(v + k), low), width);
        const __m256d q1 = _mm256_div_pd(_mm256_sub_pd(_mm256_loadu_pd(v + k + 4), low), width);
        // Ordered comparisons: a quotient that is not a number is outside.
        const __m256d in0 = _mm256_and_pd(
            _mm256_cmp_pd(q0, zero, _CMP_GE_OQ), _mm256_cmp_pd(q0, top, _CMP_LT_OQ));
        const __m256d in1 = _mm256_and_pd(
            _mm256_cmp_pd(q1, zero, _CMP_GE_OQ), _mm256_cmp_pd(q1, top, _CMP_LT_OQ));
        // The eight masks narrowed to 32 bits, in the order of the voltages.
        const __m256i in
            = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(_mm256_castpd_ps(in0),
                                           _mm256_castpd_ps(in1), _MM_SHUFFLE(2, 0, 2, 0))),
                _MM_SHUFFLE(3, 1, 2, 0));
        const __m256i bins = _mm256_setr_m128i(_mm256_cvttpd_epi32(q0), _mm256_cvttpd_epi32(q1));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + k), _mm256_blendv_epi8(outside, bins, in));
    }
    return k;
}
#endif

} // namespace

IvChannelBins::IvChannelBins(int binCount, double binWidth, unsigned placement)
    : binWidth_(binWidth)
    , binCount_(static_cast<std::size_t>(std::max(binCount, 0)))
    , offset_(static_cast<std::size_t>(placement % Placements) * CacheLine)
    , lowestAdded_(static_cast<int>(binCount_))
    , accumulators_(offset_ + binCount_ * sizeof(IvBinAccumulator))
{ }

int IvChannelBins::binOf(double v, double minimum, double binWidth, int binCount)
{
    if (!(binWidth > 0.0) || !std::isfinite(binWidth)) {
        return -1;
    }
    // Rounded down rather than toward zero: a voltage less than one width
    // below the minimum lies outside the range and is not counted.
    const double position = std::floor((v - minimum) / binWidth);
    if (!(position >= 0.0) || position >= static_cast<double>(binCount)) {
        return -1;
    }
    return static_cast<int>(position);
}

void IvChannelBins::binsOf(
    const double* v, std::size_t n, double minimum, double binWidth, int binCount, int32_t* out)
{
    if (!(binWidth > 0.0) || !std::isfinite(binWidth)) {
        std::fill(out, out + n, -1);
        return;
    }
    std::size_t k = 0;
#if TAVU_IV_AVX2
    if (useAvx2()) {
        k = binsOfAvx2(v, n, minimum, binWidth, binCount, out);
    }
#endif
#if defined(__SSE2__)
    // Four voltages at a time: the same subtraction and division as binOf.
    // A quotient q within [0, binCount) rounds down as it is truncated;
    // every other quotient (below 0, too large, not a number) gives -1.
    const __m128d low = _mm_set1_pd(minimum);
    const __m128d width = _mm_set1_pd(binWidth);
    const __m128d zero = _mm_setzero_pd();
    const __m128d top = _mm_set1_pd(static_cast<double>(binCount));
    const __m128i outside = _mm_set1_epi32(-1);
    for (; k + 4 <= n; k += 4) {
        const __m128d q0 = _mm_div_pd(_mm_sub_pd(_mm_loadu_pd(v + k), low), width);
        const __m128d q1 = _mm_div_pd(_mm_sub_pd(_mm_loadu_pd(v + k + 2), low), width);
        const __m128d in0 = _mm_and_pd(_mm_cmpge_pd(q0, zero), _mm_cmplt_pd(q0, top));
        const __m128d in1 = _mm_and_pd(_mm_cmpge_pd(q1, zero), _mm_cmplt_pd(q1, top));
        // The low half of each 64-bit mask, next to the four truncated
        // quotients.
        const __m128i in = _mm_castps_si128(
            _mm_shuffle_ps(_mm_castpd_ps(in0), _mm_castpd_ps(in1), _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i bins = _mm_unpacklo_epi64(_mm_cvttpd_epi32(q0), _mm_cvttpd_epi32(q1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
            _mm_or_si128(_mm_and_si128(in, bins), _mm_andnot_si128(in, outside)));
    }
#endif
    for (; k < n; ++k) {
        out[k] = binOf(v[k], minimum, binWidth, binCount);
    }
}

std::vector<std::pair<double, bool>> IvChannelBins::means() const
{
    std::vector<std::pair<double, bool>> out;
    out.reserve(binCount_);
    const IvBinAccumulator* accumulators = accumulatorData();
    for (std::size_t j = 0; j < binCount_; ++j) {
        const IvBinAccumulator& a = accumulators[j];
        const bool shown = a.count >= MinSamples;
        out.emplace_back(shown ? a.sum / a.count : 0.0, shown);
    }
    return out;
}

int IvChannelBins::writePoints(const double* binVoltages, double* voltages, double* currents) const
{
    // Bins never added to hold no sample: only those noted are looked at,
    // which spares a pass over every bin of every channel at each refresh.
    int k = 0;
    const IvBinAccumulator* accumulators = accumulatorData();
    const auto from = static_cast<std::size_t>(std::max(lowestAdded_, 0));
    const auto to
        = static_cast<std::size_t>(std::min(highestAdded_ + 1, static_cast<int>(binCount_)));
    for (std::size_t j = from; j < to; ++j) {
        const IvBinAccumulator& a = accumulators[j];
        if (a.count >= MinSamples) {
            voltages[k] = binVoltages[j];
            currents[k] = a.sum / a.count;
            ++k;
        }
    }
    return k;
}
