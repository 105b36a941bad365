#include "analysis/EventDetector.h"
#include "analysis/FirstOrderIirFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr double Fs = 200000.0; // Hz
constexpr double CurrentStep = 0.1; // current per LSB, pA
const double Pi = std::acos(-1.0);
// A cut-off of fs / pi makes the signal filter the mean of the last two
// baseline-subtracted samples (w = 2, a1 = 0): a square event of N samples is
// then beyond the threshold for exactly N + 1 samples, an event length of N.
const double TwoTapCutoff = Fs / Pi;
constexpr uint32_t MinDuration = 4;
constexpr uint32_t MaxDuration = 100;

Measurement_t rate(double value, int32_t prefix)
{
    Measurement_t m;
    m.value = value;
    m.prefix = prefix;
    m.unit = "Hz";
    return m;
}

Measurement_t rate200k()
{
    return rate(200.0, 6); // 200 kHz
}

RangedMeasurement_t currentRange()
{
    RangedMeasurement_t r;
    r.min = -3276.8;
    r.max = 3276.7;
    r.step = CurrentStep;
    r.prefix = 1; // pA
    r.unit = "A";
    return r;
}

RangedMeasurement_t voltageRange()
{
    RangedMeasurement_t r;
    r.min = -500.0;
    r.max = 500.0;
    r.step = 1.0;
    r.prefix = 4; // mV
    r.unit = "V";
    return r;
}

enum class Shape { Square, Exponential };

// One event planted in a synthetic trace: depth in LSB (negative goes down).
// A square event lasts length samples; an exponential one jumps to depth at
// start and decays with time constant tau samples.
struct Planted {
    uint64_t start;
    uint32_t length;
    double depth;
    Shape shape = Shape::Square;
    double tau = 0.0;
};

struct Trace {
    std::vector<int16_t> raw;
    std::vector<double> currents;
    std::vector<double> voltages;
};

Trace makeTrace(size_t n, const std::vector<Planted>& events, double baseline = 0.0,
    double noise = 2.0, unsigned seed = 7, double voltage = -50.7)
{
    std::vector<double> level(n, baseline);
    for (const Planted& e : events) {
        if (e.shape == Shape::Square) {
            for (uint64_t t = e.start; t < e.start + e.length && t < n; ++t) {
                level[t] += e.depth;
            }
        } else {
            for (uint64_t t = e.start; t < n; ++t) {
                const double v = e.depth * std::exp(-static_cast<double>(t - e.start) / e.tau);
                if (std::fabs(v) < 0.01) {
                    break;
                }
                level[t] += v;
            }
        }
    }
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, noise);
    Trace tr;
    for (size_t t = 0; t < n; ++t) {
        const double v = std::clamp(std::round(level[t] + gauss(rng)), -32768.0, 32767.0);
        tr.raw.push_back(static_cast<int16_t>(v));
        tr.currents.push_back(v * CurrentStep);
        tr.voltages.push_back(voltage);
    }
    return tr;
}

struct Collected {
    std::vector<DetectedEvent> events;
    std::vector<double> eventsPerSecond; // one per result
    std::vector<int16_t> baseline;
    std::vector<int16_t> stimulus;
    std::vector<EventDetectionResult> results;
};

// Feeds the trace in blocks of the given sizes (repeated), taking the result
// after every block as the consumer does.
Collected run(EventDetector& detector, const Trace& tr, const std::vector<size_t>& blockSizes,
    const Measurement_t& samplingRate = rate200k())
{
    Collected c;
    size_t pos = 0;
    for (size_t b = 0; pos < tr.raw.size(); ++b) {
        const size_t n = std::min(blockSizes[b % blockSizes.size()], tr.raw.size() - pos);
        const auto from = static_cast<std::ptrdiff_t>(pos);
        const auto to = static_cast<std::ptrdiff_t>(pos + n);
        detector.processBlock({tr.raw.begin() + from, tr.raw.begin() + to},
            {tr.currents.begin() + from, tr.currents.begin() + to},
            {tr.voltages.begin() + from, tr.voltages.begin() + to}, static_cast<uint32_t>(n),
            currentRange(), voltageRange(), samplingRate);
        EventDetectionResult r = detector.takeResult();
        c.events.insert(c.events.end(), r.events.begin(), r.events.end());
        c.eventsPerSecond.push_back(r.eventsPerSecond);
        c.baseline.insert(c.baseline.end(), r.baseline.samples.begin(), r.baseline.samples.end());
        c.stimulus.insert(c.stimulus.end(), r.stimulus.samples.begin(), r.stimulus.samples.end());
        c.results.push_back(std::move(r));
        pos += n;
    }
    return c;
}

