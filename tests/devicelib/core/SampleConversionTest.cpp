// The row-wide conversion loops against one-sample-at-a-time reference
// code (the conversion as it was before the loops were written row-wide):
// byte order, saturating offsets, the filter step with its rounding, and
// the offset-binary pairs, over random rows and the rounding and
// saturation edges, to the last bit.

#include "devicelib/core/SampleConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using History = std::vector<std::array<double, 2>>;

// The reference: one sample at a time.
int16_t refSaturate(int32_t x)
{
    return static_cast<int16_t>(std::min<int32_t>(std::max<int32_t>(x, INT16_MIN), INT16_MAX));
}

int16_t refToSample(double y)
{
    if (std::isnan(y)) {
        return 0;
    }
    if (y <= -32768.0) {
        return INT16_MIN;
    }
    if (y >= 32767.0) {
        return INT16_MAX;
    }
    return static_cast<int16_t>(std::lround(y));
}

double refFilter(History& xs, History& ys, std::size_t row, unsigned position, double x,
    const double num[2], const double den[2])
{
    const unsigned previous = 1 - position;
    xs[row][position] = x;
    const double y = num[0] * x + num[1] * xs[row][previous] - den[1] * ys[row][previous];
    ys[row][position] = y;
    return y;
}

// The same histories to the last bit; NaN equals NaN whatever its payload
// (which operand a vector instruction propagates is not the point here).
bool sameBits(const History& a, const History& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t k = 0; k < a.size(); ++k) {
        for (int e = 0; e < 2; ++e) {
            const bool bothNan = std::isnan(a[k][e]) && std::isnan(b[k][e]);
            if (!bothNan && std::memcmp(&a[k][e], &b[k][e], sizeof(double)) != 0) {
                return false;
            }
        }
    }
    return true;
}

// Values where rounding and saturation change: halves, the largest double
// below a half, the 16-bit limits and beyond, infinities and NaN.
// Each case runs on the widest build the processor takes (true) and on the
// plain x86-64 build (false).
class RowConversion : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { allowWideRowLoops(GetParam()); }
    void TearDown() override { allowWideRowLoops(true); }
};

INSTANTIATE_TEST_SUITE_P(
    Builds, RowConversion, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
        return std::string(info.param ? "Widest" : "Plain");
    });

const std::vector<double>& edgeValues()
{
    static const std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5,
        0.49999999999999994, -0.49999999999999994, 0.5000000000000001, 32766.5, 32766.49999999999,
        -32767.5, -32767.50000000001, 32767.0, 32767.2, -32768.0, -32768.3, 1e300, -1e300,
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(), 12345.5, -12345.5, 4.4e-300};
    return values;
}

TEST_P(RowConversion, BigEndianRunsOfEveryLengthAndAlignment)
{
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(2 * 600 + 1);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    for (std::size_t offset : {0u, 1u}) {
        for (std::size_t n : {0u, 1u, 3u, 4u, 15u, 16u, 17u, 31u, 33u, 255u, 600u}) {
            std::vector<int16_t> got(n + 1, 0x5555);
            copyBigEndianRun(bytes.data() + offset, got.data(), n);
            for (std::size_t i = 0; i < n; ++i) {
                const int16_t want = static_cast<int16_t>(
                    (bytes[offset + 2 * i] << 8) | bytes[offset + 2 * i + 1]);
                ASSERT_EQ(got[i], want) << "n " << n << " word " << i;
            }
            EXPECT_EQ(got[n], 0x5555) << "written past the run of " << n;
        }
    }
}

TEST_P(RowConversion, OffsetsSaturateAtBothLimits)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> any(INT16_MIN, INT16_MAX);
    for (std::size_t n : {1u, 7u, 16u, 384u, 1001u}) {
        std::vector<int16_t> values(n);
        std::vector<int16_t> offsets(n);
        for (std::size_t k = 0; k < n; ++k) {
            values[k] = static_cast<int16_t>(any(random));
            offsets[k] = static_cast<int16_t>(any(random));
        }
        values[0] = INT16_MIN;
        offsets[0] = 1;
        if (n > 1) {
            values[1] = INT16_MAX;
            offsets[1] = INT16_MIN;
        }
        std::vector<int16_t> want(n);
        for (std::size_t k = 0; k < n; ++k) {
            want[k] = refSaturate(values[k] - offsets[k]);
        }
        subtractOffsetsSaturating(values.data(), offsets.data(), n);
        EXPECT_EQ(values, want) << n << " values";
    }
}

