// The event detector that examines blocks where they lie (vectors or the
// ring's interleaved rows) against the reference detector that copies every
// block behind the held-back samples: over seeded noisy traces with planted
// events, cut into blocks of many sizes, with settings changed between
// blocks, both must give the same events, series, rates and thresholds to
// the last bit.

#include "analysis/EventDetector.h"
#include "analysis/ReferenceEventDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>
using tavu_test::ReferenceEventDetector;

namespace {

// Physical values in this test are a raw 16-bit value times its step, so the ranges below end at
// the int16 limits: -32768 x 0.1 = -3276.8 and 32767 x 0.1 = 3276.7 for the current, -32768 x
// 0.125 = -4096 and 32767 x 0.125 = 4095.875 for the voltage.
constexpr double CurrentStep = 0.1; // pA per LSB
constexpr double VoltageStep = 0.125; // mV per LSB

RangedMeasurement_t currentRange()
{
    return RangedMeasurement_t(-3276.8, 3276.7, CurrentStep, PrefixPico, "A");
}

RangedMeasurement_t voltageRange()
{
    return RangedMeasurement_t(-4096.0, 4095.875, VoltageStep, PrefixMilli, "V");
}

// Interleaved rows of `columns` 16-bit values: a voltage column that steps
// now and then and, in the last column, a current: seeded Gaussian noise on
// a drifting baseline with square and decaying events of both signs, some of
// them too short, too long or too large for the limits.
struct Trace {
    std::size_t columns = 2;
    std::vector<int16_t> rows;
    std::size_t count() const { return rows.size() / columns; }
};

// The noise and the event depths are in LSB. The ideal current is built first as doubles in
// `level`, and noise, rounding and clamping come last, so overlapping events and drift add up
// without rounding errors.
Trace makeTrace(std::size_t n, unsigned seed, std::size_t columns, double noise)
{
    // One engine feeds the gaps, signs, depths, lengths and noise in turn. An added or removed
    // draw therefore changes everything after it, and with it the number of events a seed yields.
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, noise);
    std::uniform_int_distribution<int> gap(300, 4000);
    std::uniform_int_distribution<int> length(1, 140);
    std::uniform_real_distribution<double> depth(8.0 * noise, 60.0 * noise);
    std::vector<double> level(n, 0.0);
    for (std::size_t t = 0; t < n; ++t) {
        // The baseline drifts by a sine of 200 LSB with a period of about 314000 samples, plus a
        // ramp that reaches about 600 LSB after 300000 samples.
        level[t] = 200.0 * std::sin(static_cast<double>(t) * 2e-5) + 0.002 * static_cast<double>(t);
    }
    bool exponential = false;
    // The gap runs from start to start, not from end to start. An exponential event may span 8 x
    // 140 = 1120 samples while the gap can be 300, so events can overlap and then sum.
    for (std::size_t start = 500; start < n; start += static_cast<std::size_t>(gap(random))) {
        const double d = (random() % 5 == 0 ? 1.0 : -1.0) * depth(random);
        const auto len = static_cast<std::size_t>(length(random));
        // Flipped before use: the first event decays, the second is square, and so on in turn.
        exponential = !exponential;
        // Eight time constants let a decaying event fall to e^-8, about 0.03 % of its depth,
        // before it is cut off. A square event uses only the first `len` samples of this span.
        for (std::size_t t = start; t < n && t < start + 8 * len; ++t) {
            const auto dt = static_cast<double>(t - start);
            if (exponential) {
                level[t] += d * std::exp(-dt / static_cast<double>(len));
            } else if (dt < static_cast<double>(len)) {
                level[t] += d;
            }
        }
    }
    Trace trace;
    trace.columns = columns;
    trace.rows.assign(n * columns, 0);
    int16_t voltage = -560;
    for (std::size_t t = 0; t < n; ++t) {
        // Row 0 meets the condition too, so the trace begins at -520 (-65 mV), not at -560. Each
        // step adds 40 LSB, 5 mV.
        if (t % 7919 == 0) {
            voltage = static_cast<int16_t>(voltage + 40);
        }
        int16_t* row = trace.rows.data() + t * columns;
        for (std::size_t c = 0; c + 1 < columns; ++c) {
            // Columns before the current differ by 3 LSB from one to the next, so reading the
            // wrong voltage column shows up as a different stimulus.
            row[c] = static_cast<int16_t>(voltage + 3 * static_cast<int>(c));
        }
        // The clamp must come before the cast, because converting a double outside the int16 range
        // is undefined.
        row[columns - 1] = static_cast<int16_t>(
            std::clamp(std::round(level[t] + gauss(random)), -32768.0, 32767.0));
    }
    return trace;
}

struct Settings {
    double rateHz = 200000.0;
    double cutoff = 50000.0;
    uint32_t minDuration = 3;
    uint32_t maxDuration = 100;
    double multiplier = 4.0;
    double maxAmplitude = 1.0e6;
    EventsDirection direction = EventsDown;
};