EventDetector makeDetector(double cutoff = TwoTapCutoff, double stdMultiplier = 5.0,
    double maxAmplitude = 1.0e6, EventsDirection direction = EventsDown)
{
    return EventDetector(
        rate200k(), cutoff, MinDuration, MaxDuration, stdMultiplier, maxAmplitude, direction);
}

// With the two-tap signal filter every planted square event must come back
// with its exact position, length and depth.
void expectExactly(const std::vector<DetectedEvent>& found, const std::vector<Planted>& planted)
{
    ASSERT_EQ(found.size(), planted.size());
    for (size_t i = 0; i < planted.size(); ++i) {
        const Planted& p = planted[i];
        const DetectedEvent& e = found[i];
        SCOPED_TRACE(
            testing::Message() << "event at " << p.start << ", " << p.length << " samples");
        EXPECT_EQ(e.record.sampleOffset, p.start - 3 * p.length);
        EXPECT_DOUBLE_EQ(e.duration, p.length / Fs);
        EXPECT_NEAR(e.amplitude, std::fabs(p.depth) * CurrentStep, 3.0);
        // The window: three lengths before the event, the event, up to three
        // lengths after it (less when clipped at the end of the block).
        const auto& s = e.record.samples;
        ASSERT_LE(s.size(), 7u * p.length);
        ASSERT_GE(s.size(), 4u * p.length + 1);
        for (size_t k = 0; k < s.size(); ++k) {
            const bool inside = k >= 3u * p.length && k < 4u * p.length;
            const double expected = inside ? p.depth : 0.0;
            ASSERT_NEAR(s[k], expected, 30.0) << "window sample " << k;
        }
        EXPECT_EQ(e.record.stimulus, -50);
    }
}

std::vector<Planted> squareEvents(
    const std::vector<std::pair<uint64_t, uint32_t>>& startAndLength, double depth)
{
    std::vector<Planted> p;
    for (const auto& [start, length] : startAndLength) {
        p.push_back({start, length, depth});
    }
    return p;
}

} // namespace

TEST(EventDetectorTest, FindsSquareEventsWithTheirPositionLengthAndDepth)
{
    for (const double depth : {-5000.0, 5000.0}) {
        SCOPED_TRACE(depth < 0 ? "down" : "up");
        const auto planted = squareEvents(
            {{60000, 5}, {70000, 99}, {83000, 40}, {101000, 17}, {150000, 60}}, depth);
        const Trace tr = makeTrace(200000, planted);
        EventDetector d = makeDetector(TwoTapCutoff, 5.0, 1.0e6, depth < 0 ? EventsDown : EventsUp);
        const Collected c = run(d, tr, {20000});
        expectExactly(c.events, planted);
        EXPECT_GT(d.threshold(), 0.0);
    }
}

