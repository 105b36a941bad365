// The event-detection consumer against the sample ring: a seeded noisy
// current with planted dips is written into the ring the way the producer
// writes it; the consumer's thread (or its loop steps, driven from the test)
// must find the dips, send its results about every 100 ms of device time,
// send empty results with every plot switch off, start afresh after a
// voltage-range change and work at the rate the rows arrive at.

#include "analysis/EventDetectionConsumer.h"
#include "pipeline/DataHook.h"
#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/FakeDevice.h"

#include "devicelib/core/Clock.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <random>
#include <vector>

using namespace std::chrono_literals;
using tavu_test::eventually;
using tavu_test::FakeDevice;

namespace {

constexpr double Step = 0.1; // pA per LSB
constexpr int16_t Baseline = 1000;
constexpr int16_t Depth = 300;
constexpr int DipLength = 20; // rows
constexpr int DipEvery = 5000; // rows

// A noisy baseline (seeded, 6 LSB of spread) with a dip of DipLength rows
// every DipEvery rows, the first at DipEvery / 2.
struct Trace {
    explicit Trace(std::size_t rows, unsigned seed = 42)
    {
        std::mt19937 random(seed);
        std::normal_distribution<double> noise(0.0, 6.0);
        raw.resize(rows);
        for (std::size_t r = 0; r < rows; ++r) {
            raw[r] = static_cast<int16_t>(std::lround(Baseline + noise(random)));
        }
        for (std::size_t start = DipEvery / 2; start + DipLength < rows; start += DipEvery) {
            dips.push_back(start);
            for (int k = 0; k < DipLength; ++k) {
                raw[start + k] = static_cast<int16_t>(raw[start + k] - Depth);
            }
        }
    }
    std::vector<int16_t> raw;
    std::vector<std::size_t> dips;
};

// Writes rows [first, first + count) of the trace into the ring as the
// producer would: voltage channel 0 at -70 mV, current channel 0 the trace.
void writeRows(const Trace& trace, std::size_t first, std::size_t count)
{
    const uint64_t start = DeviceDataBuffer::writeCount();
    const uint64_t end = start + count;
    DeviceDataBuffer::beginWrite(end);
    for (std::size_t k = 0; k < count; ++k) {
        const int16_t raw[2] = {-70, trace.raw[first + k]};
        const double data[2] = {-70.0, trace.raw[first + k] * Step};
        DeviceDataBuffer::storeRawRows(start + k, raw, 1);
        DeviceDataBuffer::storeDataRows(start + k, data, 1);
    }
    DeviceDataBuffer::publish(end);
}

// Opens the steps of the shared loop and collects the plot messages.
class ConsumerProbe : public EventDetectionConsumer {
public:
    using EventDetectionConsumer::applyPendingStep;
    using EventDetectionConsumer::beginLoop;
    using EventDetectionConsumer::EventDetectionConsumer;
    using EventDetectionConsumer::processStep;
    using EventDetectionConsumer::sendPlotData;

    void takeCursor() { dataHook = producer->createDataHook(); }
    // One turn of the loop without its thread.
    std::size_t turn()
    {
        const ReadResult read = readStep();
        if (!read.answered) {
            return 0;
        }
        applyPendingStep();
        processStep(read.rows);
        return read.rows;
    }

    // Rows whose turn of the loop has ended, its refresh included: published
    // when the loop comes back for its next read, so that a test that waits
    // for them knows the consumer is waiting for rows, not sending results.
    std::atomic<uint64_t> rowsProcessed{0};

