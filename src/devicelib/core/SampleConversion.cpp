// The row-wide sample conversion loops. Each exported function is built
// twice, for AVX2 and for plain x86-64, and the first call of the program
// asks the processor which one it runs. FMA is left out on purpose: a fused
// multiply-add rounds once where the sample-wise filter step rounds twice,
// and the results must stay the same to the last bit.
//
// The file is compiled with -O3 -fno-trapping-math -ffp-contract=off (see
// the library's CMakeLists.txt): the conditional moves of the rounding only
// become vector blends when comparisons may be evaluated unconditionally,
// which changes no result, only which floating-point flags may be raised.
#include "devicelib/core/SampleConversion.h"

#include "devicelib/core/RelaxedAccess.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define TAVU_HAS_AVX2_CLONES 1
#define TAVU_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define TAVU_HAS_AVX2_CLONES 0
#define TAVU_TARGET_AVX2
#endif

#define TAVU_ALWAYS_INLINE inline __attribute__((always_inline))

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// An eight-byte word of a shared ring, read and written over arrays of
// 16-bit values.
typedef uint64_t __attribute__((may_alias)) SharedWord;

// Truncation towards zero of a value within the 16-bit range: plain x86-64
// has no vector rounding instruction but converts to integers in vectors;
// AVX2 processors round in vectors directly. Both give the same value.
struct TruncByConversion {
    static TAVU_ALWAYS_INLINE double trunc(double c)
    {
        return static_cast<double>(static_cast<int32_t>(c));
    }
};
struct TruncByRounding {
    static TAVU_ALWAYS_INLINE double trunc(double c) { return __builtin_trunc(c); }
};

TAVU_ALWAYS_INLINE int16_t saturate16(int32_t x)
{
    x = x < INT16_MIN ? INT16_MIN : x;
    x = x > INT16_MAX ? INT16_MAX : x;
    return static_cast<int16_t>(x);
}

// A filter output as a sample: NaN reads 0, the value is held at the 16-bit
// limits and rounded to the nearest integer, halves away from zero. The
// rounding truncates and corrects by the exact fraction left over: adding
// a half before truncating would round 0.49999999999999994 up.
template <typename Trunc> TAVU_ALWAYS_INLINE int16_t toSample(double y)
{
    double c = y == y ? y : 0.0;
    c = c < -32768.0 ? -32768.0 : c;
    c = c > 32767.0 ? 32767.0 : c;
    const double t = Trunc::trunc(c);
    const double fraction = c - t;
    double r = t;
    r += fraction >= 0.5 ? 1.0 : 0.0;
    r -= fraction <= -0.5 ? 1.0 : 0.0;
    return static_cast<int16_t>(static_cast<int32_t>(r));
}

// The filter step with the history position known at compile time, so
// that the history pairs are read and written as whole pairs.
template <typename Trunc, unsigned Position>
TAVU_ALWAYS_INLINE void filterRowAt(const int16_t* x, std::size_t n, double n0, double n1,
    double d1, std::array<double, 2>* xHistory, std::array<double, 2>* yHistory, int16_t* out)
{
    constexpr unsigned previous = 1 - Position;
    for (std::size_t k = 0; k < n; ++k) {
        const double in = x[k];
        const double p = xHistory[k][previous];
        const double q = yHistory[k][previous];
        const double y = n0 * in + n1 * p - d1 * q;
        xHistory[k][Position] = in;
        yHistory[k][Position] = y;
        out[k] = toSample<Trunc>(y);
    }
}

template <typename Trunc>
TAVU_ALWAYS_INLINE void filterRowBody(const int16_t* x, std::size_t n, const double num[2],
    const double den[2], std::array<double, 2>* xHistory, std::array<double, 2>* yHistory,
    unsigned position, int16_t* out)
{
    if (position == 0) {
        filterRowAt<Trunc, 0>(x, n, num[0], num[1], den[1], xHistory, yHistory, out);
    } else {
        filterRowAt<Trunc, 1>(x, n, num[0], num[1], den[1], xHistory, yHistory, out);
    }
}

template <unsigned Position>
TAVU_ALWAYS_INLINE void filterValuesAt(double* values, std::size_t n, double n0, double n1,
    double d1, std::array<double, 2>* xHistory, std::array<double, 2>* yHistory)
{
    constexpr unsigned previous = 1 - Position;
    for (std::size_t k = 0; k < n; ++k) {
        const double in = values[k];
        const double p = xHistory[k][previous];
        const double q = yHistory[k][previous];
        const double y = n0 * in + n1 * p - d1 * q;
        xHistory[k][Position] = in;
        yHistory[k][Position] = y;
        values[k] = y;
    }
}

TAVU_ALWAYS_INLINE void filterValues(double* values, std::size_t n, const double num[2],
    const double den[2], std::array<double, 2>* xHistory, std::array<double, 2>* yHistory,
    unsigned position)
{
    if (position == 0) {
        filterValuesAt<0>(values, n, num[0], num[1], den[1], xHistory, yHistory);
    } else {
        filterValuesAt<1>(values, n, num[0], num[1], den[1], xHistory, yHistory);
    }
}

TAVU_ALWAYS_INLINE void copyBigEndianBody(const uint8_t* src, int16_t* dst, std::size_t wordsNum)
{
    for (std::size_t i = 0; i < wordsNum; ++i) {
        uint16_t w;
        std::memcpy(&w, src + 2 * i, sizeof w);
        w = __builtin_bswap16(w);
        std::memcpy(dst + i, &w, sizeof w);
    }
}

TAVU_ALWAYS_INLINE void subtractOffsetsBody(int16_t* values, const int16_t* offsets, std::size_t n)
{
    for (std::size_t k = 0; k < n; ++k) {
        values[k] = saturate16(static_cast<int32_t>(values[k]) - offsets[k]);
    }
}

template <typename Trunc>
TAVU_ALWAYS_INLINE void convertPairsBody(const uint16_t* words, std::size_t pairsNum,
    const double* vCorrections, const double* iCorrections, bool filterV, bool filterI,
    const double vNum[2], const double vDen[2], const double iNum[2], const double iDen[2],
    std::array<double, 2>* xHistory, std::array<double, 2>* yHistory, unsigned position,
    int16_t* out)
{
    // In pieces of a few hundred channels, the values on the stack.
    constexpr std::size_t piece = 256;
    double v[piece];
    double c[piece];
    for (std::size_t start = 0; start < pairsNum; start += piece) {
        const std::size_t n = pairsNum - start < piece ? pairsNum - start : piece;
        const uint16_t* w = words + 2 * start;
        for (std::size_t j = 0; j < n; ++j) {
            v[j] = static_cast<double>(w[2 * j]) - 32768.0 + vCorrections[start + j];
            c[j] = static_cast<double>(w[2 * j + 1]) - 32768.0 + iCorrections[start + j];
        }
        if (filterV) {
            filterValues(v, n, vNum, vDen, xHistory + start, yHistory + start, position);
        }
        if (filterI) {
            filterValues(c, n, iNum, iDen, xHistory + pairsNum + start, yHistory + pairsNum + start,
                position);
        }
        for (std::size_t j = 0; j < n; ++j) {
            out[start + j] = toSample<Trunc>(v[j]);
        }
        for (std::size_t j = 0; j < n; ++j) {
            out[pairsNum + start + j] = toSample<Trunc>(c[j]);
        }
    }
}