TEST(EventDetectorTest, EventsStraddlingBlockBoundariesAreFoundWhateverTheBlockSizes)
{
    // Events are planted just before, across and just after block boundaries
    // and in the held-back tail of a block; every layout must give the same
    // events with the same positions.
    const std::vector<std::vector<size_t>> layouts = {
        {20000}, {7001, 15013, 293, 41, 30011, 2999},
        {250, 333, 97}, // shorter than the held-back tail: blocks wait for the next
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(testing::Message() << "first block " << layout.front());
        // The block boundaries of this layout after the learning blocks.
        std::vector<uint64_t> boundaries;
        uint64_t pos = 0;
        for (size_t b = 0; pos < 380000; ++b) {
            pos += layout[b % layout.size()];
            if (pos > 40000 && (boundaries.empty() || pos > boundaries.back() + 4000)) {
                boundaries.push_back(pos);
            }
        }
        std::vector<Planted> planted;
        const int32_t shifts[] = {-30, -1, 0, 1, 25, -300, -301, 2};
        const uint32_t lengths[] = {60, 9, 33, 70, 12, 50, 20, 99};
        for (size_t i = 0; i + 1 < boundaries.size() && planted.size() < 40; ++i) {
            const uint32_t length = lengths[i % 8];
            planted.push_back(
                {static_cast<uint64_t>(static_cast<int64_t>(boundaries[i]) + shifts[i % 8]), length,
                    -4000.0});
        }
        const Trace tr = makeTrace(pos, planted);
        EventDetector d = makeDetector();
        const Collected c = run(d, tr, layout);
        expectExactly(c.events, planted);
    }
}

// Kept on purpose: an event whose window begins before the block being
// examined still yields its record, its window taken from the samples kept
// from the block before. Where a block begins depends only on how the reads
// happen to fall; dropping such events would lose real events at random.
TEST(EventDetectorTest, EventsNearTheStartOfABlockKeepTheirWholeWindow)
{
    // The examination of the second block starts at stream index 9700 (the
    // last 300 samples of the first block are held back); an event a few
    // samples later needs the samples before it, which belong to the block
    // examined before.
    const auto planted = squareEvents({{20000 - 300 + 2, 50}, {40000 - 300 + 10, 90}}, -5000.0);
    const Trace tr = makeTrace(60000, planted);
    EventDetector d = makeDetector();
    const Collected c = run(d, tr, {10000, 10000, 20000, 20000});
    expectExactly(c.events, planted);
    ASSERT_EQ(c.events.size(), 2u);
    EXPECT_EQ(c.events[0].record.samples.size(), 7u * 50);
}

TEST(EventDetectorTest, ExponentialEventsAreTimedByTheirStayBeyondTheThreshold)
{
    for (const double depth : {-3000.0, 3000.0}) {
        SCOPED_TRACE(depth < 0 ? "down" : "up");
        std::vector<Planted> planted;
        for (int i = 0; i < 12; ++i) {
            planted.push_back(
                {static_cast<uint64_t>(50000 + 9973 * i), 0, depth, Shape::Exponential, 4.0 + i});
        }
        const Trace tr = makeTrace(200000, planted);
        EventDetector d = makeDetector(TwoTapCutoff, 5.0, 1.0e6, depth < 0 ? EventsDown : EventsUp);
        const Collected c = run(d, tr, {16384});
        ASSERT_EQ(c.events.size(), planted.size());
        const double threshold = d.threshold() / CurrentStep; // LSB
        for (size_t i = 0; i < planted.size(); ++i) {
            const Planted& p = planted[i];
            SCOPED_TRACE(testing::Message() << "tau " << p.tau);
            // Noise-free model: the two-tap mean of the decaying event stays
            // beyond the threshold for `beyond` samples. The event's first
            // sample moves the baseline by b0 x depth before it is held.
            const double baselineShift = FirstOrderIirFilter(Fs, 100.0).b0() * std::fabs(depth);
            uint32_t beyond = 1; // the first sample (mean of 0 and the jump)
            for (double t = 1.0; t < 1000.0; t += 1.0) {
                const double mean = 0.5 * std::fabs(depth)
                    * (std::exp(-t / p.tau) + std::exp(-(t - 1.0) / p.tau));
                if (mean - baselineShift <= threshold) {
                    break;
                }
                ++beyond;
            }
            const uint32_t length = beyond - 1;
            EXPECT_NEAR(c.events[i].duration * Fs, length, 2.0 + p.tau / 4) << "model " << length;
            const uint32_t found = static_cast<uint32_t>(std::lround(c.events[i].duration * Fs));
            EXPECT_EQ(c.events[i].record.sampleOffset, p.start - 3 * found);
            EXPECT_NEAR(c.events[i].amplitude, std::fabs(depth) * CurrentStep, 3.0);
        }
    }
}

