#include "analysis/PowerDensityTransform.h"

#include "devicelib/core/SampleConversion.h"

#include "pipeline/ZeroedBlock.h"
#include "support/ResidentPages.h"

#include <fftw3.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int maxPoints = 2048;

// The points values of channel c's spectrum.
std::vector<double> spectrumOf(const PowerDensityTransform& t, int c, int points)
{
    const double* values = t.arrays()->spectra[static_cast<std::size_t>(c)];
    return std::vector<double>(values, values + points);
}

const double pi = std::acos(-1.0);

// Rows of one channel each holding the values of f(i).
template <typename F> std::vector<double> column(std::size_t n, F f)
{
    std::vector<double> rows(n);
    for (std::size_t i = 0; i < n; ++i) {
        rows[i] = f(i);
    }
    return rows;
}

// The densities of channels channels at column first of rows of stride
// values, windows of h segments of l samples at rate, as the plain
// arrangement computes them: one estimate-mode plan per channel on that
// channel's own array, each segment's squared magnitudes summed over the
// window and scaled. Only the first window.
std::vector<std::vector<double>> onePlanPerChannel(const std::vector<double>& rows,
    std::size_t stride, std::size_t first, int channels, int l, int h, double rate)
{
    const int bins = l / 2;
    const double scale = 2.0 / ((static_cast<double>(l) * h - 1.0) * rate);
    double* in = fftw_alloc_real(static_cast<std::size_t>(l));
    fftw_complex* out = fftw_alloc_complex(static_cast<std::size_t>(l));
    const fftw_plan plan = fftw_plan_dft_r2c_1d(l, in, out, FFTW_ESTIMATE);
    std::vector<std::vector<double>> spectra;
    for (int c = 0; c < channels; ++c) {
        std::vector<double> sums(static_cast<std::size_t>(bins), 0.0);
        for (int s = 0; s < h; ++s) {
            for (int j = 0; j < l; ++j) {
                in[j] = rows[static_cast<std::size_t>(s * l + j) * stride + first
                    + static_cast<std::size_t>(c)];
            }
            fftw_execute(plan);
            for (int k = 0; k < bins; ++k) {
                const double p = out[k + 1][0] * out[k + 1][0] + out[k + 1][1] * out[k + 1][1];
                sums[static_cast<std::size_t>(k)]
                    = s == 0 ? p : sums[static_cast<std::size_t>(k)] + p;
            }
        }
        for (double& v : sums) {
            v *= scale;
        }
        spectra.push_back(sums);
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
    return spectra;
}

// Runs a comparison on both builds of the conversion and the sums: the
// AVX2 loops where the processor has them, and the plain x86-64 loops
// every processor runs.
void onBothBuildsOfTheLoops(void (*comparison)())
{
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "wide loops" : "plain loops");
        allowWideRowLoops(wide);
        comparison();
        allowWideRowLoops(true);
    }
}

} // namespace

TEST(PowerDensityTransformTest, TheWindowIsCutIntoSegmentsOfAtMostTheMaximumPoints)
{
    struct Case {
        double rate;
        double window;
        int64_t n;
        int64_t h;
        int64_t l;
        int64_t bins;
    };
    // clang-format off
    const Case cases[] = {
        {10000.0, 0.5,   5000, 3, 1666,  833},
        {1000.0,  1.0,   1000, 1, 1000,  500},
        {10000.0, 1.0,  10000, 5, 2000, 1000},
        {2049.0,  1.0,   2049, 2, 1024,  512},
        {2048.0,  1.0,   2048, 1, 2048, 1024},
        {2.5,     1.0,      3, 1,    3,    1},   // 2.5 rounded half up
        {1.0,     1.0,      1, 1,    1,    0},
        {0.4,     1.0,      0, 1,    0,    0},
        {-5.0,    1.0,      0, 1,    0,    0},
    };
    // clang-format on
    for (const Case& c : cases) {
        const TransformGeometry g = TransformGeometry::of(c.rate, c.window, maxPoints);
        EXPECT_EQ(g.n, c.n) << c.rate << " " << c.window;
        EXPECT_EQ(g.h, c.h) << c.rate << " " << c.window;
        EXPECT_EQ(g.l, c.l) << c.rate << " " << c.window;
        EXPECT_EQ(g.bins, c.bins) << c.rate << " " << c.window;
    }
}

