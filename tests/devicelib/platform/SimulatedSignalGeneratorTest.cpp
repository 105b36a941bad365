/*
 * Draws voltage and current codes from a seeded signal generator and checks them against the
 * holding voltages, the membrane model, the noise, the random events and the code resolution. A
 * generator first gets its sampling rate and resolutions, then holding voltages or cells. Drawing
 * samples moves its state on, so several tests draw and discard a stretch to let the membrane
 * settle before they measure. Fixed seeds make the random parts repeatable, and their limits are
 * wide statistical bounds. Later tests draw whole blocks, in which the codes of all channels for
 * one sample lie side by side.
 */
#include "devicelib/platform/simulated/SimulatedSignalGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

using sim::SimulatedSignalGenerator;

namespace {

constexpr double MillivoltsPerCode = 0.125;
constexpr double PicoampsPerCode = 0.25;

// Holds raw codes; a test multiplies them by the resolution it has set to get mV or pA.
struct Trace {
    std::vector<std::vector<int16_t>> voltages; // [channel][sample]
    std::vector<std::vector<int16_t>> currents;
};

// Draws one sample at a time and sorts the codes by channel. The generator keeps its state, so a
// call whose result is ignored serves to let time pass.
Trace record(SimulatedSignalGenerator& g, std::size_t samples)
{
    Trace t;
    t.voltages.assign(g.voltageChannels(), {});
    t.currents.assign(g.currentChannels(), {});
    std::vector<int16_t> v(g.voltageChannels());
    std::vector<int16_t> i(g.currentChannels());
    for (std::size_t s = 0; s < samples; ++s) {
        g.next(v.data(), i.data());
        for (std::size_t c = 0; c < v.size(); ++c) {
            t.voltages[c].push_back(v[c]);
        }
        for (std::size_t c = 0; c < i.size(); ++c) {
            t.currents[c].push_back(i[c]);
        }
    }
    return t;
}

// Takes a copy because nth_element reorders it, and needs at least one value. For an even count it
// gives the upper of the two middle values. Brief events hardly move a median, so it stands for
// the steady level better than a mean would.
double median(std::vector<int16_t> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// At 20 kHz a millisecond is 20 samples, which the sample counts in the tests below build on.
SimulatedSignalGenerator makeGenerator(uint64_t seed = 7)
{
    SimulatedSignalGenerator g(3, 3, seed);
    g.setSamplingRate(20000.0);
    g.setResolutions(MillivoltsPerCode, PicoampsPerCode);
    return g;
}

} // namespace

TEST(SimulatedSignalGenerator, VoltagesFollowTheHoldingVoltages)
{
    SimulatedSignalGenerator g = makeGenerator();
    g.setHoldingVoltages({-40.0, 12.5, 100.0});
    const Trace t = record(g, 2000);
    const double expected[] = {-40.0, 12.5, 100.0};
    for (std::size_t c = 0; c < 3; ++c) {
        // The extremes bound the whole trace, its first sample included, so the voltage must be at
        // its new value at once and stay within two codes, 0.25 mV.
        const auto [lo, hi] = std::minmax_element(t.voltages[c].begin(), t.voltages[c].end());
        EXPECT_NEAR(*lo * MillivoltsPerCode, expected[c], 2 * MillivoltsPerCode) << c;
        EXPECT_NEAR(*hi * MillivoltsPerCode, expected[c], 2 * MillivoltsPerCode) << c;
    }
}

TEST(SimulatedSignalGenerator, CurrentsFollowTheMembraneModel)
{
    SimulatedSignalGenerator g = makeGenerator();
    g.setHoldingVoltages({-60.0, -60.0, -60.0});
    // One second of samples.
    record(g, 20000); // settle at -60 mV
    const double before = g.steadyCurrentPicoamps(0);
    const Trace settled = record(g, 4000);
    EXPECT_NEAR(median(settled.currents[0]) * PicoampsPerCode, before, 3.0);

    // A 20 mV step: a capacitive transient far above the leak current, which
    // decays within a few milliseconds to the new steady current.
    g.setHoldingVoltages({-40.0, -60.0, -60.0});
    const double after = g.steadyCurrentPicoamps(0);
    EXPECT_GT(after, before); // (V - E) / (Rs + Rm) grows with V
    // Recorded straight after the step, with nothing discarded, since the transient is in the
    // first samples.
    const Trace step = record(g, 4000);
    // The first five samples are 0.25 ms. Even at 15 MOhm the step gives 20 mV / 15 MOhm, about
    // 1333 pA, so the limit of 500 pA leaves room for the decay up to the first reading.
    const int16_t peak = *std::max_element(step.currents[0].begin(), step.currents[0].begin() + 5);
    EXPECT_GT(peak * PicoampsPerCode, 500.0); // about 20 mV / Rs (5-15 MOhm)
    // Leaves out the first 50 ms, by when the transient must be gone.
    const std::vector<int16_t> tail(step.currents[0].begin() + 1000, step.currents[0].end());
    EXPECT_NEAR(median(tail) * PicoampsPerCode, after, 3.0);
    // The unchanged channel shows no transient.
    EXPECT_LT(*std::max_element(step.currents[1].begin(), step.currents[1].end()) * PicoampsPerCode,
        g.steadyCurrentPicoamps(1) + 30.0);
}

TEST(SimulatedSignalGenerator, NoiseAndSpontaneousEvents)
{
    SimulatedSignalGenerator g = makeGenerator();
    g.setHoldingVoltages({-70.0, -70.0, -70.0});
    record(g, 2000);
    const Trace t = record(g, 20000 * 10); // ten seconds
    for (std::size_t c = 0; c < 3; ++c) {
        const std::vector<int16_t>& x = t.currents[c];
        const double base = median(x) * PicoampsPerCode;
        // Noise: the readings are not all equal.
        const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
        // More than 4 codes is a spread of more than 1 pA.
        EXPECT_GT(*hi - *lo, 4) << c;
        // Events: inward excursions of the 0.5 ms mean below the baseline,
        // a few per second.
        std::size_t events = 0;
        bool inEvent = false;
        // The window is the ten samples before s, so s starts at 10 to keep it inside the trace.
        // Averaging lowers the noise, which could otherwise pass for small events.
        for (std::size_t s = 10; s < x.size(); ++s) {
            const double mean
                = std::accumulate(x.begin() + s - 10, x.begin() + s, 0.0) / 10.0 * PicoampsPerCode;
            // Two thresholds keep one event from counting twice: it begins more than 7 pA below
            // the baseline and ends only when the mean is back within 3 pA, so noise around a
            // single limit cannot split it.
            if (!inEvent && base - mean > 7.0) {
                inEvent = true;
                ++events;
            } else if (inEvent && base - mean < 3.0) {
                inEvent = false;
            }
        }
        // Over ten seconds these limits allow 0.3 to 10 events a second.
        EXPECT_GE(events, 3u) << c;
        EXPECT_LE(events, 100u) << c;
    }
}

TEST(SimulatedSignalGenerator, SameSeedSameTracesAndCodesScaleWithResolution)
{
    SimulatedSignalGenerator a = makeGenerator(99);
    SimulatedSignalGenerator b = makeGenerator(99);
    SimulatedSignalGenerator c = makeGenerator(100);
    for (SimulatedSignalGenerator* g : {&a, &b, &c}) {
        g->setHoldingVoltages({10.0, 20.0, 30.0});
    }
    const Trace ta = record(a, 500);
    // Equal traces need the same seed and the same number of samples drawn before, so both
    // generators are recorded from their start.
    EXPECT_EQ(ta.currents, record(b, 500).currents);
    EXPECT_NE(ta.currents, record(c, 500).currents);

    // Coarser codes: the same current reads as fewer codes.
    SimulatedSignalGenerator fine = makeGenerator(5);
    SimulatedSignalGenerator coarse = makeGenerator(5);
    // Voltage codes become twice as large and current codes four times, 0.25 mV and 1 pA.
    coarse.setResolutions(2 * MillivoltsPerCode, 4 * PicoampsPerCode);
    for (SimulatedSignalGenerator* g : {&fine, &coarse}) {
        g->setHoldingVoltages({80.0, 80.0, 80.0});
        record(*g, 20000);
    }
    const Trace tf = record(fine, 2000);
    const Trace tc = record(coarse, 2000);
    // 80 mV / 0.25 mV is 320 codes.
    EXPECT_NEAR(median(tc.voltages[0]), 80.0 / (2 * MillivoltsPerCode), 1.0);
    // Four fine codes make one coarse code, so the factor brings both medians to the fine scale.
    // The tolerance of 8 fine codes is 2 pA.
    EXPECT_NEAR(median(tc.currents[0]) * 4, median(tf.currents[0]), 8.0);
}

TEST(SimulatedSignalGenerator, ReadingsSaturateAtTheCodeRange)
{
    SimulatedSignalGenerator g(1, 1, 3);
    g.setSamplingRate(10000.0);
    // At 0.001 mV per code, 500 mV would be 500000 codes, far beyond 16 bits. The reading must
    // stop at 32767; cut to its low 16 bits it would come out as -24288.
    g.setResolutions(0.001, 0.001);
    g.setHoldingVoltages({500.0});
    const Trace t = record(g, 100);
    EXPECT_EQ(t.voltages[0].back(), 32767);
    EXPECT_EQ(t.currents[0].back(), 32767);
}

namespace {

// A cell on every current channel with the given events and noise, the
// membrane settled at 0 mV.
void putCells(SimulatedSignalGenerator& g, double eventRateHz, double noisePicoamps)
{
    // The negative amplitude makes the events inward, as downward steps in the codes. Fields not
    // set here keep the defaults of the cell.
    sim::SimulatedCell cell;
    cell.eventRateHz = eventRateHz;
    cell.eventPicoamps = -40.0;
    cell.eventDecayMicroseconds = 500.0;
    cell.noisePicoamps = noisePicoamps;
    for (uint32_t c = 0; c < g.currentChannels(); ++c) {
        g.setCell(c, cell);
    }
}

// The codes less their mean, over their standard deviation.
std::vector<double> standardised(const std::vector<int16_t>& codes)
{
    const double n = static_cast<double>(codes.size());
    const double mean = std::accumulate(codes.begin(), codes.end(), 0.0) / n;
    double squares = 0.0;
    for (int16_t code : codes) {
        squares += (code - mean) * (code - mean);
    }
    // The codes must not all be equal: a deviation of zero would turn the quotients into NaN.
    // Dividing by n rather than n - 1 makes the correlation of a trace with itself at lag 0 come
    // out as 1.
    const double deviation = std::sqrt(squares / n);
    std::vector<double> z;
    z.reserve(codes.size());
    for (int16_t code : codes) {
        z.push_back((code - mean) / deviation);
    }
    return z;
}

// The correlation of a with b `lag` samples later (both standardised).
double correlation(const std::vector<double>& a, const std::vector<double>& b, std::size_t lag)
{
    // The lag must be smaller than the shorter trace, because the unsigned difference would wrap
    // round. The sum is divided by the number of pairs that overlap, so long lags are not
    // understated.
    const std::size_t n = std::min(a.size(), b.size()) - lag;
    double sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        sum += a[k] * b[k + lag];
    }
    return sum / static_cast<double>(n);
}

} // namespace