    ReadResult readStep() override
    {
        rowsProcessed.store(rowsTaken);
        return EventDetectionConsumer::readStep();
    }

protected:
    void processStep(std::size_t rows) override
    {
        EventDetectionConsumer::processStep(rows);
        rowsTaken += rows;
    }

private:
    uint64_t rowsTaken = 0; // the consumer's thread only
};

struct MessageLog {
    explicit MessageLog(PlotConsumer& consumer)
    {
        QObject::connect(&consumer, &PlotConsumer::setPlotData, [this](PlotMessage message) {
            std::lock_guard<std::mutex> lock(mutex);
            ASSERT_EQ(message.index(), 2u);
            messages.push_back(std::get<EventDetectionPlotData>(message));
            times.push_back(deviceClock().now());
        });
    }
    std::vector<DetectedEvent> events()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<DetectedEvent> all;
        for (const auto& m : messages) {
            for (const auto& [channel, result] : m.channels) {
                all.insert(all.end(), result->events.begin(), result->events.end());
            }
        }
        return all;
    }
    std::size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return messages.size();
    }
    EventDetectionPlotData last()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return messages.back();
    }
    std::mutex mutex;
    std::vector<EventDetectionPlotData> messages;
    std::vector<Clock::time_point> times;
};

class EventConsumerTest : public ::testing::Test {
protected:
    FakeDevice device{1, 1};
    DeviceFacade facade{&device, ""};
    DeviceDataProducer producer{&facade};

    void SetUp() override { DeviceDataBuffer::setProducerStopped(false); }
    void TearDown() override { DeviceDataBuffer::setProducerStopped(true); }

    // A consumer for rows at rate / ratio, set up as the controller sets it
    // up: durations 10 us to 500 us, cut-off a quarter of the arrival rate,
    // every channel plotted.
    std::unique_ptr<ConsumerProbe> makeConsumer(double rateHz, uint ratio = 1)
    {
        const double arrival = rateHz / ratio;
        auto consumer
            = std::make_unique<ConsumerProbe>(&facade, &producer, int32_t(arrival * 10e-6),
                int32_t(arrival * 500e-6), arrival * 0.25, 100.0, 3.0, EventsDown);
        consumer->onCurrentRangeChanged(
            RangedMeasurement_t(-3276.8, 3276.7, Step, PrefixPico, "A"));
        consumer->onVoltageRangeChanged(RangedMeasurement_t(-500.0, 500.0, 1.0, PrefixMilli, "V"));
        consumer->onSamplingRateChanged(Measurement_t(rateHz, PrefixNone, "Hz"));
        consumer->onDownsamplingRatioChanged(ratio);
        consumer->setMinDuration(int32_t(arrival * 10e-6));
        consumer->setMaxDuration(int32_t(arrival * 500e-6));
        consumer->rebuildDetectors(arrival * 0.25);
        consumer->onPlotChannels({0}, true);
        return consumer;
    }
};

TEST_F(EventConsumerTest, PlantedDipsAreFoundAndResultsComeAboutEveryHundredMilliseconds)
{
    ScopedManualClock clock;
    const double rate = 100000.0;
    const Trace trace(200000); // two seconds
    auto consumer = makeConsumer(rate);
    MessageLog log(*consumer);
    consumer->onStartConsuming();
    ASSERT_TRUE(consumer->isRunning());
    ASSERT_TRUE(eventually([&] { return log.count() >= 1; })); // sent at the start
    const auto start = clock->now();

    // Ten milliseconds of rows per step of the device clock. A read waits
    // for more than a tenth of a second of rows: the consumer keeps up when
    // no more than that is left unread. The clock moves on only while the
    // consumer waits for rows, so a result is logged at the device time the
    // consumer sent it.
    const std::size_t chunk = 1000;
    for (std::size_t first = 0; first < trace.raw.size(); first += chunk) {
        clock->advance(10ms);
        writeRows(trace, first, chunk);
        const std::size_t written = first + chunk;
        ASSERT_TRUE(eventually([&] { return written - consumer->rowsProcessed.load() <= 10000; }))
            << consumer->rowsProcessed.load() << " of " << written;
    }
    const auto elapsed = clock->now() - start;
    consumer->onStopConsuming();
    ASSERT_FALSE(consumer->isRunning());
    consumer->sendPlotData();

    // Results about every 100 ms of device time, never closer together.
    const std::size_t expected = static_cast<std::size_t>(elapsed / 100ms);
    EXPECT_GE(log.count(), expected / 2);
    EXPECT_LE(log.count(), expected + 3);
    for (std::size_t i = 2; i + 1 < log.times.size(); ++i) {
        EXPECT_GE(log.times[i] - log.times[i - 1], 100ms) << i;
    }

    // Every dip after the first examined block is found, where it was
    // planted, with its length; nothing else is.
    const std::vector<DetectedEvent> events = log.events();
    std::size_t matched = 0;
    for (const DetectedEvent& e : events) {
        const std::size_t n = e.record.samples.size() / 7;
        const std::size_t start = e.record.sampleOffset + 3 * n;
        bool planted = false;
        for (std::size_t dip : trace.dips) {
            planted |= start + 5 >= dip && start <= dip + 5;
        }
        EXPECT_TRUE(planted) << "an event at " << start;
        matched += planted;
        EXPECT_NEAR(e.duration, DipLength / rate, 5 / rate);
    }
    // The first block (a tenth of a second, two dips) only learns the
    // threshold, and the last ones are still held back.
    EXPECT_GE(matched, trace.dips.size() - 4);
}