TEST(PowerDensityTransformTest, AConfigurationSetsTheAxisAndTheScale)
{
    PowerDensityTransform t(1, maxPoints);
    ASSERT_TRUE(t.configureTransform(10000.0, 0.5));
    EXPECT_EQ(t.bins(), 833);
    EXPECT_EQ(t.scale(), 2.0 / (4997.0 * 10000.0));
    EXPECT_EQ(t.arrays()->frequencies[0], 10000.0 / 1666.0);
    EXPECT_NEAR(t.arrays()->frequencies[0], 6.0024, 1e-4);

    ASSERT_TRUE(t.configureTransform(1000.0, 1.0));
    EXPECT_EQ(t.bins(), 500);
    EXPECT_EQ(t.arrays()->frequencies[0], 1.0);
    EXPECT_EQ(t.arrays()->frequencies[499], 500.0);
    EXPECT_EQ(t.scale(), 2.0 / (999.0 * 1000.0));
}

TEST(PowerDensityTransformTest, ACosineAtABinCentreShowsItsPowerInThatBinOnly)
{
    // 1 kHz, 1 s: l = 1000, bins of 1 Hz; f[k] = k + 1.
    PowerDensityTransform t(1, maxPoints);
    ASSERT_TRUE(t.configureTransform(1000.0, 1.0));
    const double amplitude = 3.0;
    const int k = 49; // 50 Hz
    const auto rows = column(1000, [&](std::size_t i) {
        return amplitude * std::cos(2.0 * pi * 50.0 * static_cast<double>(i) / 1000.0);
    });
    ASSERT_EQ(t.addRows(rows.data(), rows.size(), 1, 0, {true}), 1);
    const double* s = t.arrays()->spectra[0];
    const double binWidth = 1.0;
    // Power in the bin: A^2 / 2, within the (l h) / (l h - 1) of the scale.
    EXPECT_NEAR(s[k] * binWidth, amplitude * amplitude / 2.0, 0.01);
    for (int j = 0; j < t.bins(); ++j) {
        if (j != k) {
            EXPECT_LT(std::abs(s[j]), 1e-20) << j;
        }
    }
}

TEST(PowerDensityTransformTest, AConstantGivesZerosAndWhiteNoiseSumsToItsVariance)
{
    // 10 kHz, 1 s: five segments of 2000 samples per window. Channel 0 is a
    // constant, channel 1 white noise of variance 4, in rows of two values
    // that follow a voltage column.
    PowerDensityTransform t(2, maxPoints);
    ASSERT_TRUE(t.configureTransform(10000.0, 1.0));
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 2.0);
    std::vector<double> rows;
    for (int i = 0; i < 10000; ++i) {
        rows.push_back(0.0);
        rows.push_back(-50.0);
        rows.push_back(noise(random));
    }
    // In pieces that end inside segments.
    int finished = 0;
    const std::size_t pieces[] = {1, 1999, 3333, 4667};
    std::size_t at = 0;
    for (std::size_t piece : pieces) {
        finished += t.addRows(rows.data() + at * 3, piece, 3, 1, {true, true});
        at += piece;
    }
    ASSERT_EQ(at, 10000u);
    EXPECT_EQ(finished, 1);
    const auto arrays = t.arrays();
    const double binWidth = 10000.0 / 2000.0;
    double power = 0.0;
    for (int k = 0; k < t.bins(); ++k) {
        EXPECT_LT(std::abs(arrays->spectra[0][k]), 1e-18) << k;
        power += arrays->spectra[1][k] * binWidth;
    }
    EXPECT_NEAR(power, 4.0, 0.15);
}