TEST(EventDetectorTest, FindsEventsInNoiseWithTheDefaultFilterSettings)
{
    // The controller's defaults: cut-off fs / 4, threshold 3 standard
    // deviations; 10 pA of noise, events of 100 and 150 pA.
    std::vector<Planted> planted;
    std::mt19937 rng(3);
    std::uniform_int_distribution<uint32_t> lengthOf(10, 80);
    for (uint64_t s = 30000; s < 580000; s += 3000 + rng() % 4000) {
        planted.push_back({s, lengthOf(rng), (planted.size() % 2) ? -1000.0 : -1500.0});
    }
    const Trace tr = makeTrace(600000, planted, -3000.0, 100.0, 11);
    EventDetector d(rate200k(), Fs * 0.25, MinDuration, MaxDuration, 3.0, 1.0e6, EventsDown);
    const Collected c = run(d, tr, {20000, 19000, 21500});
    ASSERT_EQ(c.events.size(), planted.size());
    for (size_t i = 0; i < planted.size(); ++i) {
        const Planted& p = planted[i];
        const DetectedEvent& e = c.events[i];
        SCOPED_TRACE(
            testing::Message() << "event at " << p.start << ", " << p.length << " samples");
        const double length = e.duration * Fs;
        EXPECT_NEAR(length, p.length, 3.0);
        const double start = static_cast<double>(e.record.sampleOffset) + 3.0 * length;
        EXPECT_NEAR(start, static_cast<double>(p.start), 3.0);
        // Peak-to-peak of the window: the depth plus the noise at both ends.
        EXPECT_GT(e.amplitude, std::fabs(p.depth) * CurrentStep);
        EXPECT_LT(e.amplitude, std::fabs(p.depth) * CurrentStep + 10 * 100.0 * CurrentStep);
    }
}

TEST(EventDetectorTest, LengthsMustLieStrictlyBetweenTheLimits)
{
    // Length 4 = minimum and 100 = maximum are dropped, as is anything longer;
    // 5 and 99 are kept; after a dropped long event detection goes on.
    const auto planted = squareEvents(
        {{50000, 4}, {55000, 5}, {60000, 100}, {65000, 99}, {70000, 150}, {75000, 30}}, -5000.0);
    const Trace tr = makeTrace(100000, planted);
    EventDetector d = makeDetector();
    const Collected c = run(d, tr, {20000});
    expectExactly(c.events, {planted[1], planted[3], planted[5]});
}

// Kept on purpose: the amplitude limit is tested on the event's extreme, not
// on the filtered signal of the first sample back inside the threshold. That
// sample lies within the threshold by its nature, so a limit tested there
// would let through every event however large, and the detector would not
// keep only the events whose amplitude passes the user's limit.
TEST(EventDetectorTest, TheAmplitudeLimitLooksAtTheEventsExtreme)
{
    // Decaying events: the sample that comes back inside the threshold is
    // small whatever the event's peak; the peak decides. Limit 300 pA.
    std::vector<Planted> planted;
    const double depths[] = {-2000.0, -3500.0, -2500.0, -6000.0};
    for (int i = 0; i < 4; ++i) {
        planted.push_back(
            {static_cast<uint64_t>(50000 + 10000 * i), 0, depths[i], Shape::Exponential, 8.0});
    }
    const Trace tr = makeTrace(100000, planted);
    EventDetector d = makeDetector(TwoTapCutoff, 5.0, 300.0);
    const Collected c = run(d, tr, {20000});
    ASSERT_EQ(c.events.size(), 2u);
    EXPECT_NEAR(c.events[0].amplitude, 200.0, 3.0);
    EXPECT_NEAR(c.events[1].amplitude, 250.0, 3.0);

    // The limit counts in either direction and can be changed on the fly.
    EventDetector loose = makeDetector(TwoTapCutoff, 5.0, 300.0);
    loose.setMaxAmplitude(-700.0);
    EXPECT_EQ(run(loose, tr, {20000}).events.size(), 4u);
}