// The loops that read or write a shared ring, at every alignment of the
// shared side (the words move eight bytes at a time only where aligned),
// over lengths around the eight-value steps, with the offsets ending before,
// inside and after a step; the private side is checked for writes past n.
TEST(SharedRingConversion, BigEndianStoresAndOffsetLoadsMatchTheReference)
{
    std::mt19937 random(13);
    std::uniform_int_distribution<int> any(INT16_MIN, INT16_MAX);
    constexpr std::size_t maxRun = 200;
    std::vector<uint8_t> bytes(2 * maxRun + 1);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    std::vector<int16_t> ring(maxRun + 8);
    std::vector<int16_t> offsets(maxRun);
    for (std::size_t k = 0; k < maxRun; ++k) {
        offsets[k] = static_cast<int16_t>(any(random));
    }
    // Both limits reached through the offsets.
    offsets[0] = INT16_MIN;
    offsets[1] = INT16_MAX;
    for (std::size_t align = 0; align < 4; ++align) {
        for (std::size_t n : {0u, 1u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 33u, 200u - 4u}) {
            for (std::size_t source : {0u, 1u}) {
                // Big-endian words into the ring.
                std::fill(ring.begin(), ring.end(), int16_t{0x5555});
                int16_t* at = ring.data() + align;
                storeBigEndianRunShared(bytes.data() + source, at, n);
                for (std::size_t i = 0; i < n; ++i) {
                    const int16_t want = static_cast<int16_t>(
                        (bytes[source + 2 * i] << 8) | bytes[source + 2 * i + 1]);
                    ASSERT_EQ(at[i], want) << "align " << align << ", n " << n << ", word " << i;
                }
                ASSERT_EQ(at[n], 0x5555) << "written past the run of " << n;
                if (align > 0) {
                    ASSERT_EQ(at[-1], 0x5555) << "written before the run";
                }
            }
            // Offsets taken off the first m of n ring values on the way out.
            for (std::size_t k = 0; k < ring.size(); ++k) {
                ring[k] = static_cast<int16_t>(k % 5 == 0 ? INT16_MAX
                        : k % 5 == 1                      ? INT16_MIN
                                                          : any(random));
            }
            for (std::size_t m : {std::size_t{0}, n / 2, n > 3 ? n - 3 : n, n, n + 5}) {
                const int16_t* from = ring.data() + align;
                std::vector<int16_t> got(n + 1, 0x2222);
                loadSubtractingOffsets(got.data(), from, n, offsets.data(), m);
                for (std::size_t k = 0; k < n; ++k) {
                    const int16_t want = k < m ? refSaturate(from[k] - offsets[k]) : from[k];
                    ASSERT_EQ(got[k], want)
                        << "align " << align << ", n " << n << ", offsets " << m << ", value " << k;
                }
                ASSERT_EQ(got[n], 0x2222) << "written past " << n << " values";
            }
        }
    }
}