// The two builds of every loop.
void copyBigEndianDefault(const uint8_t* src, int16_t* dst, std::size_t n)
{
    copyBigEndianBody(src, dst, n);
}
void subtractOffsetsDefault(int16_t* values, const int16_t* offsets, std::size_t n)
{
    subtractOffsetsBody(values, offsets, n);
}
void filterRowsDefault(const int16_t* x, std::size_t xStride, std::size_t rows, std::size_t n,
    const double num[2], const double den[2], std::array<double, 2>* xHistory,
    std::array<double, 2>* yHistory, unsigned position, int16_t* out, std::size_t outStride)
{
    for (std::size_t r = 0; r < rows; ++r, position = 1 - position) {
        filterRowBody<TruncByConversion>(
            x + r * xStride, n, num, den, xHistory, yHistory, position, out + r * outStride);
    }
}
void convertPairsDefault(const uint16_t* words, std::size_t pairsNum, const double* vCorrections,
    const double* iCorrections, bool filterV, bool filterI, const double vNum[2],
    const double vDen[2], const double iNum[2], const double iDen[2],
    std::array<double, 2>* xHistory, std::array<double, 2>* yHistory, unsigned position,
    int16_t* out)
{
    convertPairsBody<TruncByConversion>(words, pairsNum, vCorrections, iCorrections, filterV,
        filterI, vNum, vDen, iNum, iDen, xHistory, yHistory, position, out);
}

#if TAVU_HAS_AVX2_CLONES
// The largest double below a half with the sign of each of the four values
// (the sign bit: -0 takes the negative one), chosen by the sign bit in one
// blend.
TAVU_TARGET_AVX2 TAVU_ALWAYS_INLINE __m256d halfOfSignAvx2(__m256d v)
{
    return _mm256_blendv_pd(
        _mm256_set1_pd(0.49999999999999994), _mm256_set1_pd(-0.49999999999999994), v);
}

// toSample of four filter outputs in AVX2 registers, as 32-bit integers
// that the caller packs to 16 bits with signed saturation: NaN to 0, held
// at the upper 16-bit limit, then rounded halves away from zero by adding
// the largest double below a half, of the value's sign, and truncating.
// Within the 16-bit range that sum is rounded exactly where it must be: a
// fraction of at least a half reaches the next integer, a smaller one
// (0.49999999999999994 included) stays below it. Below the range the
// truncation gives -32768 or less (the processor's answer for a value
// beyond 32 bits, -infinity included, is -2^31), which the packing holds
// at -32768, so the lower limit needs no instruction of its own.
TAVU_TARGET_AVX2 TAVU_ALWAYS_INLINE __m128i samplesOfFourAvx2(__m256d y)
{
    const __m256d c = _mm256_and_pd(y, _mm256_cmp_pd(y, y, _CMP_ORD_Q));
    return _mm256_cvttpd_epi32(
        _mm256_min_pd(_mm256_add_pd(c, halfOfSignAvx2(c)), _mm256_set1_pd(32767.0)));
}

// samplesOfFourAvx2 for outputs that are not NaN: the same integers
// without the two instructions that turn NaN into 0.
TAVU_TARGET_AVX2 TAVU_ALWAYS_INLINE __m128i samplesOfFourNumbersAvx2(__m256d y)
{
    return _mm256_cvttpd_epi32(
        _mm256_min_pd(_mm256_add_pd(y, halfOfSignAvx2(y)), _mm256_set1_pd(32767.0)));
}

template <bool Numbers>
TAVU_TARGET_AVX2 TAVU_ALWAYS_INLINE __m128i samplesOfEightAvx2(__m256d ya, __m256d yb)
{
    if constexpr (Numbers) {
        return _mm_packs_epi32(samplesOfFourNumbersAvx2(ya), samplesOfFourNumbersAvx2(yb));
    } else {
        return _mm_packs_epi32(samplesOfFourAvx2(ya), samplesOfFourAvx2(yb));
    }
}

// Four inputs at x as doubles: each 16-bit value sign-extended into the
// low bits of 1.5 * 2^52, which is subtracted again. Both steps are exact,
// so the double is the value's own conversion (0 gives +0), in fewer
// instructions than the processor's conversion takes.
TAVU_TARGET_AVX2 TAVU_ALWAYS_INLINE __m256d inputsOfFourAvx2(const int16_t* x)
{
    const __m256i bias = _mm256_set1_epi64x(0x4338000000000000LL);
    const __m256i wide
        = _mm256_cvtepi16_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x)));
    return _mm256_sub_pd(
        _mm256_castsi256_pd(_mm256_add_epi64(wide, bias)), _mm256_castsi256_pd(bias));
}

// How the filter step takes its previous input's term num[1] * p. General:
// p is the previous input, multiplied. Same (num[1] is num[0], bit for
// bit) and Opposite (num[1] is -num[0]): the product num[0] * p that the
// previous row made is kept instead of p and added, or subtracted
// ((-a) * b is -(a * b) exactly, and a + (-c) is a - c), which saves one
// multiplication a step and gives the same bits. The first-order low-pass
// and high-pass have that form.
enum class StepForm { General, Same, Opposite };

// The filter step of four channels, as filterRowAt computes it: in the
// inputs, kept the previous-input term of the step as Form keeps it (see
// StepForm), q the previous outputs; keep is set to the term the next row
// takes.
template <StepForm Form>
TAVU_TARGET_AVX2 TAVU_ALWAYS_INLINE __m256d filterStepAvx2(
    __m256d in, __m256d kept, __m256d q, __m256d n0, __m256d n1, __m256d d1, __m256d& keep)
{
    const __m256d m = _mm256_mul_pd(n0, in);
    __m256d s;
    if constexpr (Form == StepForm::General) {
        s = _mm256_add_pd(m, _mm256_mul_pd(n1, kept));
        keep = in;
    } else if constexpr (Form == StepForm::Same) {
        s = _mm256_add_pd(m, kept);
        keep = m;
    } else {
        s = _mm256_sub_pd(m, kept);
        keep = m;
    }
    return _mm256_sub_pd(s, _mm256_mul_pd(d1, q));
}

// The entries at one position of four history pairs from at (the first
// entries, or with Second the second ones), moved as they are.
template <bool Second>
TAVU_TARGET_AVX2 TAVU_ALWAYS_INLINE __m256d historyOfFourAvx2(const std::array<double, 2>* at)
{
    const double* d = at->data();
    const __m256d a = _mm256_loadu_pd(d); // pairs 0 and 1
    const __m256d b = _mm256_loadu_pd(d + 4); // pairs 2 and 3
    const __m256d lo = _mm256_permute2f128_pd(a, b, 0x20); // pairs 0 and 2
    const __m256d hi = _mm256_permute2f128_pd(a, b, 0x31); // pairs 1 and 3
    return Second ? _mm256_unpackhi_pd(lo, hi) : _mm256_unpacklo_pd(lo, hi);
}