TEST(PowerDensityTransformTest, ADisabledChannelKeepsItsLastSpectrum)
{
    PowerDensityTransform t(2, maxPoints);
    ASSERT_TRUE(t.configureTransform(1000.0, 1.0));
    std::vector<double> rows;
    for (int i = 0; i < 1000; ++i) {
        rows.push_back(std::cos(2.0 * pi * 10.0 * i / 1000.0));
        rows.push_back(std::cos(2.0 * pi * 20.0 * i / 1000.0));
    }
    ASSERT_EQ(t.addRows(rows.data(), 1000, 2, 0, {true, true}), 1);
    const std::vector<double> before = spectrumOf(t, 1, maxPoints);
    std::vector<double> other(2000, 1.0);
    for (int i = 0; i < 1000; ++i) {
        other[2 * i] = std::cos(2.0 * pi * 30.0 * i / 1000.0);
    }
    ASSERT_EQ(t.addRows(other.data(), 1000, 2, 0, {true, false}), 1);
    EXPECT_EQ(spectrumOf(t, 1, maxPoints), before);
    EXPECT_GT(t.arrays()->spectra[0][29], 0.1);
    EXPECT_LT(t.arrays()->spectra[0][9], 1e-20);
}

TEST(PowerDensityTransformTest, AWindowOfFewerThanTwoSamplesComputesNothingAndKeepsTheAxis)
{
    PowerDensityTransform t(1, maxPoints);
    ASSERT_TRUE(t.configureTransform(1000.0, 1.0));
    const double first = t.arrays()->frequencies[0];
    const double scale = t.scale();
    EXPECT_FALSE(t.configureTransform(1.0, 1.0));
    EXPECT_EQ(t.bins(), 0);
    EXPECT_EQ(t.segmentLength(), 1);
    EXPECT_EQ(t.arrays()->frequencies[0], first);
    EXPECT_EQ(t.scale(), scale);
    const std::vector<double> rows(5000, 1.0);
    EXPECT_EQ(t.addRows(rows.data(), rows.size(), 1, 0, {true}), 0);
    EXPECT_EQ(t.sampleCount(), 0);
}

// One plan serves all channels of a transform. It is made with the first
// complete segment of a configuration, not before (a transform built for a
// view that never starts costs FFTW no planning); a reconfiguration drops
// it, a window without bins keeps it, and destruction frees it, whatever the
// number of channels.
TEST(PowerDensityTransformTest, PlansAreMadeAtTheFirstSegmentAndAllAreDestroyed)
{
    const int before = PowerDensityTransform::livePlans();
    const auto completeASegment = [](PowerDensityTransform& t, int channels) {
        const std::vector<double> rows(
            static_cast<std::size_t>(t.segmentLength() * channels), 1.0);
        t.addRows(rows.data(), static_cast<std::size_t>(t.segmentLength()), channels, 0,
            std::vector<bool>(static_cast<std::size_t>(channels), true));
    };
    {
        auto many = std::make_unique<PowerDensityTransform>(3, maxPoints);
        auto one = std::make_unique<PowerDensityTransform>(1, maxPoints);
        auto none = std::make_unique<PowerDensityTransform>(0, maxPoints);
        EXPECT_EQ(PowerDensityTransform::livePlans(), before);
        for (double window : {0.5, 1.0, 2.0, 1.0}) {
            SCOPED_TRACE(window);
            ASSERT_TRUE(many->configureTransform(1000.0, window));
            ASSERT_TRUE(none->configureTransform(1000.0, window));
            EXPECT_EQ(PowerDensityTransform::livePlans(), before) << "planned before any segment";
            completeASegment(*many, 3);
            completeASegment(*none, 1);
            EXPECT_EQ(PowerDensityTransform::livePlans(), before + 1);
            completeASegment(*many, 3);
            EXPECT_EQ(PowerDensityTransform::livePlans(), before + 1) << "planned again";
        }
        for (double window : {0.5, 2.0}) {
            SCOPED_TRACE(window);
            ASSERT_TRUE(one->configureTransform(1000.0, window));
            completeASegment(*one, 1);
            EXPECT_EQ(PowerDensityTransform::livePlans(), before + 2);
        }
        EXPECT_FALSE(many->configureTransform(1.0, 1.0));
        EXPECT_EQ(PowerDensityTransform::livePlans(), before + 2);
        one.reset();
        EXPECT_EQ(PowerDensityTransform::livePlans(), before + 1);
    }
    EXPECT_EQ(PowerDensityTransform::livePlans(), before);
}