TEST_F(EventConsumerTest, WithEveryPlotSwitchOffTheResultsAreEmpty)
{
    const Trace trace(60000);
    auto consumer = makeConsumer(100000.0);
    consumer->onPlotChannels({0}, false);
    MessageLog log(*consumer);
    consumer->takeCursor();
    writeRows(trace, 0, trace.raw.size());
    EXPECT_EQ(consumer->turn(), trace.raw.size());
    consumer->sendPlotData();
    const EventDetectionPlotData last = log.last();
    ASSERT_EQ(last.channels.size(), 1u);
    const auto& result = *last.channels.at(0);
    EXPECT_TRUE(result.events.empty());
    EXPECT_TRUE(result.baseline.samples.empty());
    EXPECT_TRUE(result.stimulus.samples.empty());
    EXPECT_EQ(consumer->detectorThresholds(), std::vector<double>{-1.0});

    // Switched on again, the same rows are examined.
    consumer->onPlotChannels({0}, true);
    writeRows(trace, 0, trace.raw.size());
    consumer->turn();
    consumer->sendPlotData();
    EXPECT_FALSE(log.last().channels.at(0)->baseline.samples.empty());
}

TEST_F(EventConsumerTest, AVoltageRangeChangeRestartsTheDetectors)
{
    const Trace trace(40000);
    auto consumer = makeConsumer(100000.0);
    MessageLog log(*consumer);
    consumer->takeCursor();
    const auto block = [&](std::size_t first) {
        writeRows(trace, first, 20000);
        EXPECT_EQ(consumer->turn(), 20000u);
        consumer->sendPlotData();
        return log.last().channels.at(0)->events.size();
    };
    block(0);
    block(20000);
    EXPECT_GT(consumer->detectorThresholds().at(0), 0.0);
    EXPECT_GT(block(0), 0u);

    consumer->onVoltageRangeChanged(RangedMeasurement_t(-1.0, 1.0, 0.001, PrefixNone, "V"));
    EXPECT_EQ(consumer->detectorThresholds(), std::vector<double>{-1.0});
    // The next block only learns the threshold, even with its dips.
    EXPECT_EQ(block(20000), 0u);
    EXPECT_GT(block(0), 0u);
}

TEST_F(EventConsumerTest, EventsFoundBeforeTheDetectorsRestartAreSentFirst)
{
    const Trace trace(60000);
    auto consumer = makeConsumer(100000.0);
    MessageLog log(*consumer);
    consumer->takeCursor();
    writeRows(trace, 0, 20000);
    consumer->turn(); // learns the threshold
    consumer->sendPlotData();
    writeRows(trace, 20000, 40000);
    consumer->turn(); // finds dips, not sent yet
    const std::size_t before = log.events().size();

    // Both ways the detectors restart: a voltage range and a plot length.
    consumer->onVoltageRangeChanged(RangedMeasurement_t(-1.0, 1.0, 0.001, PrefixNone, "V"));
    const std::size_t afterRange = log.events().size();
    EXPECT_GT(afterRange, before);

    writeRows(trace, 0, 20000);
    consumer->turn();
    writeRows(trace, 20000, 40000);
    consumer->turn();
    consumer->setMaxPlotPoints(5000);
    EXPECT_GT(log.events().size(), afterRange);
}