// Four history pairs at at: first the entries of first, second those of
// second.
TAVU_TARGET_AVX2 TAVU_ALWAYS_INLINE void storeHistoryOfFourAvx2(
    std::array<double, 2>* at, __m256d first, __m256d second)
{
    const __m256d lo = _mm256_unpacklo_pd(first, second); // pairs 0 and 2
    const __m256d hi = _mm256_unpackhi_pd(first, second); // pairs 1 and 3
    double* d = at->data();
    _mm256_storeu_pd(d, _mm256_permute2f128_pd(lo, hi, 0x20));
    _mm256_storeu_pd(d + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
}

// The largest history value (and coefficient, 1) with which no filter
// output can be NaN. With |num[0]|, |num[1]|, |den[1]| <= 1, 16-bit inputs
// and histories of at most 2^900, every product and sum of row r is at
// most (2r + 3) 2^900, far from overflowing for any number of rows a
// size_t counts: the arithmetic stays finite, and finite operands give no
// NaN.
constexpr double FiniteHistoryLimit = 0x1p900;

// Whether the four values are within FiniteHistoryLimit (false for NaN).
TAVU_TARGET_AVX2 TAVU_ALWAYS_INLINE __m256d withinLimitAvx2(__m256d v)
{
    return _mm256_cmp_pd(
        _mm256_andnot_pd(_mm256_set1_pd(-0.0), v), _mm256_set1_pd(FiniteHistoryLimit), _CMP_LE_OQ);
}

// The samples of Vectors fours of filter outputs at out.
template <bool Numbers, int Vectors>
TAVU_TARGET_AVX2 TAVU_ALWAYS_INLINE void storeSamplesAvx2(const __m256d* y, int16_t* out)
{
    for (int v = 0; v < Vectors; v += 2) {
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + 4 * v), samplesOfEightAvx2<Numbers>(y[v], y[v + 1]));
    }
}

// One row of a tile of 4 Vectors channels: the inputs at x, the
// previous-input terms in kept (see StepForm) and the previous outputs in
// q, both replaced by the row's; the samples to out.
template <bool Numbers, StepForm Form, int Vectors>
TAVU_TARGET_AVX2 TAVU_ALWAYS_INLINE void filterTileRowAvx2(
    const int16_t* x, __m256d n0, __m256d n1, __m256d d1, __m256d* kept, __m256d* q, int16_t* out)
{
    for (int v = 0; v < Vectors; ++v) {
        q[v]
            = filterStepAvx2<Form>(inputsOfFourAvx2(x + 4 * v), kept[v], q[v], n0, n1, d1, kept[v]);
    }
    storeSamplesAvx2<Numbers, Vectors>(q, out);
}

// The filter over a block of rows for a tile of 4 Vectors channels, down
// the rows: the tile's previous-input terms and previous outputs stay in
// registers from one row to the next, and the histories are read before
// the first row and written after the last (the last row's pair at last,
// the pair of the row before it at 1 - last: for one row, what was there).
// A tile of 16 channels has enough independent steps in a row to cover
// the time one step waits for the channel's previous output. Numbers: no
// output is NaN (see filterRowsAvx2).
template <bool Numbers, StepForm Form, int Vectors>
TAVU_TARGET_AVX2 TAVU_ALWAYS_INLINE void filterTileAvx2(const int16_t* x, std::size_t xStride,
    std::size_t rows, __m256d n0, __m256d n1, __m256d d1, const __m256d* p, const __m256d* q0,
    int16_t* out, std::size_t outStride, std::array<double, 2>* xHistory,
    std::array<double, 2>* yHistory, unsigned last)
{
    __m256d kept[Vectors];
    __m256d q[Vectors];
    for (int v = 0; v < Vectors; ++v) {
        kept[v] = Form == StepForm::General ? p[v] : _mm256_mul_pd(n0, p[v]);
        q[v] = q0[v];
    }
    for (std::size_t r = 0; r + 2 < rows; ++r) {
        _mm_prefetch(reinterpret_cast<const char*>(x + r * xStride + 32), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(out + r * outStride + 32), _MM_HINT_T0);
        filterTileRowAvx2<Numbers, Form, Vectors>(
            x + r * xStride, n0, n1, d1, kept, q, out + r * outStride);
    }
    // The row before the last keeps its inputs and outputs for the
    // histories (read before the row's samples are stored: out may be x).
    __m256d before[Vectors];
    __m256d beforeQ[Vectors];
    if (rows >= 2) {
        const int16_t* xr = x + (rows - 2) * xStride;
        for (int v = 0; v < Vectors; ++v) {
            before[v] = inputsOfFourAvx2(xr + 4 * v);
        }
        filterTileRowAvx2<Numbers, Form, Vectors>(
            xr, n0, n1, d1, kept, q, out + (rows - 2) * outStride);
    } else {
        for (int v = 0; v < Vectors; ++v) {
            before[v] = p[v];
        }
    }
    for (int v = 0; v < Vectors; ++v) {
        beforeQ[v] = q[v];
    }
    const int16_t* xr = x + (rows - 1) * xStride;
    __m256d in[Vectors];
    for (int v = 0; v < Vectors; ++v) {
        in[v] = inputsOfFourAvx2(xr + 4 * v);
    }
    filterTileRowAvx2<Numbers, Form, Vectors>(
        xr, n0, n1, d1, kept, q, out + (rows - 1) * outStride);
    for (int v = 0; v < Vectors; ++v) {
        if (last == 0) {
            storeHistoryOfFourAvx2(xHistory + 4 * v, in[v], before[v]);
            storeHistoryOfFourAvx2(yHistory + 4 * v, q[v], beforeQ[v]);
        } else {
            storeHistoryOfFourAvx2(xHistory + 4 * v, before[v], in[v]);
            storeHistoryOfFourAvx2(yHistory + 4 * v, beforeQ[v], q[v]);
        }
    }
}