// The spectra do not depend on how the rows come: in one piece, as whole rows
// after a voltage column, or as current values only in blocks of any size.
// Each channel gets its own spectrum (the transforms share one output array),
// equal to a plain DFT of its segments within rounding.
TEST(PowerDensityTransformTest, EachChannelsSpectrumIsItsOwnWhateverTheBlocksItsRowsComeIn)
{
    // 40 Hz, 1 s, at most 16 points: three segments of 13 samples, 6 bins.
    constexpr int channels = 3;
    constexpr std::size_t n = 40;
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> currents(n * channels);
    std::vector<double> wholeRows;
    for (std::size_t i = 0; i < n; ++i) {
        wholeRows.push_back(-70.0);
        for (int c = 0; c < channels; ++c) {
            // Another level and signal on every channel.
            const double v = 10.0 * c + (c + 1) * noise(random)
                + c * std::cos(2.0 * pi * (c + 1) * static_cast<double>(i) / 13.0);
            currents[i * channels + static_cast<std::size_t>(c)] = v;
            wholeRows.push_back(v);
        }
    }
    const std::vector<bool> enabled(channels, true);

    PowerDensityTransform whole(channels, 16);
    ASSERT_TRUE(whole.configureTransform(40.0, 1.0));
    ASSERT_EQ(whole.segmentLength(), 13);
    ASSERT_EQ(whole.segments(), 3);
    EXPECT_EQ(whole.addRows(wholeRows.data(), n, channels + 1, 1, enabled), 1);

    for (std::size_t blockRows : {std::size_t(1), std::size_t(5), std::size_t(64)}) {
        SCOPED_TRACE(blockRows);
        PowerDensityTransform blocks(channels, 16);
        ASSERT_TRUE(blocks.configureTransform(40.0, 1.0));
        int finished = 0;
        for (std::size_t at = 0; at < n; at += blockRows) {
            finished += blocks.addRows(
                currents.data() + at * channels, std::min(blockRows, n - at), channels, 0, enabled);
        }
        EXPECT_EQ(finished, 1);
        for (int c = 0; c < channels; ++c) {
            EXPECT_EQ(spectrumOf(blocks, c, 16), spectrumOf(whole, c, 16)) << "channel " << c;
        }
    }

    const int l = 13;
    const int h = 3;
    for (int c = 0; c < channels; ++c) {
        for (int k = 0; k < whole.bins(); ++k) {
            double sum = 0.0;
            for (int s = 0; s < h; ++s) {
                double re = 0.0;
                double im = 0.0;
                for (int j = 0; j < l; ++j) {
                    const double x = currents[static_cast<std::size_t>((s * l + j) * channels + c)];
                    re += x * std::cos(2.0 * pi * (k + 1) * j / l);
                    im -= x * std::sin(2.0 * pi * (k + 1) * j / l);
                }
                sum += re * re + im * im;
            }
            const double expected = sum * 2.0 / ((l * h - 1.0) * 40.0);
            EXPECT_NEAR(
                whole.arrays()->spectra[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)],
                expected, 1e-12 * (1.0 + expected))
                << "channel " << c << " bin " << k;
        }
    }
}