// A device that marks the ring row from which a range change applies.
class MarkingDevice : public FakeDevice {
public:
    MarkingDevice()
        : FakeDevice(1, 1)
    {
        rangeMarksCarried = true;
    }
};

TEST(EventConsumerRangeMarksTest, RowsAcrossARangeChangeAreScaledWithTheRangeTheyWereAcquiredIn)
{
    // The same current before and after a change to a range four times as
    // wide: codes of a quarter the size. A read that spans the change is
    // examined in two pieces, each with its own resolution; scaled with one
    // range, the rows after the change would show dips a quarter as deep
    // and a baseline that falls by three quarters.
    MarkingDevice device;
    DeviceFacade facade{&device, ""};
    DeviceDataProducer producer{&facade};
    DeviceDataBuffer::setProducerStopped(false);
    const double rate = 100000.0;
    const double wideStep = 4 * Step;
    auto consumer = std::make_unique<ConsumerProbe>(&facade, &producer, int32_t(rate * 10e-6),
        int32_t(rate * 500e-6), rate * 0.25, 100.0, 3.0, EventsDown);
    consumer->onCurrentRangeChanged(RangedMeasurement_t(-3276.8, 3276.7, Step, PrefixPico, "A"));
    consumer->onVoltageRangeChanged(RangedMeasurement_t(-500.0, 500.0, 1.0, PrefixMilli, "V"));
    consumer->onSamplingRateChanged(Measurement_t(rate, PrefixNone, "Hz"));
    consumer->rebuildDetectors(rate * 0.25);
    consumer->onPlotChannels({0}, true);
    MessageLog log(*consumer);
    consumer->takeCursor();
    consumer->beginLoop();

    const Trace trace(20000);
    const auto write = [&](std::size_t first, std::size_t count, double step) {
        const uint64_t start = DeviceDataBuffer::writeCount();
        DeviceDataBuffer::beginWrite(start + count);
        for (std::size_t k = 0; k < count; ++k) {
            const auto code
                = static_cast<int16_t>(std::lround(trace.raw[first + k] * (Step / step)));
            const int16_t raw[2] = {-70, code};
            const double data[2] = {-70.0, code * step};
            DeviceDataBuffer::storeRawRows(start + k, raw, 1);
            DeviceDataBuffer::storeDataRows(start + k, data, 1);
        }
        DeviceDataBuffer::publish(start + count);
    };
    const auto mark = [](double currentStep) {
        DeviceDataBuffer::recordRangeMark(
            RangeMark_t{DeviceDataBuffer::writeCount(), 1.0, currentStep});
    };
    const auto turn = [&](std::size_t rows) {
        EXPECT_EQ(consumer->turn(), rows);
        consumer->sendPlotData();
        return log.last().channels.at(0)->events;
    };

    mark(Step);
    write(0, 20000, Step);
    turn(20000); // learns the threshold
    write(0, 20000, Step);
    EXPECT_GE(turn(20000).size(), trace.dips.size() - 1);
    // Half the read before the change, half after it; then reads wholly
    // after it.
    write(0, 10000, Step);
    mark(wideStep);
    write(10000, 10000, wideStep);
    std::vector<DetectedEvent> events = turn(20000);
    for (int k = 0; k < 2; ++k) {
        write(0, 20000, wideStep);
        const std::vector<DetectedEvent> more = turn(20000);
        events.insert(events.end(), more.begin(), more.end());
    }
    // Every planted dip is found again, each about its depth deep.
    EXPECT_GE(events.size(), 3 * trace.dips.size() - 2);
    for (const DetectedEvent& e : events) {
        EXPECT_NEAR(e.amplitude, Depth * Step, 0.25 * Depth * Step) << e.record.sampleOffset;
    }
    consumer.reset();
    DeviceDataBuffer::setProducerStopped(true);
}