// One tile of 4 Vectors channels from xHistory on: the previous row's
// pairs (at 1 - position) read, the rounding chosen, the rows filtered.
template <StepForm Form, int Vectors>
TAVU_TARGET_AVX2 TAVU_ALWAYS_INLINE void filterTileChosenAvx2(bool smallCoefficients,
    const int16_t* x, std::size_t xStride, std::size_t rows, __m256d n0, __m256d n1, __m256d d1,
    int16_t* out, std::size_t outStride, std::array<double, 2>* xHistory,
    std::array<double, 2>* yHistory, unsigned position, unsigned last)
{
    __m256d p[Vectors];
    __m256d q[Vectors];
    __m256d within = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    for (int v = 0; v < Vectors; ++v) {
        p[v] = position == 0 ? historyOfFourAvx2<true>(xHistory + 4 * v)
                             : historyOfFourAvx2<false>(xHistory + 4 * v);
        q[v] = position == 0 ? historyOfFourAvx2<true>(yHistory + 4 * v)
                             : historyOfFourAvx2<false>(yHistory + 4 * v);
        within = _mm256_and_pd(within, _mm256_and_pd(withinLimitAvx2(p[v]), withinLimitAvx2(q[v])));
    }
    if (smallCoefficients && _mm256_movemask_pd(within) == 0xF) {
        filterTileAvx2<true, Form, Vectors>(
            x, xStride, rows, n0, n1, d1, p, q, out, outStride, xHistory, yHistory, last);
    } else {
        filterTileAvx2<false, Form, Vectors>(
            x, xStride, rows, n0, n1, d1, p, q, out, outStride, xHistory, yHistory, last);
    }
}

// Channels of a tile: four vectors of four.
constexpr std::size_t FilterTile = 16;

template <StepForm Form>
TAVU_TARGET_AVX2 void filterTilesAvx2(bool smallCoefficients, const int16_t* x, std::size_t xStride,
    std::size_t rows, std::size_t whole, __m256d n0, __m256d n1, __m256d d1, int16_t* out,
    std::size_t outStride, std::array<double, 2>* xHistory, std::array<double, 2>* yHistory,
    unsigned position, unsigned last)
{
    std::size_t k = 0;
    for (; k + FilterTile <= whole; k += FilterTile) {
        filterTileChosenAvx2<Form, FilterTile / 4>(smallCoefficients, x + k, xStride, rows, n0, n1,
            d1, out + k, outStride, xHistory + k, yHistory + k, position, last);
    }
    if (k < whole) {
        filterTileChosenAvx2<Form, 2>(smallCoefficients, x + k, xStride, rows, n0, n1, d1, out + k,
            outStride, xHistory + k, yHistory + k, position, last);
    }
}

// The filter over a block of rows, a tile of channels at a time down the
// rows (a block of rows is small enough to stay in the caches while the
// tiles walk it): each channel's previous input term and output stay in
// registers from one row to the next, and its histories are read before
// the first row and written after the last. The arithmetic is that of
// filterRowAt, operation for operation; the samples are rounded without
// the NaN test when the coefficients and the tile's histories rule NaN out.
TAVU_TARGET_AVX2 void filterRowsAvx2(const int16_t* x, std::size_t xStride, std::size_t rows,
    std::size_t n, const double num[2], const double den[2], std::array<double, 2>* xHistory,
    std::array<double, 2>* yHistory, unsigned position, int16_t* out, std::size_t outStride)
{
    if (rows == 0) {
        return;
    }
    const unsigned last = (position + static_cast<unsigned>((rows - 1) & 1)) & 1;
    const __m256d n0 = _mm256_set1_pd(num[0]);
    const __m256d n1 = _mm256_set1_pd(num[1]);
    const __m256d d1 = _mm256_set1_pd(den[1]);
    uint64_t n0Bits;
    uint64_t n1Bits;
    std::memcpy(&n0Bits, &num[0], sizeof n0Bits);
    std::memcpy(&n1Bits, &num[1], sizeof n1Bits);
    // False for NaN coefficients too.
    const bool smallCoefficients = __builtin_fabs(num[0]) <= 1.0 && __builtin_fabs(num[1]) <= 1.0
        && __builtin_fabs(den[1]) <= 1.0;
    const std::size_t whole = n - n % 8;
    if (n1Bits == n0Bits) {
        filterTilesAvx2<StepForm::Same>(smallCoefficients, x, xStride, rows, whole, n0, n1, d1, out,
            outStride, xHistory, yHistory, position, last);
    } else if (n1Bits == (n0Bits ^ (uint64_t(1) << 63))) {
        filterTilesAvx2<StepForm::Opposite>(smallCoefficients, x, xStride, rows, whole, n0, n1, d1,
            out, outStride, xHistory, yHistory, position, last);
    } else {
        filterTilesAvx2<StepForm::General>(smallCoefficients, x, xStride, rows, whole, n0, n1, d1,
            out, outStride, xHistory, yHistory, position, last);
    }
    // The last few channels one at a time, row by row.
    if (whole < n) {
        unsigned at = position;
        for (std::size_t r = 0; r < rows; ++r, at = 1 - at) {
            filterRowBody<TruncByRounding>(x + r * xStride + whole, n - whole, num, den,
                xHistory + whole, yHistory + whole, at, out + r * outStride + whole);
        }
    }
}

TAVU_TARGET_AVX2 void copyBigEndianAvx2(const uint8_t* src, int16_t* dst, std::size_t n)
{
    copyBigEndianBody(src, dst, n);
}
TAVU_TARGET_AVX2 void subtractOffsetsAvx2(int16_t* values, const int16_t* offsets, std::size_t n)
{
    subtractOffsetsBody(values, offsets, n);
}
TAVU_TARGET_AVX2 void convertPairsAvx2(const uint16_t* words, std::size_t pairsNum,
    const double* vCorrections, const double* iCorrections, bool filterV, bool filterI,
    const double vNum[2], const double vDen[2], const double iNum[2], const double iDen[2],
    std::array<double, 2>* xHistory, std::array<double, 2>* yHistory, unsigned position,
    int16_t* out)
{
    convertPairsBody<TruncByRounding>(words, pairsNum, vCorrections, iCorrections, filterV, filterI,
        vNum, vDen, iNum, iDen, xHistory, yHistory, position, out);
}

bool processorHasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

std::atomic<bool> wideLoopsAllowed{true};

// The processor is asked once; every call after the first reads the answer.
bool useAvx2()
{
    static const bool has = processorHasAvx2();
    return has && wideLoopsAllowed.load(std::memory_order_relaxed);
}
#else
constexpr bool useAvx2()
{
    return false;
}
#endif

// The loops over a shared ring need only SSE2, which every x86-64 has: the
// shared side moves eight bytes per atomic access either way. Only the
// streamed lines of both planes at once (streamRawAndScaledEightsAvx2) and
// the byte swap of long runs into the sample ring
// (storeBigEndianSixteensAvx2) have an AVX2 build as well: the first reads
// eight values a load on the private side and widens and converts them in
// fewer steps, and streams four doubles a store; the second swaps sixteen
// words in one shuffle and stores them in one store.
TAVU_ALWAYS_INLINE uint64_t loadSharedWord(const int16_t* at)
{
    return __atomic_load_n(reinterpret_cast<const SharedWord*>(at), __ATOMIC_RELAXED);
}

TAVU_ALWAYS_INLINE void storeSharedWord(int16_t* at, uint64_t word)
{
    __atomic_store_n(reinterpret_cast<SharedWord*>(at), word, __ATOMIC_RELAXED);
}

TAVU_ALWAYS_INLINE bool wordAligned(const int16_t* at)
{
    return reinterpret_cast<std::uintptr_t>(at) % sizeof(SharedWord) == 0;
}