TEST(EventDetectorTest, TheFirstExaminedBlockOnlyLearnsTheThreshold)
{
    // An event in the first block is not reported; the same event in the
    // second block is.
    const auto planted = squareEvents({{5000, 40}, {25000, 40}}, -5000.0);
    const Trace tr = makeTrace(40000, planted);
    EventDetector d = makeDetector();
    EXPECT_EQ(d.threshold(), -1.0);
    const Collected c = run(d, tr, {20000});
    expectExactly(c.events, {planted[1]});
}

// Kept on purpose: when detection starts the baseline filter starts at the
// first current and the signal filter (which filters the current minus the
// baseline) at zero. Starting the signal filter at the first current too
// would feed it a step of the whole baseline level: its decay would enter
// the noise from which the next block's threshold is learned and raise that
// threshold far above the noise, blinding the detection for a block.
TEST(EventDetectorTest, AnOffsetBaselineGivesNoEventWhenDetectionStarts)
{
    // The baseline filter starts at the first current and the filter of the
    // baseline-subtracted signal at zero, so a baseline far from zero causes
    // no excursion at the start of detection.
    for (const double baseline : {-20000.0, 15000.0}) {
        SCOPED_TRACE(baseline);
        const Trace tr = makeTrace(60000, {}, baseline, 20.0);
        EventDetector d(rate200k(), Fs * 0.25, 0, MaxDuration, 5.0, 1.0e6,
            baseline < 0 ? EventsDown : EventsUp);
        const Collected c = run(d, tr, {20000});
        EXPECT_TRUE(c.events.empty());
        // The threshold of the third block comes from the noise of the
        // second, the first one examined with a threshold: noise only (20
        // LSB through the filter), no start-up transient.
        EXPECT_LT(d.threshold(), 5.0 * 20.0 * CurrentStep);
    }
}

TEST(EventDetectorTest, AnotherDirectionValueFindsNothing)
{
    std::vector<Planted> planted = squareEvents({{50000, 40}, {60000, 40}}, -5000.0);
    planted.push_back({70000, 40, 5000.0});
    const Trace tr = makeTrace(100000, planted);
    EventDetector d = makeDetector(TwoTapCutoff, 5.0, 1.0e6, static_cast<EventsDirection>(2));
    EXPECT_TRUE(run(d, tr, {20000}).events.empty());

    EventDetector switched
        = makeDetector(TwoTapCutoff, 5.0, 1.0e6, static_cast<EventsDirection>(2));
    switched.setDirection(EventsUp);
    const Collected c = run(switched, tr, {20000});
    expectExactly(c.events, {planted[2]});
}

TEST(EventDetectorTest, AnEventFollowedIntoTheHeldBackTailStopsWhereItEnds)
{
    // Blocks of 10000: the second call examines up to stream index 19700 and
    // follows an event in progress there. A short blip (dropped) is in
    // progress at 19700; the event after it crosses the block boundary at
    // 20000 and must be found whole with the next block.
    const auto planted = squareEvents({{19699, 2}, {19950, 80}}, -5000.0);
    const Trace tr = makeTrace(40000, planted);
    EventDetector d = makeDetector();
    const Collected c = run(d, tr, {10000});
    expectExactly(c.events, {planted[1]});
}