TEST_F(EventConsumerTest, TheRowsAReadWaitsForAndTheDetectorsFollowTheArrivalRate)
{
    const uint32_t quarterRing = producer.getBufferSize() / 4;
    struct Case {
        double rate;
        uint ratio;
        uint32_t waitRows;
    };
    // clang-format off
    const Case cases[] = {
        {100000.0, 1, 10000},
        {100000.0, 10, 1000},
        {200000.0, 2, 10000},
        {100.0, 1000, 1},          // a tenth of a row: still one
        {10e6, 1, std::min<uint32_t>(1000000, quarterRing)},
        {1e12, 1, quarterRing},    // never beyond what a read can report
        {100000.0, 0, 10000},      // ratio 0 counts as 1
    };
    // clang-format on
    {
        auto consumer = makeConsumer(100000.0);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.rate) + " / " + std::to_string(c.ratio));
            consumer->onSamplingRateChanged(Measurement_t(c.rate, PrefixNone, "Hz"));
            consumer->onDownsamplingRatioChanged(c.ratio);
            EXPECT_EQ(consumer->waitThreshold(), c.waitRows);
            EXPECT_LT(consumer->waitThreshold(), producer.getBufferSize());
            EXPECT_DOUBLE_EQ(consumer->arrivalRate(), c.rate / std::max(c.ratio, 1u));
        }
    }

    // Rows of a 200 kHz acquisition kept one in two arrive at 100 kHz: the
    // planted 20-row dips last 200 us, and the rate of events is per second
    // of arrival.
    const Trace trace(100000);
    auto consumer = makeConsumer(200000.0, 2);
    MessageLog log(*consumer);
    consumer->takeCursor();
    // The first block only learns the threshold.
    writeRows(trace, 0, 50000);
    consumer->turn();
    writeRows(trace, 50000, 50000);
    consumer->turn();
    consumer->sendPlotData();
    const auto& result = *log.last().channels.at(0);
    ASSERT_FALSE(result.events.empty());
    for (const auto& e : result.events) {
        EXPECT_NEAR(e.duration, 200e-6, 50e-6);
    }
    EXPECT_NEAR(result.eventsPerSecond, 100000.0 / DipEvery, 100000.0 / DipEvery * 0.5);
}

// A consumer that fell a whole ring behind skips the rows the acquisition
// overwrote. Its detector learns of the gap: it finishes the rows before it,
// tells the gap with its result (the exact number of rows lost) and counts
// the lost rows, so that the events after the gap keep their place in the
// stream instead of moving up against those before it.
TEST_F(EventConsumerTest, RowsLostBehindTheAcquisitionAreAGapThatTheOffsetsCount)
{
    const std::size_t ring = producer.getBufferSize();
    const Trace trace(ring + 80000);
    auto consumer = makeConsumer(100000.0);
    MessageLog log(*consumer);
    consumer->takeCursor();
    // Two reads that keep up (the first only learns the threshold), then
    // more than a ring of rows at once.
    writeRows(trace, 0, 20000);
    ASSERT_EQ(consumer->turn(), 20000u);
    writeRows(trace, 20000, 20000);
    ASSERT_EQ(consumer->turn(), 20000u);
    writeRows(trace, 40000, ring + 40000);
    const std::size_t read = consumer->turn();
    ASSERT_GT(read, 0u);
    ASSERT_LT(read, ring + 40000);
    const uint64_t lost = ring + 40000 - read;
    consumer->sendPlotData();

    std::vector<DetectedGap> gaps;
    for (const auto& m : log.messages) {
        for (const auto& [channel, result] : m.channels) {
            gaps.insert(gaps.end(), result->gaps.begin(), result->gaps.end());
        }
    }
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_TRUE(gaps[0].missingKnown);
    EXPECT_EQ(gaps[0].missingSamples, lost);
    EXPECT_EQ(gaps[0].sampleOffset, 40000u + lost);

    // Every dip's event lies where the dip was planted, before the gap and
    // after it (the noise adds a few events of a sample or two), and the
    // events come in the order of the stream.
    const std::vector<DetectedEvent> events = log.events();
    std::size_t afterGap = 0;
    uint64_t previous = 0;
    for (const DetectedEvent& e : events) {
        const std::size_t start = e.record.sampleOffset + 3 * (e.record.samples.size() / 7);
        EXPECT_EQ(e.record.eventOffset, start);
        EXPECT_GT(e.record.eventOffset, previous);
        previous = e.record.eventOffset;
        if (e.duration * 100000.0 < DipLength / 2) {
            continue;
        }
        const long fromDip = static_cast<long>(start % DipEvery) - DipEvery / 2;
        EXPECT_LE(std::labs(fromDip), 5) << start;
        afterGap += start >= 40000 + lost;
    }
    EXPECT_GE(afterGap, read / DipEvery - 2);
}