TAVU_ALWAYS_INLINE int16_t bigEndianAt(const uint8_t* src)
{
    return static_cast<int16_t>((src[0] << 8) | src[1]);
}

#if TAVU_HAS_AVX2_CLONES && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define TAVU_WIDE_BYTE_SWAP 1
// Big-endian words from k on up to end (dst + k 32-byte aligned, end - k a
// multiple of 16) into the shared values dst, sixteen at a time: their
// bytes swapped in one shuffle and stored in one aligned 32-byte store,
// whose aligned eight-byte pieces are each written whole, as one relaxed
// atomic store of a word would write them. The sanitizer builds take the
// loop of eight-byte words, whose stores their checkers see one by one.
TAVU_TARGET_AVX2 void storeBigEndianSixteensAvx2(
    const uint8_t* src, int16_t* dst, std::size_t k, std::size_t end)
{
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1,
        0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    for (; k < end; k += 16) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * k));
        _mm256_store_si256(reinterpret_cast<__m256i*>(dst + k), _mm256_shuffle_epi8(bytes, swap));
    }
}
#endif

} // namespace

void storeBigEndianRunShared(const uint8_t* src, int16_t* dst, std::size_t wordsNum)
{
    std::size_t k = 0;
    for (; k < wordsNum && !wordAligned(dst + k); ++k) {
        __atomic_store_n(dst + k, bigEndianAt(src + 2 * k), __ATOMIC_RELAXED);
    }
#if defined(TAVU_WIDE_BYTE_SWAP)
    // Long runs (a frame's payload) sixteen words a store from the first
    // 32-byte boundary on; the words before it and after the last sixteen
    // by the loops below.
    if (useAvx2() && wordsNum - k >= 64) {
        for (; reinterpret_cast<std::uintptr_t>(dst + k) % 32 != 0; k += 4) {
            uint64_t word = 0;
            for (std::size_t j = 0; j < 4; ++j) {
                const uint16_t value = static_cast<uint16_t>(bigEndianAt(src + 2 * (k + j)));
                word |= static_cast<uint64_t>(value) << (16 * j);
            }
            storeSharedWord(dst + k, word);
        }
        const std::size_t end = k + (wordsNum - k) / 16 * 16;
        storeBigEndianSixteensAvx2(src, dst, k, end);
        k = end;
    }
#endif
#if defined(__SSE2__)
    for (; k + 8 <= wordsNum; k += 8) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * k));
        const __m128i words = _mm_or_si128(_mm_slli_epi16(bytes, 8), _mm_srli_epi16(bytes, 8));
        storeSharedWord(dst + k, static_cast<uint64_t>(_mm_cvtsi128_si64(words)));
        storeSharedWord(dst + k + 4,
            static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(words, words))));
    }
#endif
    for (; k + 4 <= wordsNum; k += 4) {
        uint64_t word = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const uint16_t value = static_cast<uint16_t>(bigEndianAt(src + 2 * (k + j)));
            word |= static_cast<uint64_t>(value) << (16 * j);
        }
        storeSharedWord(dst + k, word);
    }
    for (; k < wordsNum; ++k) {
        __atomic_store_n(dst + k, bigEndianAt(src + 2 * k), __ATOMIC_RELAXED);
    }
}

namespace {

TAVU_ALWAYS_INLINE void storeSharedDouble(double* at, double value)
{
    __atomic_store(at, &value, __ATOMIC_RELAXED);
}

#if defined(__SSE2__)
// The low or the high double of a vector into the shared double at at. An
// aligned eight-byte store is one single-copy atomic store on x86-64
// whatever register it comes from: the relaxed atomic store of the memory
// model is that one instruction. It is written out because the compiler's
// atomic built-in moves a double through an integer register first, two
// more instructions per value. The sanitizer builds take the built-in, so
// that their checkers see every store.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
TAVU_ALWAYS_INLINE void storeSharedLow(double* at, __m128d v)
{
    storeSharedDouble(at, _mm_cvtsd_f64(v));
}
TAVU_ALWAYS_INLINE void storeSharedHigh(double* at, __m128d v)
{
    storeSharedDouble(at, _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)));
}
#else
TAVU_ALWAYS_INLINE void storeSharedLow(double* at, __m128d v)
{
    asm volatile("movlpd %1, %0" : "=m"(*at) : "x"(v));
}
TAVU_ALWAYS_INLINE void storeSharedHigh(double* at, __m128d v)
{
    asm volatile("movhpd %1, %0" : "=m"(*at) : "x"(v));
}
#endif
#endif

#if defined(__SSE2__)
// Two doubles into the shared doubles at at (16-byte aligned), streamed to
// memory: written without fetching their line and not kept in the caches.
// Each double is stored whole. The sanitizer builds store each with the
// atomic built-in instead, so that their checkers see every store.
TAVU_ALWAYS_INLINE void streamSharedPair(double* at, __m128d v)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    storeSharedLow(at, v);
    storeSharedHigh(at + 1, v);
#else
    _mm_stream_pd(at, v);
#endif
}

// Four values times the scales of s into the shared doubles out: widened to
// 32 bits, converted exactly, one multiplication each; each product stored
// on its own, or, Streamed, the four streamed in two aligned pairs (out
// 16-byte aligned).
template <bool Streamed>
TAVU_ALWAYS_INLINE void storeFourScaledShared(const int16_t* in, double* out, __m128d s)
{
    const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
    const __m128i d = _mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16);
    const __m128d lo = _mm_mul_pd(_mm_cvtepi32_pd(d), s);
    const __m128d hi = _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(d, 0xEE)), s);
    if constexpr (Streamed) {
        streamSharedPair(out, lo);
        streamSharedPair(out + 2, hi);
    } else {
        storeSharedLow(out, lo);
        storeSharedHigh(out + 1, lo);
        storeSharedLow(out + 2, hi);
        storeSharedHigh(out + 3, hi);
    }
}
#endif

// Doubles in a line of the processor's caches.
constexpr std::size_t LineDoubles = 64 / sizeof(double);

// The first and the end of the whole cache lines among the doubles out ..
// out + n - 1 (first == end when there is none).
TAVU_ALWAYS_INLINE void wholeLines(double* out, std::size_t n, double*& first, double*& end)
{
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(out);
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(out + n);
    const std::uintptr_t lineBegin = (begin + 63) & ~std::uintptr_t(63);
    const std::uintptr_t lineEnd = last & ~std::uintptr_t(63);
    if (lineBegin >= lineEnd) {
        first = end = out;
        return;
    }
    first = out + (lineBegin - begin) / sizeof(double);
    end = out + (lineEnd - begin) / sizeof(double);
}