// The spectra equal, bit for bit, those of the plain arrangement: one
// estimate-mode plan per channel on that channel's own array, each
// segment's squared magnitudes summed over the window and scaled. Segments
// of 2040 samples (the factors of the device's 1 s window at 200 kHz), more
// channels than fit in a cache line of samples, one channel switched off,
// rows after voltage columns in reads that end inside segments.
static void theSpectraEqualThoseOfOnePlanPerChannel()
{
    constexpr int channels = 11;
    constexpr int voltages = 2;
    constexpr int stride = voltages + channels;
    constexpr double rate = 20400.0;
    constexpr std::size_t n = 20400;
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> rows;
    for (std::size_t i = 0; i < n; ++i) {
        for (int v = 0; v < voltages; ++v) {
            rows.push_back(-70.0);
        }
        for (int c = 0; c < channels; ++c) {
            rows.push_back(c * 3.0 + (c + 1) * noise(random)
                + std::cos(2.0 * pi * 50.0 * (c + 1) * static_cast<double>(i) / rate));
        }
    }
    std::vector<bool> enabled(channels, true);
    enabled[4] = false;

    PowerDensityTransform t(channels, maxPoints);
    ASSERT_TRUE(t.configureTransform(rate, 1.0));
    ASSERT_EQ(t.segmentLength(), 2040);
    ASSERT_EQ(t.segments(), 10);
    // Reads of several lengths, so that blocks start and end at every place
    // of the inputs' lines.
    int finished = 0;
    const std::size_t reads[] = {700, 13, 1365, 3, 8};
    for (std::size_t at = 0, k = 0; at < n; at += reads[k % 5], ++k) {
        finished += t.addRows(rows.data() + at * stride,
            std::min<std::size_t>(reads[k % 5], n - at), stride, voltages, enabled);
    }
    ASSERT_EQ(finished, 1);

    const int l = 2040;
    const int h = 10;
    const int bins = l / 2;
    const double scale = 2.0 / ((static_cast<double>(l) * h - 1.0) * rate);
    double* in = fftw_alloc_real(maxPoints);
    fftw_complex* out = fftw_alloc_complex(maxPoints);
    const fftw_plan plan = fftw_plan_dft_r2c_1d(l, in, out, FFTW_ESTIMATE);
    for (int c = 0; c < channels; ++c) {
        SCOPED_TRACE(c);
        const std::vector<double> spectrum = spectrumOf(t, c, maxPoints);
        if (!enabled[static_cast<std::size_t>(c)]) {
            EXPECT_EQ(spectrum, std::vector<double>(maxPoints, 0.0));
            continue;
        }
        std::vector<double> sums(bins, 0.0);
        for (int s = 0; s < h; ++s) {
            for (int j = 0; j < l; ++j) {
                in[j] = rows[static_cast<std::size_t>((s * l + j) * stride + voltages + c)];
            }
            fftw_execute(plan);
            for (int k = 0; k < bins; ++k) {
                const double p = out[k + 1][0] * out[k + 1][0] + out[k + 1][1] * out[k + 1][1];
                sums[static_cast<std::size_t>(k)]
                    = s == 0 ? p : sums[static_cast<std::size_t>(k)] + p;
            }
        }
        int differing = 0;
        for (int k = 0; k < bins; ++k) {
            if (spectrum[static_cast<std::size_t>(k)]
                != sums[static_cast<std::size_t>(k)] * scale) {
                ++differing;
            }
        }
        EXPECT_EQ(differing, 0);
        // The cosine of the channel, 50 (c + 1) Hz, in bins of 10 Hz.
        EXPECT_GT(spectrum[static_cast<std::size_t>(5 * (c + 1) - 1)], 1e-3);
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
}
TEST(PowerDensityTransformTest, TheSpectraEqualThoseOfOnePlanPerChannel)
{
    onBothBuildsOfTheLoops(theSpectraEqualThoseOfOnePlanPerChannel);
}

// Rows that come as 16-bit codes with their resolution give, bit for bit,
// the spectra of their values (code times resolution) in the plain
// arrangement, however the reads cut the segments and whatever comes in
// between: reads of codes of one resolution, of another resolution (a range
// change inside a segment), and of values, in the middle of segments and at
// their starts. More channels than one register's worth of codes, with one
// switched off, after voltage columns.
static void rowsOfCodesGiveTheSpectraOfTheirValues()
{
    constexpr int channels = 19;
    constexpr int voltages = 3;
    constexpr std::size_t stride = voltages + channels;
    constexpr double rate = 20400.0;
    constexpr std::size_t n = 20400;
    constexpr double fine = 0.0625;
    constexpr double coarse = 0.3;
    std::mt19937 random(17);
    std::normal_distribution<double> noise(0.0, 400.0);
    std::vector<int16_t> codes;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t v = 0; v < voltages; ++v) {
            codes.push_back(-7000);
        }
        for (int c = 0; c < channels; ++c) {
            const double x = c * 300.0 + noise(random)
                + 2000.0 * std::cos(2.0 * pi * 50.0 * (c + 1) * static_cast<double>(i) / rate);
            codes.push_back(static_cast<int16_t>(std::lround(x)));
        }
    }
    std::vector<bool> enabled(channels, true);
    enabled[9] = false;

    // Reads of odd lengths (segments of 2040 samples): how each comes.
    enum Kind { Fine, Coarse, Values };
    struct Read {
        std::size_t rows;
        Kind kind;
    };
    const std::vector<Read> pattern = {{700, Fine}, {13, Fine}, {1327, Fine}, {500, Fine},
        {3, Coarse}, {1537, Fine}, {1000, Values}, {9, Fine}, {1031, Fine}, {2040, Coarse},
        {77, Values}, {1963, Fine}, {1, Fine}, {2039, Values}, {1365, Fine}, {8, Fine}};
    std::vector<double> values(n * stride);
    PowerDensityTransform t(channels, maxPoints);
    ASSERT_TRUE(t.configureTransform(rate, 1.0));
    ASSERT_EQ(t.segmentLength(), 2040);
    ASSERT_EQ(t.segments(), 10);
    int finished = 0;
    std::vector<double> scaled;
    for (std::size_t at = 0, k = 0; at < n; at += pattern[k % pattern.size()].rows, ++k) {
        const Read read = pattern[k % pattern.size()];
        const std::size_t rows = std::min(read.rows, n - at);
        const double resolution = read.kind == Coarse ? coarse : fine;
        scaled.clear();
        for (std::size_t i = at * stride; i < (at + rows) * stride; ++i) {
            values[i] = codes[i] * resolution;
            scaled.push_back(values[i]);
        }
        if (read.kind == Values) {
            finished += t.addRows(scaled.data(), rows, stride, voltages, enabled);
        } else {
            finished += t.addCodeRows(
                codes.data() + at * stride, resolution, rows, stride, voltages, enabled);
        }
    }
    ASSERT_EQ(finished, 1);

    const std::vector<std::vector<double>> expected
        = onePlanPerChannel(values, stride, voltages, channels, 2040, 10, rate);
    for (int c = 0; c < channels; ++c) {
        SCOPED_TRACE(c);
        std::vector<double> spectrum = spectrumOf(t, c, 1020);
        if (!enabled[static_cast<std::size_t>(c)]) {
            EXPECT_EQ(spectrum, std::vector<double>(1020, 0.0));
            continue;
        }
        int differing = 0;
        for (std::size_t k = 0; k < spectrum.size(); ++k) {
            differing += spectrum[k] != expected[static_cast<std::size_t>(c)][k] ? 1 : 0;
        }
        EXPECT_EQ(differing, 0);
        // The cosine of the channel, 50 (c + 1) Hz, in bins of 10 Hz.
        EXPECT_GT(spectrum[static_cast<std::size_t>(5 * (c + 1) - 1)], 1e-3);
    }
}
TEST(PowerDensityTransformTest, RowsOfCodesGiveTheSpectraOfTheirValues)
{
    onBothBuildsOfTheLoops(rowsOfCodesGiveTheSpectraOfTheirValues);
}