// Long runs of big-endian words (a frame's payload and around it) stored
// into a shared ring on the widest build the processor takes and on the
// plain x86-64 build: at every place of the run's start in a 32-byte piece
// of the ring (value by value), from a source at an even and an odd byte,
// for lengths that end at, one short of and one past the sixteen-word steps;
// every word as the reference swaps it and nothing written before or after
// the run.
TEST(SharedRingConversion, LongBigEndianRunsMatchTheReferenceOnEveryBuild)
{
    struct WideLoopsBack {
        ~WideLoopsBack() { allowWideRowLoops(true); }
    } wideLoopsBack;
    std::mt19937 random(23);
    constexpr std::size_t maxRun = 800;
    std::vector<uint8_t> bytes(2 * maxRun + 1);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    struct Free {
        void operator()(int16_t* p) const { std::free(p); }
    };
    constexpr std::size_t ringValues = maxRun + 64;
    std::unique_ptr<int16_t[], Free> ring(
        static_cast<int16_t*>(std::aligned_alloc(64, ringValues * sizeof(int16_t))));
    constexpr int16_t fill = 0x5555;
    for (bool wide : {true, false}) {
        allowWideRowLoops(wide);
        SCOPED_TRACE(wide ? "widest build" : "plain build");
        for (std::size_t align = 0; align < 20; ++align) {
            for (std::size_t n : {63u, 64u, 65u, 79u, 80u, 81u, 768u, 771u, 784u}) {
                for (std::size_t source : {0u, 1u}) {
                    std::fill(ring.get(), ring.get() + ringValues, fill);
                    int16_t* at = ring.get() + align;
                    storeBigEndianRunShared(bytes.data() + source, at, n);
                    for (std::size_t i = 0; i < n; ++i) {
                        const int16_t want = static_cast<int16_t>(
                            (bytes[source + 2 * i] << 8) | bytes[source + 2 * i + 1]);
                        ASSERT_EQ(at[i], want) << "align " << align << ", n " << n << ", source "
                                               << source << ", word " << i;
                    }
                    ASSERT_TRUE(std::all_of(ring.get(), at, [](int16_t v) { return v == fill; }))
                        << "written before the run: align " << align << ", n " << n;
                    ASSERT_TRUE(std::all_of(
                        at + n, ring.get() + ringValues, [](int16_t v) { return v == fill; }))
                        << "written past the run: align " << align << ", n " << n;
                }
            }
        }
    }
}

// Runs of short rows taken out of a shared ring in one pass: every row
// as loadSubtractingOffsets takes it on its own, at every alignment of the
// ring, for row lengths below, at and above the eight-value steps and the
// offsets ending before, inside and at the end of a row.
TEST(SharedRingConversion, RowRunsLoadAsRowByRow)
{
    std::mt19937 random(17);
    std::uniform_int_distribution<int> any(INT16_MIN, INT16_MAX);
    std::vector<int16_t> ring(4096);
    for (std::size_t k = 0; k < ring.size(); ++k) {
        ring[k] = static_cast<int16_t>(k % 7 == 0 ? INT16_MAX
                : k % 7 == 1                      ? INT16_MIN
                                                  : any(random));
    }
    std::vector<int16_t> offsets(80);
    for (int16_t& o : offsets) {
        o = static_cast<int16_t>(any(random));
    }
    offsets[0] = INT16_MIN;
    offsets[1] = INT16_MAX;
    for (std::size_t align = 0; align < 4; ++align) {
        for (std::size_t t : {1u, 2u, 3u, 5u, 8u, 9u, 12u, 64u, 65u, 768u}) {
            for (std::size_t rows : {1u, 2u, 3u, 7u, 33u}) {
                if (align + rows * t > ring.size()) {
                    continue;
                }
                for (std::size_t m : {std::size_t{0}, t / 2, t, t + 3}) {
                    const int16_t* from = ring.data() + align;
                    std::vector<int16_t> got(rows * t + 1, 0x2222);
                    loadRowsSubtractingOffsets(
                        got.data(), from, rows, t, offsets.data(), std::min<std::size_t>(m, 80));
                    std::vector<int16_t> want(rows * t);
                    for (std::size_t r = 0; r < rows; ++r) {
                        loadSubtractingOffsets(want.data() + r * t, from + r * t, t, offsets.data(),
                            std::min<std::size_t>(m, 80));
                    }
                    ASSERT_TRUE(std::equal(want.begin(), want.end(), got.begin()))
                        << "align " << align << ", " << rows << " rows of " << t << ", offsets "
                        << m;
                    ASSERT_EQ(got[rows * t], 0x2222) << "written past the rows";
                }
            }
        }
    }
}