// n values times scale into the shared doubles out: four at a time in SSE2
// registers (16-bit values widened to 32 bits, converted exactly, one
// multiplication each), each product stored on its own. Streamed, the whole
// cache lines among them are streamed to memory (a line streamed in part is
// written in pieces, many times slower), the values before and after them
// stored as the others.
template <bool Streamed>
TAVU_ALWAYS_INLINE void storeScaledRunShared(
    const int16_t* in, double* out, std::size_t n, double scale)
{
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128d s = _mm_set1_pd(scale);
    if constexpr (Streamed) {
        double* first = nullptr;
        double* end = nullptr;
        wholeLines(out, n, first, end);
        const std::size_t head = static_cast<std::size_t>(first - out);
        const std::size_t body = static_cast<std::size_t>(end - out);
        for (; k < head; ++k) {
            storeSharedDouble(out + k, in[k] * scale);
        }
        for (; k < body; k += LineDoubles) {
            storeFourScaledShared<true>(in + k, out + k, s);
            storeFourScaledShared<true>(in + k + 4, out + k + 4, s);
        }
    }
    for (; k + 4 <= n; k += 4) {
        storeFourScaledShared<false>(in + k, out + k, s);
    }
#endif
    for (; k < n; ++k) {
        storeSharedDouble(out + k, in[k] * scale);
    }
}

template <bool Streamed>
void storeScaledRows(const int16_t* in, double* out, std::size_t rows, std::size_t channels,
    std::size_t firstNum, double firstScale, double restScale)
{
    const std::size_t first = firstNum < channels ? firstNum : channels;
    if (first == channels || firstScale == restScale) {
        // One scale for every value: the rows as one run.
        storeScaledRunShared<Streamed>(in, out, rows * channels, firstScale);
        return;
    }
    if (first == 0) {
        storeScaledRunShared<Streamed>(in, out, rows * channels, restScale);
        return;
    }
#if defined(__SSE2__)
    if (first % 4 == 0 && channels % 4 == 0) {
        // The rows as one run, four values at a time, each four taking the
        // scale of its place in its row: one long loop stores much faster
        // than two short ones per row. Streamed, the fours that lie in
        // whole lines (out 16-byte aligned) are streamed.
        const __m128d firstScales = _mm_set1_pd(firstScale);
        const __m128d restScales = _mm_set1_pd(restScale);
        const std::size_t n = rows * channels;
        double* linesBegin = out;
        double* linesEnd = out;
        if (Streamed && reinterpret_cast<std::uintptr_t>(out) % 16 == 0) {
            wholeLines(out, n, linesBegin, linesEnd);
        }
        std::size_t place = 0;
        for (std::size_t k = 0; k < n; k += 4) {
            const __m128d s = place < first ? firstScales : restScales;
            place = place + 4 == channels ? 0 : place + 4;
            if (Streamed && out + k >= linesBegin && out + k + 4 <= linesEnd) {
                storeFourScaledShared<true>(in + k, out + k, s);
            } else {
                storeFourScaledShared<false>(in + k, out + k, s);
            }
        }
        return;
    }
#endif
    for (std::size_t r = 0; r < rows; ++r, in += channels, out += channels) {
        storeScaledRunShared<Streamed>(in, out, first, firstScale);
        storeScaledRunShared<Streamed>(in + first, out + first, channels - first, restScale);
    }
}

} // namespace

void storeScaledRowsShared(const int16_t* in, double* out, std::size_t rows, std::size_t channels,
    std::size_t firstNum, double firstScale, double restScale)
{
    storeScaledRows<false>(in, out, rows, channels, firstNum, firstScale, restScale);
}

void streamScaledRowsShared(const int16_t* in, double* out, std::size_t rows, std::size_t channels,
    std::size_t firstNum, double firstScale, double restScale)
{
    storeScaledRows<true>(in, out, rows, channels, firstNum, firstScale, restScale);
#if defined(__SSE2__)
    // The streamed stores are ordered before whatever the caller stores
    // next (the publication of the rows).
    _mm_sfence();
#endif
}

namespace {

#if defined(__SSE2__)
// The scales of the four values from a place in a row on, for rows of any
// length up to ShortRow: the scale of every place of a row, repeated in a
// pattern four values longer than a row, so that four values from any place
// find theirs in one piece.
class ShortRowScales {
public:
    static constexpr std::size_t ShortRow = 64;

    ShortRowScales(std::size_t channels, std::size_t first, double firstScale, double restScale,
        std::size_t place)
        : channels_(channels)
        , place_(place)
    {
        for (std::size_t k = 0; k < channels + 4; ++k) {
            pattern_[k] = k % channels < first ? firstScale : restScale;
        }
    }
    // The scales of the next four values (lo the first two, hi the others);
    // moves on by four places.
    TAVU_ALWAYS_INLINE void next(__m128d& lo, __m128d& hi)
    {
        lo = _mm_loadu_pd(pattern_ + place_);
        hi = _mm_loadu_pd(pattern_ + place_ + 2);
        place_ += 4;
        while (place_ >= channels_) {
            place_ -= channels_;
        }
    }

private:
    std::size_t channels_;
    std::size_t place_;
    double pattern_[ShortRow + 4];
};

// The same for rows whose voltages and currents come in whole fours: each
// four takes one scale, that of its part of the row.
class FourAlignedScales {
public:
    FourAlignedScales(std::size_t channels, std::size_t first, double firstScale, double restScale,
        std::size_t place)
        : channels_(channels)
        , first_(first)
        , place_(place)
        , firstScales_(_mm_set1_pd(firstScale))
        , restScales_(_mm_set1_pd(restScale))
    { }
    TAVU_ALWAYS_INLINE void next(__m128d& lo, __m128d& hi)
    {
        lo = hi = place_ < first_ ? firstScales_ : restScales_;
        place_ = place_ + 4 == channels_ ? 0 : place_ + 4;
    }

private:
    std::size_t channels_;
    std::size_t first_;
    std::size_t place_;
    __m128d firstScales_;
    __m128d restScales_;
};

// The fours of values from k on up to end (raw + k eight-byte and out + k
// 16-byte aligned): the word of each into raw, its doubles, each times the
// scale scales gives its place, into out, streamed (Streamed, the fours
// lying in whole lines) or stored.
template <bool Streamed, typename Scales>
TAVU_ALWAYS_INLINE void storeRawAndScaledFours(
    const int16_t* in, int16_t* raw, double* out, std::size_t k, std::size_t end, Scales& scales)
{
    for (; k < end; k += 4) {
        __m128d sLo;
        __m128d sHi;
        scales.next(sLo, sHi);
        const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + k));
        storeSharedWord(raw + k, static_cast<uint64_t>(_mm_cvtsi128_si64(w)));
        const __m128i d = _mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16);
        const __m128d lo = _mm_mul_pd(_mm_cvtepi32_pd(d), sLo);
        const __m128d hi = _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(d, 0xEE)), sHi);
        if constexpr (Streamed) {
            streamSharedPair(out + k, lo);
            streamSharedPair(out + k + 2, hi);
        } else {
            storeSharedLow(out + k, lo);
            storeSharedHigh(out + k + 1, lo);
            storeSharedLow(out + k + 2, hi);
            storeSharedHigh(out + k + 3, hi);
        }
    }
}