// Rows staged where they lie and then taken give, bit for bit, the spectra
// and the state of the same rows added as codes, whichever way they are
// staged: reads of up to StageRows rows that end inside segments and
// across their ends, longer reads, reads of another resolution inside a
// segment, rows on and off 8-byte boundaries, and stagings never taken (of
// other codes, of another resolution) before the ones that are. More
// channels than two registers' worth of codes, one switched off inside a
// group of eight and one among the last.
static void stagedRowsTakenGiveTheSpectraOfTheSameRowsAddedAsCodes()
{
    constexpr int channels = 20;
    constexpr std::size_t stride = 24;
    constexpr double rate = 20400.0;
    constexpr std::size_t n = 2 * 10200 + 500;
    constexpr double fine = 0.0625;
    constexpr double coarse = 0.3;
    std::mt19937 random(23);
    std::normal_distribution<double> noise(0.0, 400.0);
    std::vector<int16_t> codes(n * stride);
    std::vector<int16_t> others(n * stride);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t c = 0; c < stride; ++c) {
            const double x = c * 300.0 + noise(random)
                + 2000.0 * std::cos(2.0 * pi * 50.0 * (c + 1) * static_cast<double>(i) / rate);
            codes[i * stride + c] = static_cast<int16_t>(std::lround(x));
            others[i * stride + c] = static_cast<int16_t>(std::lround(noise(random)));
        }
    }
    std::vector<bool> enabled(channels, true);
    enabled[5] = false;
    enabled[18] = false;

    enum Kind { Fine, Coarse };
    struct Read {
        std::size_t rows;
        Kind kind;
        // Other codes staged first and never taken, at this resolution.
        double untaken;
    };
    std::vector<Read> pattern = {{64, Fine, 0.0}, {13, Fine, fine}, {64, Fine, coarse},
        {100, Fine, 0.0}, {3, Coarse, 0.0}, {61, Coarse, fine}, {64, Fine, 0.0}, {1, Fine, fine},
        {64, Fine, 0.0}, {47, Fine, 0.0}, {2040, Fine, fine}, {64, Fine, 0.0}};
    // Then a segment and more in reads of 37 and 64 rows of one resolution,
    // which end across segment ends.
    for (int k = 0; k < 40; ++k) {
        pattern.push_back({k % 2 == 0 ? std::size_t(37) : std::size_t(64), Fine,
            k % 5 == 0 ? coarse : (k % 7 == 0 ? fine : 0.0)});
    }
    // Channel 0 on an 8-byte boundary (the rows start at one), and off it.
    for (const std::size_t first : {std::size_t(4), std::size_t(3)}) {
        SCOPED_TRACE(first);
        PowerDensityTransform staged(channels, maxPoints);
        PowerDensityTransform added(channels, maxPoints);
        ASSERT_TRUE(staged.configureTransform(rate, 0.5));
        ASSERT_TRUE(added.configureTransform(rate, 0.5));
        ASSERT_EQ(staged.segmentLength(), 2040);
        int finishedStaged = 0;
        int finishedAdded = 0;
        for (std::size_t at = 0, k = 0; at < n; at += pattern[k % pattern.size()].rows, ++k) {
            const Read read = pattern[k % pattern.size()];
            const std::size_t rows = std::min(read.rows, n - at);
            const double resolution = read.kind == Coarse ? coarse : fine;
            const std::size_t from = at * stride + first;
            if (read.untaken != 0.0) {
                staged.stageSharedCodeRows(
                    others.data() + from, stride, read.untaken, rows, channels, enabled);
            }
            staged.stageSharedCodeRows(
                codes.data() + from, stride, resolution, rows, channels, enabled);
            finishedStaged += staged.takeStagedRows();
            finishedAdded += added.addCodeRows(codes.data() + at * stride, resolution, rows,
                static_cast<int>(stride), static_cast<int>(first), enabled);
            ASSERT_EQ(staged.sampleCount(), added.sampleCount()) << "read " << k;
            ASSERT_EQ(staged.segmentIndex(), added.segmentIndex()) << "read " << k;
        }
        EXPECT_EQ(finishedStaged, 2);
        EXPECT_EQ(finishedAdded, 2);
        for (int c = 0; c < channels; ++c) {
            SCOPED_TRACE(c);
            EXPECT_EQ(spectrumOf(staged, c, maxPoints), spectrumOf(added, c, maxPoints));
        }
        // Taken only once.
        EXPECT_EQ(staged.takeStagedRows(), 0);
        EXPECT_EQ(staged.sampleCount(), added.sampleCount());
    }
}
TEST(PowerDensityTransformTest, StagedRowsTakenGiveTheSpectraOfTheSameRowsAddedAsCodes)
{
    onBothBuildsOfTheLoops(stagedRowsTakenGiveTheSpectraOfTheSameRowsAddedAsCodes);
}

TEST(PowerDensityTransformTest, ItsArraysTakeNoMemoryUntilASpectrumIsWritten)
{
    // Made for every channel of a board where its view is built; the
    // channels' spectra come in only as the consumer writes them.
    const std::size_t bytes = maxPoints * sizeof(double);
    if (ZeroedBlock::mappedMinimum() > bytes) {
        GTEST_SKIP() << "arrays come from the heap in this build";
    }
    PowerDensityTransform t(3, maxPoints);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(
            tavu_test::residentPages(t.arrays()->spectra[static_cast<std::size_t>(c)], bytes), 0)
            << c;
    }
    ASSERT_TRUE(t.configureTransform(1000.0, 1.0));
    const auto rows = column(3000, [](std::size_t i) { return std::cos(0.1 * i); });
    ASSERT_EQ(t.addRows(rows.data(), 1000, 3, 0, {false, true, false}), 1);
    EXPECT_EQ(tavu_test::residentPages(t.arrays()->spectra[0], bytes), 0);
    EXPECT_GT(tavu_test::residentPages(t.arrays()->spectra[1], bytes), 0);
    EXPECT_EQ(spectrumOf(t, 0, maxPoints), std::vector<double>(maxPoints, 0.0));
}
