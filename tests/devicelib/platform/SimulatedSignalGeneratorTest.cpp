#include "devicelib/platform/simulated/SimulatedSignalGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

using tavu::sim::SimulatedSignalGenerator;

namespace {

constexpr double kMillivoltsPerCode = 0.125;
constexpr double kPicoampsPerCode = 0.25;

struct Trace {
    std::vector<std::vector<int16_t>> voltages; // [channel][sample]
    std::vector<std::vector<int16_t>> currents;
};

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

double median(std::vector<int16_t> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

SimulatedSignalGenerator makeGenerator(uint64_t seed = 7)
{
    SimulatedSignalGenerator g(3, 3, seed);
    g.setSamplingRate(20000.0);
    g.setResolutions(kMillivoltsPerCode, kPicoampsPerCode);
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
        const auto [lo, hi] = std::minmax_element(t.voltages[c].begin(), t.voltages[c].end());
        EXPECT_NEAR(*lo * kMillivoltsPerCode, expected[c], 2 * kMillivoltsPerCode) << c;
        EXPECT_NEAR(*hi * kMillivoltsPerCode, expected[c], 2 * kMillivoltsPerCode) << c;
    }
}

TEST(SimulatedSignalGenerator, CurrentsFollowTheMembraneModel)
{
    SimulatedSignalGenerator g = makeGenerator();
    g.setHoldingVoltages({-60.0, -60.0, -60.0});
    record(g, 20000); // settle at -60 mV
    const double before = g.steadyCurrentPicoamps(0);
    const Trace settled = record(g, 4000);
    EXPECT_NEAR(median(settled.currents[0]) * kPicoampsPerCode, before, 3.0);

    // A 20 mV step: a capacitive transient far above the leak current, which
    // decays within a few milliseconds to the new steady current.
    g.setHoldingVoltages({-40.0, -60.0, -60.0});
    const double after = g.steadyCurrentPicoamps(0);
    EXPECT_GT(after, before); // (V - E) / (Rs + Rm) grows with V
    const Trace step = record(g, 4000);
    const int16_t peak = *std::max_element(step.currents[0].begin(), step.currents[0].begin() + 5);
    EXPECT_GT(peak * kPicoampsPerCode, 500.0); // about 20 mV / Rs (5-15 MOhm)
    const std::vector<int16_t> tail(step.currents[0].begin() + 1000, step.currents[0].end());
    EXPECT_NEAR(median(tail) * kPicoampsPerCode, after, 3.0);
    // The unchanged channel shows no transient.
    EXPECT_LT(
        *std::max_element(step.currents[1].begin(), step.currents[1].end()) * kPicoampsPerCode,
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
        const double base = median(x) * kPicoampsPerCode;
        // Noise: the readings are not all equal.
        const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
        EXPECT_GT(*hi - *lo, 4) << c;
        // Events: inward excursions of the 0.5 ms mean below the baseline,
        // a few per second.
        std::size_t events = 0;
        bool inEvent = false;
        for (std::size_t s = 10; s < x.size(); ++s) {
            const double mean
                = std::accumulate(x.begin() + s - 10, x.begin() + s, 0.0) / 10.0 * kPicoampsPerCode;
            if (!inEvent && base - mean > 7.0) {
                inEvent = true;
                ++events;
            } else if (inEvent && base - mean < 3.0) {
                inEvent = false;
            }
        }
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
    EXPECT_EQ(ta.currents, record(b, 500).currents);
    EXPECT_NE(ta.currents, record(c, 500).currents);

    // Coarser codes: the same current reads as fewer codes.
    SimulatedSignalGenerator fine = makeGenerator(5);
    SimulatedSignalGenerator coarse = makeGenerator(5);
    coarse.setResolutions(2 * kMillivoltsPerCode, 4 * kPicoampsPerCode);
    for (SimulatedSignalGenerator* g : {&fine, &coarse}) {
        g->setHoldingVoltages({80.0, 80.0, 80.0});
        record(*g, 20000);
    }
    const Trace tf = record(fine, 2000);
    const Trace tc = record(coarse, 2000);
    EXPECT_NEAR(median(tc.voltages[0]), 80.0 / (2 * kMillivoltsPerCode), 1.0);
    EXPECT_NEAR(median(tc.currents[0]) * 4, median(tf.currents[0]), 8.0);
}

TEST(SimulatedSignalGenerator, ReadingsSaturateAtTheCodeRange)
{
    SimulatedSignalGenerator g(1, 1, 3);
    g.setSamplingRate(10000.0);
    g.setResolutions(0.001, 0.001);
    g.setHoldingVoltages({500.0});
    const Trace t = record(g, 100);
    EXPECT_EQ(t.voltages[0].back(), 32767);
    EXPECT_EQ(t.currents[0].back(), 32767);
}