// A change applied to both detectors before block `beforeBlock`.
struct Change {
    // Counted from 0 over the blocks fed, empty ones included. An index beyond the last block of
    // the trace means the change is never applied.
    std::size_t beforeBlock;
    std::function<void(EventDetector&)> apply;
    std::function<void(ReferenceEventDetector&)> applyReference;
};

Change maxDurationChange(std::size_t block, uint32_t samples)
{
    // The values are captured by copy because the functions are stored in the case and run long
    // after this call has returned.
    return {block, [samples](EventDetector& d) { d.setMaxDuration(samples); },
        [samples](ReferenceEventDetector& d) { d.setMaxDuration(samples); }};
}

Change cutoffChange(std::size_t block, double hertz)
{
    return {block, [hertz](EventDetector& d) { d.setCutoffFrequency(hertz); },
        [hertz](ReferenceEventDetector& d) { d.setCutoffFrequency(hertz); }};
}

Change limitsChange(std::size_t block, uint32_t minDuration, double maxAmplitude)
{
    return {block,
        [=](EventDetector& d) {
            d.setMinDuration(minDuration);
            d.setMaxAmplitude(maxAmplitude);
        },
        [=](ReferenceEventDetector& d) {
            d.setMinDuration(minDuration);
            d.setMaxAmplitude(maxAmplitude);
        }};
}

Change directionChange(std::size_t block, EventsDirection direction)
{
    return {block, [=](EventDetector& d) { d.setDirection(direction); },
        [=](ReferenceEventDetector& d) { d.setDirection(direction); }};
}

void expectSameResult(const EventDetectionResult& expected, const EventDetectionResult& actual)
{
    // Equal sizes are required before the loop indexes both lists. A fatal failure leaves only
    // this function, so the caller has to check for failures itself.
    ASSERT_EQ(actual.events.size(), expected.events.size());
    for (std::size_t e = 0; e < expected.events.size(); ++e) {
        SCOPED_TRACE(testing::Message() << "event " << e);
        const DetectedEvent& want = expected.events[e];
        const DetectedEvent& got = actual.events[e];
        EXPECT_EQ(got.record.sampleOffset, want.record.sampleOffset);
        EXPECT_EQ(got.record.stimulus, want.record.stimulus);
        EXPECT_EQ(got.record.samples, want.record.samples);
        EXPECT_EQ(got.amplitude, want.amplitude);
        EXPECT_EQ(got.duration, want.duration);
    }
    EXPECT_EQ(actual.baseline.samples, expected.baseline.samples);
    EXPECT_EQ(actual.baseline.resolution, expected.baseline.resolution);
    EXPECT_EQ(actual.baseline.unit, expected.baseline.unit);
    EXPECT_EQ(actual.stimulus.samples, expected.stimulus.samples);
    EXPECT_EQ(actual.stimulus.resolution, expected.stimulus.resolution);
    EXPECT_EQ(actual.eventsPerSecond, expected.eventsPerSecond);
}

enum class Feed { Vectors, Rows, RowsWithoutVoltage };

struct Case {
    std::string name;
    unsigned seed;
    std::size_t columns;
    double noise;
    // Must hold at least one size above 0: an empty list would make the modulo in `compare` divide
    // by zero, and a list of zeros would never advance through the trace.
    std::vector<std::size_t> blockSizes; // repeated
    Settings settings;
    std::vector<Change> changes;
};