// Kept on purpose: the rate of events is measured from one event's start to
// the next one's and the smoothing starts from the first interval measured.
// Measuring from the previous event's window start adds three event lengths
// to every interval, and smoothing from zero starts the estimate at a tenth
// of the first interval (ten times the rate that interval gives) and needs
// some twenty events to come near the true rate.
TEST(EventDetectorTest, EventsPerSecondFollowTheIntervalsBetweenEventStarts)
{
    // An event every 2000 samples at 200 kHz: 100 events per second, whatever
    // the lengths of the events.
    std::vector<Planted> planted;
    for (uint64_t s = 40000; s < 200000; s += 2000) {
        planted.push_back({s, (s / 2000) % 2 ? 10u : 80u, -5000.0});
    }
    const Trace tr = makeTrace(200000, planted);
    EventDetector d = makeDetector();

    // No events yet: a rate of 0, not infinity.
    const Collected c = run(d, tr, {1000});
    ASSERT_EQ(c.events.size(), planted.size());
    const auto firstWithEvents = std::find_if(
        c.results.begin(), c.results.end(), [](const auto& r) { return !r.events.empty(); });
    ASSERT_NE(firstWithEvents, c.results.end());
    for (auto it = c.results.begin(); it != firstWithEvents; ++it) {
        EXPECT_EQ(it->eventsPerSecond, 0.0);
    }
    // One event seen so far: still no rate.
    ASSERT_EQ(firstWithEvents->events.size(), 1u);
    EXPECT_EQ(firstWithEvents->eventsPerSecond, 0.0);
    // From the second event on, the rate is measured from event start to
    // event start, starting from the first interval.
    for (auto it = std::next(firstWithEvents); it != c.results.end(); ++it) {
        if (!it->events.empty()) {
            EXPECT_DOUBLE_EQ(it->eventsPerSecond, 100.0);
        }
    }
    EXPECT_DOUBLE_EQ(c.eventsPerSecond.back(), 100.0);

    // A new interval moves the estimate by a tenth of the difference.
    std::vector<Planted> slower = planted;
    slower.push_back({204000, 30, -5000.0});
    const Trace tr2 = makeTrace(220000, slower);
    EventDetector d2 = makeDetector();
    const Collected c2 = run(d2, tr2, {20000});
    EXPECT_DOUBLE_EQ(c2.eventsPerSecond.back(), Fs / (0.1 * 6000.0 + 0.9 * 2000.0));
}

// Kept on purpose: a 16-bit record saturates instead of keeping the low 16
// bits; a wrapped sample would store a value of the opposite sign, a
// corrupted record in the event file.
TEST(EventDetectorTest, SamplesFarFromTheBaselineSaturateInsteadOfWrapping)
{
    // Baseline at -20000 LSB, an upward event of 40000 LSB: the difference
    // does not fit 16 bits. The record saturates; the amplitude is the true one.
    const auto planted = squareEvents({{50000, 30}}, 40000.0);
    const Trace tr = makeTrace(80000, planted, -20000.0);
    EventDetector d = makeDetector(TwoTapCutoff, 5.0, 1.0e6, EventsUp);
    const Collected c = run(d, tr, {20000});
    ASSERT_EQ(c.events.size(), 1u);
    const DetectedEvent& e = c.events[0];
    EXPECT_EQ(e.record.sampleOffset, 50000u - 90);
    EXPECT_NEAR(e.amplitude, 40000 * CurrentStep, 3.0);
    const auto& s = e.record.samples;
    ASSERT_EQ(s.size(), 210u);
    for (size_t k = 90; k < 120; ++k) {
        EXPECT_EQ(s[k], 32767) << k;
    }
    // (The event's first sample moves the baseline by b0 x 40000 = 63 LSB.)
    for (size_t k = 0; k < 90; ++k) {
        EXPECT_NEAR(s[k], -63, 30) << k;
    }
}

TEST(EventDetectorTest, BaselineAndStimulusAreDecimatedToAbout500PerSecond)
{
    // At 200 kHz one sample in 400 enters the series. A block of 20000
    // samples holds back 300; 100000 samples give (100000 - 300) / 400 values.
    const Trace tr = makeTrace(100000, {}, -5000.0, 2.0, 7, -50.7);
    EventDetector d = makeDetector();
    const Collected c = run(d, tr, {20000});
    ASSERT_EQ(c.baseline.size(), (100000u - 300u) / 400u);
    ASSERT_EQ(c.stimulus.size(), c.baseline.size());
    for (size_t i = 2; i < c.baseline.size(); ++i) {
        EXPECT_NEAR(c.baseline[i], -5000, 3) << i;
        EXPECT_EQ(c.stimulus[i], -50) << i;
    }
    const EventDetectionResult& r = c.results.back();
    EXPECT_EQ(r.baseline.resolution, CurrentStep);
    EXPECT_EQ(r.baseline.unit, "A");
    EXPECT_EQ(r.stimulus.resolution, 1.0);
    EXPECT_EQ(r.stimulus.unit, "V");

    // Below 1000 Hz the factor is 1 or 0: every examined sample enters.
    for (const double hz : {800.0, 400.0}) {
        SCOPED_TRACE(hz);
        const Trace slow = makeTrace(1000, {});
        EventDetector s(rate(hz, 5), hz / 4, 1, 10, 3.0, 1.0e6, EventsDown);
        const Collected cs = run(s, slow, {500}, rate(hz, 5));
        EXPECT_EQ(cs.baseline.size(), 1000u - 30u);
        EXPECT_EQ(cs.stimulus.size(), 1000u - 30u);
    }
}