// A board's frame of many samples is made in one call; it must read exactly
// as the same samples made one by one, events, a change of holding voltage
// and suspended events included.
TEST(SimulatedSignalGenerator, ABlockOfSamplesReadsAsSampleBySample)
{
    // The block is counted in samples per channel, so a call fills block * channels codes.
    struct Case {
        uint32_t channels;
        std::size_t block;
    };
    for (const Case& k : {Case{1, 1024}, Case{2, 512}, Case{4, 256}, Case{7, 300}, Case{16, 5}}) {
        // Equal seeds and equal settings are what allow an exact comparison rather than a
        // statistical one.
        SimulatedSignalGenerator one(k.channels, k.channels, 21);
        SimulatedSignalGenerator block(k.channels, k.channels, 21);
        std::vector<int16_t> v(k.block * k.channels);
        std::vector<int16_t> i(k.block * k.channels);
        std::vector<int16_t> vb(v.size());
        std::vector<int16_t> ib(i.size());
        for (SimulatedSignalGenerator* g : {&one, &block}) {
            g->setSamplingRate(1e6);
            g->setResolutions(MillivoltsPerCode, PicoampsPerCode);
            // Several events in every block.
            putCells(*g, 5000.0, 2.0);
        }
        for (int b = 0; b < 12; ++b) {
            // Blocks 0 to 3 run at the starting voltage, 4 to 7 at -20 mV with events, and 8 to 11
            // at 35 mV with events suspended. Both generators change between blocks, before either
            // draws the next one.
            if (b == 4 || b == 8) {
                for (SimulatedSignalGenerator* g : {&one, &block}) {
                    g->setHoldingVoltages(std::vector<double>(k.channels, b == 4 ? -20.0 : 35.0));
                    g->setEventsSuspended(b == 8);
                }
            }
            for (std::size_t s = 0; s < k.block; ++s) {
                // Sample s starts at s * channels, which builds the same layout as the block call
                // writes.
                one.next(&v[s * k.channels], &i[s * k.channels]);
            }
            block.next(vb.data(), ib.data(), k.block);
            // Both generators run on from block to block, so a difference in the state left behind
            // by one block can still show in a later one.
            ASSERT_EQ(vb, v) << k.channels << " channels, block " << b;
            ASSERT_EQ(ib, i) << k.channels << " channels, block " << b;
        }
    }
}