// Feeds the trace to both detectors block by block and compares after every
// block; answers the number of events found.
std::size_t compare(const Case& c, const Trace& trace, Feed feed)
{
    const Settings& s = c.settings;
    const Measurement_t rate(s.rateHz, PrefixNone, "Hz");
    EventDetector detector(
        rate, s.cutoff, s.minDuration, s.maxDuration, s.multiplier, s.maxAmplitude, s.direction);
    ReferenceEventDetector reference(
        rate, s.cutoff, s.minDuration, s.maxDuration, s.multiplier, s.maxAmplitude, s.direction);
    const std::size_t columns = trace.columns;
    const std::size_t n = trace.count();
    std::size_t events = 0;
    std::size_t position = 0;
    // The end is decided by the position, not the block number, so a block of size 0 is fed to
    // both detectors and still moves on to the next size.
    for (std::size_t b = 0; position < n; ++b) {
        SCOPED_TRACE(testing::Message() << "block " << b << " at row " << position);
        for (const Change& change : c.changes) {
            if (change.beforeBlock == b) {
                change.apply(detector);
                change.applyReference(reference);
            }
        }
        // The last block is cut to what remains: sizes 400000, 1200 and 250000 over 2000000 rows
        // make three full rounds (1953600 rows) and a final block of 46400.
        const std::size_t rows = std::min(c.blockSizes[b % c.blockSizes.size()], n - position);
        const int16_t* first = trace.rows.data() + position * columns;
        std::vector<int16_t> raw(rows);
        std::vector<double> currents(rows);
        std::vector<double> voltages(rows);
        for (std::size_t r = 0; r < rows; ++r) {
            raw[r] = first[r * columns + columns - 1];
            currents[r] = raw[r] * CurrentStep;
            // The reference takes no view and so cannot be told that the voltage is missing. It
            // gets zeros instead, which makes a stimulus of 0 the expected result for rows without
            // voltage.
            voltages[r] = feed == Feed::RowsWithoutVoltage ? 0.0 : first[r * columns] * VoltageStep;
        }
        reference.processBlock(raw, currents, voltages, static_cast<uint32_t>(rows), currentRange(),
            voltageRange(), rate);
        if (feed == Feed::Vectors) {
            detector.processBlock(raw, currents, voltages, static_cast<uint32_t>(rows),
                currentRange(), voltageRange(), rate);
        } else {
            SampleRows view;
            view.first = first;
            view.rows = rows;
            // Stride and column indices count 16-bit values, not bytes.
            view.stride = columns;
            view.current = columns - 1;
            view.voltage = feed == Feed::RowsWithoutVoltage ? -1 : 0;
            detector.processRows(view, currentRange(), voltageRange(), rate);
        }
        // Compared after every block, even one without events, so a drift in the learned noise is
        // reported where it begins and not at a later event.
        EXPECT_EQ(detector.threshold(), reference.threshold());
        const EventDetectionResult expected = reference.takeResult();
        events += expected.events.size();
        expectSameResult(expected, detector.takeResult());
        // Stops at the first differing block, as later ones would only repeat the error. The check
        // covers the whole running test: after one failure, each later case or feed ends after its
        // first block, and its low event count may then fail too.
        if (testing::Test::HasFailure()) {
            return events;
        }
        position += rows;
    }
    return events;
}

TEST(EventDetectorAgainstReferenceTest, FindsTheSameEventsOverSeededTraces)
{
    Settings up;
    up.direction = EventsUp;
    Settings tight;
    tight.minDuration = 10;
    tight.maxDuration = 40;
    tight.maxAmplitude = 150.0;
    tight.multiplier = 3.0;
    Settings slow;
    slow.rateHz = 400.0; // decimation factor 0: every sample enters the series
    slow.cutoff = 100.0;
    // The held-back tail is three maximum durations, here 60 samples, so this case's first block
    // of 61 is just one sample longer.
    slow.maxDuration = 20;
    Settings neither;
    neither.direction = static_cast<EventsDirection>(2);
    Settings fast;
    fast.rateHz = 40e6;
    fast.cutoff = 10e6;
    // Gives a tail of 3 x 400 = 1200 samples, exactly the size of the middle block in the 40 MHz
    // case.
    fast.maxDuration = 400;

    // clang-format off
    const std::vector<Case> cases = {
        {"one size", 1, 2, 6.0, {20000}, Settings{}, {}},
        {"sizes around the look-ahead", 2, 2, 6.0, {299, 300, 301, 1, 0, 5000, 150, 151}, Settings{}, {}},
        {"held back whole, then large", 3, 2, 4.0, {120, 90, 60, 40000}, Settings{}, {}},
        {"upward events", 4, 2, 6.0, {7777, 12345}, up, {}},
        {"tight limits", 5, 3, 5.0, {10007, 333, 65536}, tight, {}},
        {"below 1 kHz", 6, 2, 3.0, {61, 700, 2}, slow, {}},
        {"another direction value", 7, 2, 6.0, {9000}, neither, {}},
        {"40 MHz", 8, 2, 8.0, {400000, 1200, 250000}, fast, {}},
        {"quiet trace, many events", 9, 2, 1.0, {4096, 17}, Settings{}, {}},
        {"maximum duration raised and lowered", 10, 2, 6.0, {3000, 250, 8000},
            Settings{}, {maxDurationChange(3, 400), maxDurationChange(9, 30), maxDurationChange(14, 2000)}},
        {"cut-off, limits and direction changed", 11, 4, 6.0, {6000, 2500},
            Settings{}, {cutoffChange(2, 20000.0), limitsChange(5, 8, 200.0), directionChange(8, EventsUp)}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The series keep about 500 values per second, one sample in 80000 at 40 MHz. The longer
        // trace yields some 24 of them, where 300000 samples would give 3.
        const Trace trace
            = makeTrace(c.settings.rateHz > 1e6 ? 2000000 : 300000, c.seed, c.columns, c.noise);
        // The three feeds share one trace, but `compare` builds new detectors each time, so
        // nothing learned carries over.
        for (const Feed feed : {Feed::Vectors, Feed::Rows, Feed::RowsWithoutVoltage}) {
            SCOPED_TRACE(feed == Feed::Vectors ? "vectors"
                    : feed == Feed::Rows       ? "rows"
                                               : "rows without voltage");
            const std::size_t events = compare(c, trace, feed);
            if (c.settings.direction == EventsDown || c.settings.direction == EventsUp) {
                // The traces are meant to exercise the event path.
                EXPECT_GT(events, 5u);
            }
        }
    }
}

} // namespace