TEST(EventDetectorTest, ShortBlocksWaitUntilTheyFillTheHeldBackTail)
{
    // Blocks of 100 with a tail of 300: the first three are only kept, and
    // nothing is examined (no series value) until a block brings more.
    const Trace tr = makeTrace(2000, {});
    EventDetector d(rate(1.0, 6), 250.0, 1, MaxDuration, 3.0, 1.0e6, EventsDown); // 1 kHz: factor 2
    const Collected c = run(d, tr, {100}, rate(1.0, 6));
    ASSERT_EQ(c.results.size(), 20u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(c.results[i].baseline.samples.empty()) << i;
    }
    EXPECT_EQ(c.baseline.size(), (2000u - 300u) / 2);
}

TEST(EventDetectorTest, AnEmptyBlockKeepsTheNoiseAndTheThreshold)
{
    // An empty block between full ones examines nothing: the next block
    // still detects with the threshold learnt so far.
    const auto planted = squareEvents({{50000, 8}, {61000, 40}, {70000, 20}, {90000, 60}}, -5000.0);
    const Trace tr = makeTrace(100000, planted);
    for (const auto& layout : std::vector<std::vector<size_t>>{{10000, 0}, {10000, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << layout.size() - 1 << " empty blocks after each");
        EventDetector d = makeDetector();
        const Collected c = run(d, tr, layout);
        expectExactly(c.events, planted);
    }
}

TEST(EventDetectorTest, ANonEmptyBlockHeldBackWholeKeepsTheNoiseAndTheThreshold)
{
    // A larger maximum duration lengthens the held-back tail, so that the
    // next short block is held back whole: it examines nothing and gathers
    // no noise of its own. As after an empty block, the block after it is
    // examined against the noise of the last examined block and finds its
    // events, instead of spending itself on learning the threshold again.
    const auto planted = squareEvents({{26000, 40}, {32000, 150}}, -5000.0);
    const Trace tr = makeTrace(40200, planted);
    const auto slice = [&tr](size_t from, size_t to) {
        const auto a = static_cast<std::ptrdiff_t>(from);
        const auto b = static_cast<std::ptrdiff_t>(to);
        return Trace{{tr.raw.begin() + a, tr.raw.begin() + b},
            {tr.currents.begin() + a, tr.currents.begin() + b},
            {tr.voltages.begin() + a, tr.voltages.begin() + b}};
    };
    EventDetector d = makeDetector();
    EXPECT_TRUE(run(d, slice(0, 20000), {20000}).events.empty());
    d.setMaxDuration(2 * MaxDuration); // a tail of 600 samples
    const Collected held = run(d, slice(20000, 20200), {200});
    EXPECT_TRUE(held.baseline.empty()) << "the short block was examined";
    EXPECT_EQ(d.threshold(), -1.0) << "the threshold of the block examined last";
    const Collected c = run(d, slice(20200, 40200), {20000});
    EXPECT_GT(d.threshold(), 0.0);
    expectExactly(c.events, planted);
}

TEST(EventDetectorTest, ChangedLimitsApplyToTheNextEvents)
{
    const auto planted
        = squareEvents({{50000, 8}, {60000, 8}, {70000, 150}, {80000, 150}}, -5000.0);
    const Trace tr = makeTrace(100000, planted);
    EventDetector d = makeDetector();
    d.setMinDuration(10); // the 8-sample events go
    d.setMaxDuration(200); // the 150-sample events stay
    d.setStdMultiplier(6.0);
    d.setCutoffFrequency(TwoTapCutoff);
    const Collected c = run(d, tr, {20000});
    expectExactly(c.events, {planted[2], planted[3]});
}