#if TAVU_HAS_AVX2_CLONES && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define TAVU_WIDE_STREAMS 1
// The fours of values from k on up to end as storeRawAndScaledFours
// streams them (raw + k eight-byte and out + k 32-byte aligned, end - k a
// multiple of eight), two fours at a time: the eight values read in one
// load, their words stored as two eight-byte words, each four of doubles
// streamed in one store. Each double of it is written whole, as the
// aligned eight-byte pieces of a vector store are; the values and
// products are those of the SSE2 loop. The sanitizer builds take that
// loop, whose stores their checkers see one by one.
template <typename Scales>
TAVU_TARGET_AVX2 void streamRawAndScaledEightsAvx2(
    const int16_t* in, int16_t* raw, double* out, std::size_t k, std::size_t end, Scales& scales)
{
    for (; k < end; k += 8) {
        __m128d aLo;
        __m128d aHi;
        __m128d bLo;
        __m128d bHi;
        scales.next(aLo, aHi);
        scales.next(bLo, bHi);
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
        storeSharedWord(raw + k, static_cast<uint64_t>(_mm_cvtsi128_si64(w)));
        storeSharedWord(raw + k + 4, static_cast<uint64_t>(_mm_extract_epi64(w, 1)));
        const __m256i d = _mm256_cvtepi16_epi32(w);
        const __m256d a = _mm256_mul_pd(
            _mm256_cvtepi32_pd(_mm256_castsi256_si128(d)), _mm256_set_m128d(aHi, aLo));
        const __m256d b = _mm256_mul_pd(
            _mm256_cvtepi32_pd(_mm256_extracti128_si256(d, 1)), _mm256_set_m128d(bHi, bLo));
        _mm256_stream_pd(out + k, a);
        _mm256_stream_pd(out + k + 4, b);
    }
}
#endif

// The fours of the n values from head on (raw + head eight-byte and
// out + head 32-byte aligned), those whose doubles lie in whole lines
// streamed; answers where the fours end.
template <typename Scales>
std::size_t storeRawAndScaledFoursStreaming(
    const int16_t* in, int16_t* raw, double* out, std::size_t head, std::size_t n, Scales scales)
{
    const std::size_t end = head + (n - head) / 4 * 4;
    double* linesBegin = out + head;
    double* linesEnd = linesBegin;
    wholeLines(out + head, end - head, linesBegin, linesEnd);
    // Lines start at a place that is a multiple of four from head on
    // (out + head is 32-byte aligned, a line 64 bytes).
    const std::size_t body = static_cast<std::size_t>(linesBegin - out);
    const std::size_t tail = static_cast<std::size_t>(linesEnd - out);
    storeRawAndScaledFours<false>(in, raw, out, head, body, scales);
#if defined(TAVU_WIDE_STREAMS)
    if (useAvx2()) {
        // The lines are whole: body to tail holds whole eights.
        streamRawAndScaledEightsAvx2(in, raw, out, body, tail, scales);
    } else {
        storeRawAndScaledFours<true>(in, raw, out, body, tail, scales);
    }
#else
    storeRawAndScaledFours<true>(in, raw, out, body, tail, scales);
#endif
    storeRawAndScaledFours<false>(in, raw, out, tail, end, scales);
    return end;
}
#endif

} // namespace

void streamRawAndScaledRowsShared(const int16_t* in, int16_t* raw, double* out, std::size_t rows,
    std::size_t channels, std::size_t firstNum, double firstScale, double restScale)
{
    const std::size_t first = firstNum < channels ? firstNum : channels;
    const std::size_t n = rows * channels;
    const auto scaleAt
        = [&](std::size_t k) { return k % channels < first ? firstScale : restScale; };
#if defined(__SSE2__)
    // Four values at a time, each their word into raw and their doubles into
    // out in the same step, so that the values are read once for both
    // planes; the values before the first word of raw and after the last
    // four one at a time. The fours of doubles lie in lines from the first
    // word on when out is 32-byte aligned there, as the ring's planes have
    // it (slot s of both at s times the row's values).
    std::size_t head = 0;
    while (head < n && !wordAligned(raw + head)) {
        ++head;
    }
    // Rows whose voltages and currents come in whole fours, from a four on,
    // take one scale per four; other rows up to ShortRow values take theirs
    // from a pattern.
    const bool wholeFours = head == 0 && channels % 4 == 0 && first % 4 == 0;
    const bool shortRows = !wholeFours && channels <= ShortRowScales::ShortRow;
    if (n > 0 && reinterpret_cast<std::uintptr_t>(out + head) % 32 == 0
        && (wholeFours || shortRows)) {
        for (std::size_t k = 0; k < head; ++k) {
            __atomic_store_n(raw + k, in[k], __ATOMIC_RELAXED);
            storeSharedDouble(out + k, in[k] * scaleAt(k));
        }
        const std::size_t place = head % channels;
        const std::size_t end = shortRows
            ? storeRawAndScaledFoursStreaming(in, raw, out, head, n,
                ShortRowScales(channels, first, firstScale, restScale, place))
            : storeRawAndScaledFoursStreaming(in, raw, out, head, n,
                FourAlignedScales(channels, first, firstScale, restScale, place));
        for (std::size_t k = end; k < n; ++k) {
            __atomic_store_n(raw + k, in[k], __ATOMIC_RELAXED);
            storeSharedDouble(out + k, in[k] * scaleAt(k));
        }
        // The streamed stores are ordered before whatever the caller stores
        // next (the publication of the rows).
        _mm_sfence();
        return;
    }
#endif
    (void)scaleAt;
    relaxedStoreAll(raw, in, n);
    streamScaledRowsShared(in, out, rows, channels, firstNum, firstScale, restScale);
}

void loadSubtractingOffsets(
    int16_t* dst, const int16_t* src, std::size_t n, const int16_t* offsets, std::size_t offsetsNum)
{
    const std::size_t m = offsetsNum < n ? offsetsNum : n;
    const auto one = [&](std::size_t k) {
        const int16_t value = __atomic_load_n(src + k, __ATOMIC_RELAXED);
        dst[k] = k < m ? saturate16(static_cast<int32_t>(value) - offsets[k]) : value;
    };
    std::size_t k = 0;
    for (; k < n && !wordAligned(src + k); ++k) {
        one(k);
    }
#if defined(__SSE2__)
    for (; k + 8 <= n; k += 8) {
        const __m128i values = _mm_set_epi64x(static_cast<long long>(loadSharedWord(src + k + 4)),
            static_cast<long long>(loadSharedWord(src + k)));
        if (k + 8 <= m) {
            const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets + k));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), _mm_subs_epi16(values, o));
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), values);
            // The eight straddle the end of the offsets.
            for (std::size_t j = k; j < m; ++j) {
                dst[j] = saturate16(static_cast<int32_t>(dst[j]) - offsets[j]);
            }
        }
    }
#endif
    for (; k < n; ++k) {
        one(k);
    }
}