// Two voltage and two current channels: each plotted current channel's
// detector reads its own column of the rows, with the voltage channel of the
// same index, converted with the ranges' steps; an unplotted one gets
// nothing.
TEST(EventConsumerColumnsTest, EachCurrentChannelIsExaminedInItsOwnColumnWithItsVoltage)
{
    FakeDevice device{2, 2};
    DeviceFacade facade{&device, ""};
    DeviceDataProducer producer{&facade};
    DeviceDataBuffer::setProducerStopped(false);
    const double rate = 100000.0;
    ConsumerProbe consumer(&facade, &producer, int32_t(rate * 10e-6), int32_t(rate * 500e-6),
        rate * 0.25, 100.0, 3.0, EventsDown);
    consumer.onCurrentRangeChanged(RangedMeasurement_t(-3276.8, 3276.7, Step, PrefixPico, "A"));
    consumer.onVoltageRangeChanged(RangedMeasurement_t(-1000.0, 1000.0, 0.5, PrefixMilli, "V"));
    consumer.onSamplingRateChanged(Measurement_t(rate, PrefixNone, "Hz"));
    consumer.rebuildDetectors(rate * 0.25);
    consumer.onPlotChannels({0}, false);
    consumer.onPlotChannels({1}, true);
    MessageLog log(consumer);
    consumer.takeCursor();

    // Channel 0 carries the dips but is not plotted; channel 1 carries them
    // shifted by 1000 rows, at voltage code 80 (40 mV).
    const Trace trace(60000);
    // Three reads: the first only learns the threshold.
    std::vector<DetectedEvent> events;
    for (std::size_t first = 0; first < 60000; first += 20000) {
        const uint64_t start = DeviceDataBuffer::writeCount();
        DeviceDataBuffer::beginWrite(start + 20000);
        for (std::size_t k = first; k < first + 20000; ++k) {
            const int16_t raw[4] = {-140, 80, trace.raw[k], trace.raw[(k + 59000) % 60000]};
            const double data[4] = {-70.0, 40.0, raw[2] * Step, raw[3] * Step};
            DeviceDataBuffer::storeRawRows(start + k - first, raw, 1);
            DeviceDataBuffer::storeDataRows(start + k - first, data, 1);
        }
        DeviceDataBuffer::publish(start + 20000);
        EXPECT_EQ(consumer.turn(), 20000u);
        consumer.sendPlotData();
        const auto& found = log.last().channels.at(1)->events;
        events.insert(events.end(), found.begin(), found.end());
    }
    DeviceDataBuffer::setProducerStopped(true);

    const EventDetectionPlotData last = log.last();
    ASSERT_EQ(last.channels.size(), 2u);
    const auto& unplotted = *last.channels.at(0);
    EXPECT_TRUE(unplotted.events.empty());
    EXPECT_TRUE(unplotted.baseline.samples.empty());
    ASSERT_GE(events.size(), 4u);
    for (const DetectedEvent& e : events) {
        const std::size_t start = e.record.sampleOffset + 3 * (e.record.samples.size() / 7);
        EXPECT_EQ((start + 59000) % DipEvery, static_cast<std::size_t>(DipEvery / 2)) << start;
        EXPECT_EQ(e.record.stimulus, 40);
    }
    const auto& plotted = *last.channels.at(1);
    ASSERT_FALSE(plotted.baseline.samples.empty());
    EXPECT_NEAR(plotted.baseline.samples.back(), Baseline, 10);
    EXPECT_EQ(plotted.stimulus.samples.back(), 40);
}

} // namespace