// The noise comes from a table of normal values read from random places:
// over a second of a fast board it must keep the cell's standard deviation,
// show no period (the table's length, the longest block) and no link
// between neighbouring channels.
TEST(SimulatedSignalGenerator, NoiseKeepsItsDeviationAndShowsNoPeriod)
{
    constexpr double rate = 200000.0;
    constexpr double noise = 2.0;
    // Fine codes make the deviation of 2 pA about 200 codes, so rounding to whole codes adds next
    // to nothing to it.
    constexpr double picoampsPerCode = 0.01;
    struct Case {
        uint32_t channels;
        std::size_t block;
    };
    for (const Case& k : {Case{1, 1024}, Case{2, 1}, Case{16, 1}, Case{16, 200}}) {
        SimulatedSignalGenerator g(k.channels, k.channels, 5);
        g.setSamplingRate(rate);
        g.setResolutions(MillivoltsPerCode, picoampsPerCode);
        // Without events only the noise is left; their decays would link neighbouring samples and
        // raise the correlations.
        putCells(g, 0.0, noise);
        std::vector<std::vector<int16_t>> traces(2);
        std::vector<int16_t> v(k.block * k.channels);
        std::vector<int16_t> i(k.block * k.channels);
        // Draws whole blocks until at least one second is covered, so the trace can run over:
        // blocks of 1024 give 196 * 1024 = 200704 samples.
        for (std::size_t s = 0; s < static_cast<std::size_t>(rate); s += k.block) {
            g.next(v.data(), i.data(), k.block);
            for (std::size_t b = 0; b < k.block; ++b) {
                for (std::size_t c = 0; c < std::min<std::size_t>(2, k.channels); ++c) {
                    traces[c].push_back(i[b * k.channels + c]);
                }
            }
        }
        const std::vector<int16_t>& x = traces[0];
        const double mean = std::accumulate(x.begin(), x.end(), 0.0) / x.size();
        double squares = 0.0;
        for (int16_t code : x) {
            squares += (code - mean) * (code - mean);
        }
        const double deviation = std::sqrt(squares / x.size()) * picoampsPerCode;
        EXPECT_NEAR(deviation, noise, 0.03 * noise) << k.channels;
        // The mean of 200000 independent values with a deviation of 2 pA varies by about 0.0045
        // pA, so 0.05 pA is a wide limit.
        EXPECT_NEAR(mean * picoampsPerCode, g.steadyCurrentPicoamps(0), 0.05) << k.channels;

        const std::vector<double> z = standardised(x);
        std::vector<std::size_t> lags;
        for (std::size_t lag = 1; lag <= 64; ++lag) {
            lags.push_back(lag);
        }
        // Past the close neighbours only multiples of 128 are tried, 1024 and 16384 among them,
        // which keeps the work to 200 lags in all.
        for (std::size_t lag = 128; lag <= 16384 + 1024; lag += 128) {
            lags.push_back(lag);
        }
        for (std::size_t lag : lags) {
            // Independent noise of this length gives correlations of about 1 / sqrt(200000) =
            // 0.002, a tenth of the limit, while a repeat at a tested lag would come near 1.
            ASSERT_LT(std::fabs(correlation(z, z, lag)), 0.02) << k.channels << " lag " << lag;
        }
        // With a single channel the second trace is empty and cannot be standardised.
        if (k.channels > 1) {
            EXPECT_LT(std::fabs(correlation(z, standardised(traces[1]), 0)), 0.03) << k.channels;
        }
    }
}

// Events arrive at random at the cell's rate.
TEST(SimulatedSignalGenerator, EventsArriveAtTheCellsRate)
{
    SimulatedSignalGenerator g(1, 1, 17);
    g.setSamplingRate(10000.0);
    g.setResolutions(MillivoltsPerCode, PicoampsPerCode);
    // Noise of 0.1 pA is less than half a code, so large jumps between samples come from events.
    putCells(g, 50.0, 0.1);
    const Trace t = record(g, 10000 * 20);
    const std::vector<int16_t>& x = t.currents[0];
    std::size_t onsets = 0;
    // An onset drops the current within one sample, while the decay after it rises and is not
    // counted. Two events that start in the same sample count as one.
    for (std::size_t s = 1; s < x.size(); ++s) {
        // The smallest event is 20 pA.
        onsets += (x[s] - x[s - 1]) * PicoampsPerCode < -15.0 ? 1 : 0;
    }
    // 1000 expected; the count varies by about 32.
    EXPECT_GT(onsets, 850u);
    // Both limits lie 150 from the expected count, between four and five standard deviations.
    EXPECT_LT(onsets, 1150u);
}