// Rows scaled into a shared plane of doubles, stored, streamed, or streamed
// with the values themselves stored into a shared raw plane in the same
// pass (the raw plane at a word or off it): each value times the scale of
// its part of the row, as one multiplication, at every alignment of the
// values and of the plane (rows that start inside and at the start of cache
// lines, and lines that start a value or four in), for short and long rows,
// with the voltages ending before, inside and at the end of a row or of a
// four, every raw value as it was, and nothing written outside the rows in
// either plane; on the widest build the processor takes and on the plain
// x86-64 build.
TEST(SharedRingConversion, ScaledRowsMatchOneValueAtATime)
{
    struct WideLoopsBack {
        ~WideLoopsBack() { allowWideRowLoops(true); }
    } wideLoopsBack;
    std::mt19937 random(19);
    std::uniform_int_distribution<int> any(INT16_MIN, INT16_MAX);
    std::vector<int16_t> in(2000);
    for (std::size_t k = 0; k < in.size(); ++k) {
        in[k] = static_cast<int16_t>(k % 9 == 0 ? INT16_MAX : k % 9 == 1 ? INT16_MIN : any(random));
    }
    const double vScale = 0.0625;
    const double iScale = 100000.0 / 32767.0;
    // A plane that starts at the start of a cache line.
    constexpr std::size_t planeDoubles = 2000 + 16;
    struct Free {
        void operator()(double* p) const { std::free(p); }
    };
    std::unique_ptr<double[], Free> plane(
        static_cast<double*>(std::aligned_alloc(64, planeDoubles * sizeof(double))));
    std::vector<int16_t> rawPlane(2000 + 8);
    struct Way {
        const char* name;
        bool streamed;
        bool raw;
        std::size_t rawAlign;
    };
    const Way ways[] = {
        {"stored", false, false, 0},
        {"streamed", true, false, 0},
        {"streamed with raw", true, true, 0},
        {"streamed with raw off a word", true, true, 1},
    };
    constexpr int16_t rawFill = 0x5555;
    for (bool wide : {true, false}) {
        allowWideRowLoops(wide);
        SCOPED_TRACE(wide ? "widest build" : "plain build");
        for (const Way& way : ways) {
            for (std::size_t align = 0; align < 3; ++align) {
                for (std::size_t outAlign : {0u, 1u, 2u, 4u, 5u}) {
                    for (std::size_t t : {1u, 2u, 4u, 5u, 8u, 12u, 13u, 70u, 768u}) {
                        for (std::size_t rows : {1u, 2u, 9u}) {
                            if (align + rows * t > in.size()) {
                                continue;
                            }
                            for (std::size_t v :
                                {std::size_t{0}, std::min<std::size_t>(4, t), t / 2, t}) {
                                for (double second : {iScale, vScale}) {
                                    std::fill(plane.get(), plane.get() + planeDoubles, -7.0);
                                    std::fill(rawPlane.begin(), rawPlane.end(), rawFill);
                                    double* got = plane.get() + outAlign;
                                    int16_t* raw = rawPlane.data() + way.rawAlign;
                                    const int16_t* from = in.data() + align;
                                    if (way.raw) {
                                        streamRawAndScaledRowsShared(
                                            from, raw, got, rows, t, v, vScale, second);
                                    } else if (way.streamed) {
                                        streamScaledRowsShared(
                                            from, got, rows, t, v, vScale, second);
                                    } else {
                                        storeScaledRowsShared(
                                            from, got, rows, t, v, vScale, second);
                                    }
                                    for (std::size_t r = 0; r < rows; ++r) {
                                        for (std::size_t k = 0; k < t; ++k) {
                                            const double x = from[r * t + k];
                                            const double want = x * (k < v ? vScale : second);
                                            ASSERT_EQ(
                                                std::memcmp(&got[r * t + k], &want, sizeof want), 0)
                                                << way.name << ", plane at " << outAlign << ", "
                                                << rows << " rows of " << t << ", voltages " << v
                                                << ", row " << r << ", value " << k;
                                        }
                                    }
                                    for (std::size_t k = 0; k < outAlign; ++k) {
                                        ASSERT_EQ(plane[k], -7.0) << "written before the rows";
                                    }
                                    ASSERT_EQ(got[rows * t], -7.0) << "written past the rows";
                                    if (!way.raw) {
                                        continue;
                                    }
                                    ASSERT_TRUE(std::equal(from, from + rows * t, raw))
                                        << way.name << ", " << rows << " rows of " << t;
                                    ASSERT_EQ(raw[rows * t], rawFill)
                                        << "raw written past the rows";
                                    for (std::size_t k = 0; k < way.rawAlign; ++k) {
                                        ASSERT_EQ(rawPlane[k], rawFill)
                                            << "raw written before the rows";
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

struct FilterCase {
    const char* name;
    double num[2];
    double den[2];
};

// clang-format off
const FilterCase FilterCases[] = {
    {"low-pass",     {0.0304, 0.0304},  {1.0, -0.9391}},
    {"high-pass",    {0.97, -0.97},     {1.0, -0.94}},
    {"pass-through", {1.0, 0.0},        {1.0, 0.0}},
    {"pass, minus zeros", {1.0, -0.0},  {1.0, -0.0}},
    {"halving",      {0.5, 0.0},        {1.0, 0.0}},
    {"gain",         {2.75, -1.3},      {1.0, 0.6}},
    // Outputs just below a half, infinite ones and NaN (infinity times 0).
    {"below a half", {0.49999999999999994, 0.0}, {1.0, 0.0}},
    {"infinite",     {std::numeric_limits<double>::infinity(), 0.0}, {1.0, 0.0}},
    // Zeros of both signs: outputs of -0 where one zero's sign is lost.
    {"signed zeros", {0.0, -0.0},       {1.0, 0.0}},
};
// clang-format on

// One call of filterRows over a block of rows (stride values a row, the
// first n of them channels), in place or into another array filled with
// fill, against the sample-wise step of the same rows from refXs and refYs
// (which it advances): every sample, the values past n left as they were,
// and the histories left behind.
::testing::AssertionResult filterRowsMatchTheReference(std::vector<int16_t>& block,
    std::size_t stride, std::size_t rows, std::size_t n, const FilterCase& c, bool inPlace,
    int16_t fill, History& xs, History& ys, History& refXs, History& refYs, unsigned position)
{
    std::vector<int16_t> want = block;
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t k = 0; k < n; ++k) {
            want[r * stride + k] = refToSample(refFilter(
                refXs, refYs, k, (position + r) % 2, block[r * stride + k], c.num, c.den));
        }
    }
    std::vector<int16_t> separate(block.size(), fill);
    std::vector<int16_t>& got = inPlace ? block : separate;
    filterRows(block.data(), stride, rows, n, c.num, c.den, xs.data(), ys.data(), position,
        got.data(), stride);
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t k = 0; k < stride; ++k) {
            const int16_t expected = k < n ? want[r * stride + k] : fill;
            if (got[r * stride + k] != expected) {
                return ::testing::AssertionFailure()
                    << rows << " rows, row " << r << ", channel " << k << ": "
                    << got[r * stride + k] << " instead of " << expected
                    << (inPlace ? ", in place" : "");
            }
        }
    }
    if (!sameBits(xs, refXs) || !sameBits(ys, refYs)) {
        return ::testing::AssertionFailure() << rows << " rows: the histories left behind";
    }
    return ::testing::AssertionSuccess();
}

TEST_P(RowConversion, FilterRowMatchesTheSampleWiseStepOverRandomRows)
{
    std::mt19937 random(3);
    std::uniform_int_distribution<int> any(INT16_MIN, INT16_MAX);
    std::uniform_int_distribution<int> edge(0, 7);
    for (const FilterCase& c : FilterCases) {
        for (std::size_t n : {1u, 5u, 16u, 384u, 385u}) {
            History xs(n, {0.0, 0.0}), ys(n, {0.0, 0.0});
            History refXs = xs, refYs = ys;
            unsigned position = 0;
            std::vector<int16_t> row(n), got(n), want(n);
            for (int r = 0; r < 40; ++r) {
                for (int16_t& v : row) {
                    // One value in eight at a limit.
                    const int e = edge(random);
                    v = static_cast<int16_t>(e == 0 ? INT16_MAX : e == 1 ? INT16_MIN : any(random));
                }
                for (std::size_t k = 0; k < n; ++k) {
                    want[k]
                        = refToSample(refFilter(refXs, refYs, k, position, row[k], c.num, c.den));
                }
                filterRow(row.data(), n, c.num, c.den, xs.data(), ys.data(), position, got.data());
                ASSERT_EQ(got, want) << c.name << ", " << n << " channels, row " << r;
                ASSERT_TRUE(sameBits(xs, refXs) && sameBits(ys, refYs))
                    << c.name << ", " << n << " channels, row " << r;
                position = 1 - position;
            }
        }
    }
}

// Blocks of rows in one call, the filter's state carried in registers from
// row to row: the samples and the histories left behind are those of the
// rows one at a time, for blocks of one row up to more than the device
// takes at once, in place and into another array, channels in whole
// vectors and not.
TEST_P(RowConversion, FilterRowsMatchTheSampleWiseStepRowAfterRow)
{
    std::mt19937 random(9);
    std::uniform_int_distribution<int> any(INT16_MIN, INT16_MAX);
    std::uniform_int_distribution<int> edge(0, 7);
    for (const FilterCase& c : FilterCases) {
        for (std::size_t n : {1u, 8u, 13u, 385u, 1037u}) {
            for (bool inPlace : {false, true}) {
                History xs(n, {0.0, 0.0}), ys(n, {0.0, 0.0});
                History refXs = xs, refYs = ys;
                // A stride longer than the row: the block's rows lie in a
                // wider array, as the voltages and currents of a row do.
                const std::size_t stride = n + 3;
                unsigned position = 0;
                for (std::size_t rows : {1u, 2u, 3u, 16u, 17u, 1u, 5u}) {
                    std::vector<int16_t> block(rows * stride, 0x1234);
                    for (std::size_t r = 0; r < rows; ++r) {
                        for (std::size_t k = 0; k < n; ++k) {
                            const int e = edge(random);
                            block[r * stride + k] = static_cast<int16_t>(e == 0 ? INT16_MAX
                                    : e == 1                                    ? INT16_MIN
                                                                                : any(random));
                        }
                    }
                    ASSERT_TRUE(filterRowsMatchTheReference(
                        block, stride, rows, n, c, inPlace, 0x1234, xs, ys, refXs, refYs, position))
                        << c.name << ", " << n << " channels";
                    position = static_cast<unsigned>((position + rows) % 2);
                }
            }
        }
    }
}

// Histories that a call finds at the rounding's and the arithmetic's
// limits (left by another range's codes or by an earlier filter): NaN,
// infinities, values too large for the lean rounding of the wide build
// and values just within its limit, in a few channels of one group of
// channels or another, with coefficients at 1, just above 1 and of an
// ordinary filter. The first block has many rows, so that the edge values
// meet the rows before a block's last. Samples and histories are those of
// the rows one at a time.
TEST_P(RowConversion, FilterRowsFromHistoriesAtTheLimits)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double limit = std::ldexp(1.0, 900);
    // clang-format off
    const double starts[] = {nan, inf, -inf, 1e300, -1e300, limit, -limit,
        std::nextafter(limit, inf), 70000.0, -70000.0, 32767.49999999999, -0.0};
    const FilterCase cases[] = {
        {"low-pass",          {0.0304, 0.0304},            {1.0, -0.9391}},
        {"at one",            {1.0, -1.0},                 {1.0, -1.0}},
        {"just above one",    {1.0, -1.0},                 {1.0, -1.0000000000000002}},
        {"infinite",          {inf, 0.0},                  {1.0, 0.0}},
        {"not a number",      {0.5, 0.5},                  {1.0, nan}},
        // Inputs as they are while the histories are finite, NaN after an
        // infinite or NaN history (0 times either is NaN).
        {"pass-through",      {1.0, 0.0},                  {1.0, 0.0}},
        {"pass, minus zeros", {1.0, -0.0},                 {1.0, -0.0}},
    };
    // clang-format on
    std::mt19937 random(11);
    std::uniform_int_distribution<int> any(INT16_MIN, INT16_MAX);
    for (const FilterCase& c : cases) {
        // One group of channels, more than one, and a few past the vectors.
        for (std::size_t n : {16u, 523u, 1040u}) {
            // Where the edge values sit: nowhere, in the first channels, in
            // the last ones (past the first group when there are more).
            for (int where = 0; where < 3; ++where) {
                for (std::size_t start = 0; start < std::size(starts); ++start) {
                    for (bool inPlace : {false, true}) {
                        History xs(n, {0.0, 0.0}), ys(n, {0.0, 0.0});
                        for (std::size_t k = 0; k < n; ++k) {
                            xs[k] = {any(random) * 0.5, any(random) * 0.5};
                            ys[k] = {any(random) * 0.75, any(random) * 0.75};
                        }
                        if (where > 0) {
                            const std::size_t k = where == 1 ? 3 : n - 12;
                            // Both histories of one channel (infinity
                            // less infinity is NaN), one of two others.
                            xs[k] = ys[k] = xs[k + 1] = ys[k + 2] = {starts[start], starts[start]};
                        }
                        History refXs = xs, refYs = ys;
                        const std::size_t stride = n + 5;
                        unsigned position = static_cast<unsigned>(start % 2);
                        for (std::size_t rows : {16u, 1u, 2u, 3u}) {
                            std::vector<int16_t> block(rows * stride, 0x4321);
                            for (std::size_t r = 0; r < rows; ++r) {
                                for (std::size_t k = 0; k < n; ++k) {
                                    block[r * stride + k] = static_cast<int16_t>(any(random));
                                }
                            }
                            ASSERT_TRUE(filterRowsMatchTheReference(block, stride, rows, n, c,
                                inPlace, 0x4321, xs, ys, refXs, refYs, position))
                                << c.name << ", " << n << " channels, start " << start << " at "
                                << where;
                            position = static_cast<unsigned>((position + rows) % 2);
                        }
                    }
                }
            }
        }
    }
}

// Offset-binary pairs: the corrections carry the rounding and saturation
// edges straight to the rounding (a zero word plus the correction), with
// the filter on and off for each kind of value.
TEST_P(RowConversion, OffsetBinaryPairsMatchTheSampleWiseDecoding)
{
    std::mt19937 random(5);
    std::uniform_int_distribution<int> word(0, 0xFFFF);
    std::uniform_real_distribution<double> small(-40.0, 40.0);
    const std::vector<double>& edges = edgeValues();
    for (const FilterCase& c : FilterCases) {
        for (int flags = 0; flags < 4; ++flags) {
            const bool filterV = (flags & 1) != 0;
            const bool filterI = (flags & 2) != 0;
            for (std::size_t pairs : {1u, 27u, 256u, 300u, 600u}) {
                History xs(2 * pairs, {0.0, 0.0}), ys(2 * pairs, {0.0, 0.0});
                History refXs = xs, refYs = ys;
                std::vector<double> vCorr(pairs), iCorr(pairs);
                std::vector<uint16_t> words(2 * pairs);
                std::vector<int16_t> got(2 * pairs), want(2 * pairs);
                unsigned position = 0;
                for (int r = 0; r < 6; ++r) {
                    for (std::size_t j = 0; j < pairs; ++j) {
                        const bool atEdge = (j + r) % 3 == 0;
                        words[2 * j] = atEdge ? 32768 : static_cast<uint16_t>(word(random));
                        words[2 * j + 1] = atEdge ? 32768 : static_cast<uint16_t>(word(random));
                        vCorr[j] = atEdge ? edges[(j + r) % edges.size()] : small(random);
                        iCorr[j] = atEdge ? edges[(j + 5 * r + 1) % edges.size()] : small(random);
                    }
                    for (std::size_t j = 0; j < pairs; ++j) {
                        const double xv = static_cast<double>(words[2 * j]) - 32768.0 + vCorr[j];
                        const double xi
                            = static_cast<double>(words[2 * j + 1]) - 32768.0 + iCorr[j];
                        const double yv
                            = filterV ? refFilter(refXs, refYs, j, position, xv, c.num, c.den) : xv;
                        const double yi = filterI
                            ? refFilter(refXs, refYs, pairs + j, position, xi, c.num, c.den)
                            : xi;
                        want[j] = refToSample(yv);
                        want[pairs + j] = refToSample(yi);
                    }
                    convertOffsetBinaryPairs(words.data(), pairs, vCorr.data(), iCorr.data(),
                        filterV, filterI, c.num, c.den, c.num, c.den, xs.data(), ys.data(),
                        position, got.data());
                    ASSERT_EQ(got, want)
                        << c.name << ", flags " << flags << ", " << pairs << " pairs, row " << r;
                    ASSERT_TRUE(sameBits(xs, refXs) && sameBits(ys, refYs))
                        << c.name << ", flags " << flags << ", " << pairs << " pairs, row " << r;
                    position = 1 - position;
                }
            }
        }
    }
}

} // namespace