void loadRowsSubtractingOffsets(int16_t* dst, const int16_t* src, std::size_t rows,
    std::size_t rowValues, const int16_t* offsets, std::size_t offsetsNum)
{
    // Short rows: the run is taken as one array, each value less the offset
    // of its place in its row. The offsets of a row, zeros after the first
    // offsetsNum (taking 0 off changes no value), repeat in a pattern eight
    // values longer than a row, so that eight values from any place in a
    // row find theirs in one piece.
    constexpr std::size_t ShortRow = 64;
    if (rows < 2 || rowValues == 0 || rowValues > ShortRow) {
        for (std::size_t r = 0; r < rows; ++r) {
            loadSubtractingOffsets(
                dst + r * rowValues, src + r * rowValues, rowValues, offsets, offsetsNum);
        }
        return;
    }
    const std::size_t m = offsetsNum < rowValues ? offsetsNum : rowValues;
    int16_t pattern[ShortRow + 8];
    for (std::size_t k = 0; k < rowValues + 8; ++k) {
        const std::size_t place = k % rowValues;
        pattern[k] = place < m ? offsets[place] : int16_t(0);
    }
    const std::size_t n = rows * rowValues;
    std::size_t k = 0;
    std::size_t place = 0;
    const auto one = [&]() {
        const int16_t value = __atomic_load_n(src + k, __ATOMIC_RELAXED);
        dst[k] = saturate16(static_cast<int32_t>(value) - pattern[place]);
        ++k;
        place = place + 1 == rowValues ? 0 : place + 1;
    };
    while (k < n && !wordAligned(src + k)) {
        one();
    }
#if defined(__SSE2__)
    for (; k + 8 <= n; k += 8) {
        const __m128i values = _mm_set_epi64x(static_cast<long long>(loadSharedWord(src + k + 4)),
            static_cast<long long>(loadSharedWord(src + k)));
        const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern + place));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), _mm_subs_epi16(values, o));
        place += 8;
        while (place >= rowValues) {
            place -= rowValues;
        }
    }
#endif
    while (k < n) {
        one();
    }
}

namespace {

// The filter step of the pass-through coefficients (num[0] 1, num[1] and
// den[1] zeros of either sign) gives 1 * x + 0 * p - 0 * q: the input to
// the last bit (an input of 0 stays +0 whatever the zeros' signs) as long
// as the previous input p and output q are finite, and every row after the
// first finds its inputs there. When the channels' previous entries are
// all finite, rows rows of the step are the inputs copied to out and the
// histories of both kinds set to the last two rows' inputs; answers false,
// having done nothing, otherwise.
bool passesRowsThrough(const int16_t* x, std::size_t xStride, std::size_t rows, std::size_t n,
    const double num[2], const double den[2], std::array<double, 2>* xHistory,
    std::array<double, 2>* yHistory, unsigned position, int16_t* out, std::size_t outStride)
{
    if (!(num[0] == 1.0 && num[1] == 0.0 && den[1] == 0.0) || rows == 0) {
        return false;
    }
    const unsigned previous = 1 - position;
    bool finite = true;
    for (std::size_t k = 0; k < n; ++k) {
        finite &= __builtin_fabs(xHistory[k][previous]) <= __DBL_MAX__;
        finite &= __builtin_fabs(yHistory[k][previous]) <= __DBL_MAX__;
    }
    if (!finite) {
        return false;
    }
    // The histories before the samples: out may be x.
    const unsigned last = (position + static_cast<unsigned>((rows - 1) & 1)) & 1;
    const int16_t* lastRow = x + (rows - 1) * xStride;
    for (std::size_t k = 0; k < n; ++k) {
        const double in = lastRow[k];
        xHistory[k][last] = in;
        yHistory[k][last] = in;
    }
    if (rows >= 2) {
        const int16_t* beforeRow = x + (rows - 2) * xStride;
        for (std::size_t k = 0; k < n; ++k) {
            const double in = beforeRow[k];
            xHistory[k][1 - last] = in;
            yHistory[k][1 - last] = in;
        }
    }
    if (out != x) {
        for (std::size_t r = 0; r < rows; ++r) {
            std::memmove(out + r * outStride, x + r * xStride, n * sizeof(int16_t));
        }
    }
    return true;
}

} // namespace

void allowWideRowLoops(bool allowed)
{
#if TAVU_HAS_AVX2_CLONES
    wideLoopsAllowed.store(allowed, std::memory_order_relaxed);
#else
    (void)allowed;
#endif
}

bool wideRowLoopsInUse()
{
    return useAvx2();
}

void copyBigEndianRun(const uint8_t* src, int16_t* dst, std::size_t wordsNum)
{
#if TAVU_HAS_AVX2_CLONES
    if (useAvx2()) {
        copyBigEndianAvx2(src, dst, wordsNum);
        return;
    }
#endif
    copyBigEndianDefault(src, dst, wordsNum);
}

void subtractOffsetsSaturating(int16_t* values, const int16_t* offsets, std::size_t n)
{
#if TAVU_HAS_AVX2_CLONES
    if (useAvx2()) {
        subtractOffsetsAvx2(values, offsets, n);
        return;
    }
#endif
    subtractOffsetsDefault(values, offsets, n);
}

void filterRow(const int16_t* x, std::size_t n, const double num[2], const double den[2],
    std::array<double, 2>* xHistory, std::array<double, 2>* yHistory, unsigned position,
    int16_t* out)
{
    filterRows(x, n, 1, n, num, den, xHistory, yHistory, position, out, n);
}

void filterRows(const int16_t* x, std::size_t xStride, std::size_t rows, std::size_t n,
    const double num[2], const double den[2], std::array<double, 2>* xHistory,
    std::array<double, 2>* yHistory, unsigned position, int16_t* out, std::size_t outStride)
{
    if (passesRowsThrough(
            x, xStride, rows, n, num, den, xHistory, yHistory, position, out, outStride)) {
        return;
    }
#if TAVU_HAS_AVX2_CLONES
    if (useAvx2()) {
        filterRowsAvx2(x, xStride, rows, n, num, den, xHistory, yHistory, position, out, outStride);
        return;
    }
#endif
    filterRowsDefault(x, xStride, rows, n, num, den, xHistory, yHistory, position, out, outStride);
}

void convertOffsetBinaryPairs(const uint16_t* words, std::size_t pairsNum,
    const double* vCorrections, const double* iCorrections, bool filterV, bool filterI,
    const double vNum[2], const double vDen[2], const double iNum[2], const double iDen[2],
    std::array<double, 2>* xHistory, std::array<double, 2>* yHistory, unsigned position,
    int16_t* out)
{
#if TAVU_HAS_AVX2_CLONES
    if (useAvx2()) {
        convertPairsAvx2(words, pairsNum, vCorrections, iCorrections, filterV, filterI, vNum, vDen,
            iNum, iDen, xHistory, yHistory, position, out);
        return;
    }
#endif
    convertPairsDefault(words, pairsNum, vCorrections, iCorrections, filterV, filterI, vNum, vDen,
        iNum, iDen, xHistory, yHistory, position, out);
}
