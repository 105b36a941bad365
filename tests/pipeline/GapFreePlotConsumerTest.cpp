// The plot consumer base and the gap-free consumer: trace geometry, the
// circular traces and their wrap, rescaling, plot switches, the shared plot
// arrays, queued plot messages, and the consumer thread against a producer.

#include "pipeline/GapFreePlotConsumer.h"
#include "pipeline/DataHook.h"
#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/FakeDevice.h"
#include "pipeline/ZeroedBlock.h"

#include "devicelib/core/Clock.h"
#include "support/Eventually.h"
#include "support/ResidentPages.h"

#include <QCoreApplication>
#include <QMetaType>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using tavu_test::eventually;
using tavu_test::FakeDevice;

namespace {

// Opens up what the tests set and read.
class GapFreeProbe : public GapFreePlotConsumer {
public:
    using GapFreePlotConsumer::GapFreePlotConsumer;
    using GapFreePlotConsumer::sendPlotData;
    using GapFreePlotConsumer::writeRows;
    using PlotConsumer::applyPendingSettings;
    using PlotConsumer::rescaleBuffers;

    struct Geometry {
        int points;
        int decimation;
        int minRows;
        int writePosition;
    };
    Geometry geometry()
    {
        std::lock_guard<std::mutex> locker(*plotDataMutex);
        return Geometry{points, decimation, minRows, writePosition};
    }
    double voltageAt(int channel, int position)
    {
        std::lock_guard<std::mutex> locker(*plotDataMutex);
        return voltageTraces[channel][position];
    }
    double currentAt(int channel, int position)
    {
        std::lock_guard<std::mutex> locker(*plotDataMutex);
        return currentTraces[channel][position];
    }
};

// The last plot message a consumer sent, from whichever thread.
struct MessageLog {
    explicit MessageLog(PlotConsumer& consumer)
    {
        QObject::connect(&consumer, &PlotConsumer::setPlotData, [this](PlotMessage message) {
            std::lock_guard<std::mutex> lock(mutex);
            last = message;
            ++count;
        });
        QObject::connect(&consumer, &PlotConsumer::plotDataUpdated, [this] { ++updates; });
    }
    GapFreePlotData lastGapFree()
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(last.index(), 0u);
        return std::get<GapFreePlotData>(last);
    }
    std::mutex mutex;
    PlotMessage last;
    int count = 0;
    std::atomic<int> updates{0};
};

Measurement_t hz(double value, int32_t prefix = PrefixNone)
{
    return Measurement_t(value, prefix, "Hz");
}

Measurement_t seconds(double value, int32_t prefix = PrefixNone)
{
    return Measurement_t(value, prefix, "s");
}

// Rows of the four channels (two voltage, two current): voltages 1000 + k
// and 2000 + k, currents k and -k, for k = first, first + 1, ...
std::vector<double> rowsFrom(int first, int count)
{
    std::vector<double> rows;
    for (int k = first; k < first + count; ++k) {
        rows.insert(rows.end(), {1000.0 + k, 2000.0 + k, double(k), -double(k)});
    }
    return rows;
}

class GapFreeTest : public ::testing::Test {
protected:
    FakeDevice device{2, 2};
    DeviceFacade facade{&device, ""};
    DeviceDataProducer producer{&facade};

    // Geometry for a duration and an effective rate, applied at once.
    void setUp(
        GapFreeProbe& probe, double durationS, double rateHz, int maxPoints = 4096, uint ratio = 1)
    {
        probe.setMaxPlotPoints(maxPoints);
        probe.onSamplingRateChanged(hz(rateHz));
        probe.onDownsamplingRatioChanged(ratio);
        probe.onDurationChanged(seconds(durationS));
        probe.applyPendingSettings();
    }
};

TEST_F(GapFreeTest, GeometryFollowsDurationRateAndPointCount)
{
    struct Case {
        Measurement_t duration;
        Measurement_t rate;
        uint ratio;
        int maxPoints;
        int decimation;
        int points;
        int minRows;
        double timeStep;
    };
    const uint32_t sixteenth = producer.getBufferSize() / 16;
    const Case cases[] = {
        {seconds(1), hz(20, PrefixKilo), 1, 4096, 5, 4000, 200, 0.25e-3},
        {seconds(1), hz(1000), 1, 4096, 1, 1000, 10, 1e-3},
        {seconds(4096, PrefixMilli), hz(1, PrefixKilo), 1, 4096, 1, 4096, 10, 1e-3},
        {seconds(1), hz(200, PrefixKilo), 10, 4096, 5, 4000, 200, 0.25e-3},
        {seconds(500, PrefixMilli), hz(20, PrefixKilo), 1, 256, 40, 250, 200, 2e-3},
        {seconds(10), hz(100, PrefixMega), 1, 4096, 244141, 4095, int(sixteenth), 244141 / 1e8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            c.duration.label() + " at " + c.rate.label() + " / " + std::to_string(c.ratio));
        GapFreeProbe probe(&facade, &producer);
        MessageLog log(probe);
        probe.setMaxPlotPoints(c.maxPoints);
        probe.onSamplingRateChanged(c.rate);
        probe.onDownsamplingRatioChanged(c.ratio);
        probe.onDurationChanged(c.duration);
        probe.applyPendingSettings();
        const GapFreeProbe::Geometry g = probe.geometry();
        EXPECT_EQ(g.decimation, c.decimation);
        EXPECT_EQ(g.points, c.points);
        EXPECT_EQ(g.minRows, c.minRows);
        const GapFreePlotData data = log.lastGapFree();
        EXPECT_EQ(data.points, c.points);
        EXPECT_EQ(data.voltageTraces.size(), 2u);
        EXPECT_EQ(data.currentTraces.size(), 2u);
        EXPECT_EQ(data.timeAxis[0], 0.0);
        EXPECT_NEAR(data.timeAxis[1], c.timeStep, 1e-12);
        EXPECT_NEAR(data.timeAxis[c.points - 1], (c.points - 1) * c.timeStep, 1e-9);
    }
}

TEST_F(GapFreeTest, TracesAreCircularAndWrapAtOnceWhenTheDurationShrinks)
{
    GapFreeProbe probe(&facade, &producer);
    setUp(probe, 1.0, 1000.0);
    ASSERT_EQ(probe.geometry().points, 1000);
    probe.writeRows(rowsFrom(0, 900));
    EXPECT_EQ(probe.geometry().writePosition, 900);

    probe.onDurationChanged(seconds(0.5));
    probe.applyPendingSettings();
    ASSERT_EQ(probe.geometry().points, 500);
    EXPECT_EQ(probe.geometry().writePosition, 0);

    probe.writeRows(rowsFrom(900, 600));
    EXPECT_EQ(probe.geometry().writePosition, 100);
    // The newest rows fill the 500 positions, the oldest overwritten first.
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(probe.currentAt(0, i), 1400 + i);
    }
    for (int i = 100; i < 500; ++i) {
        EXPECT_EQ(probe.currentAt(0, i), 900 + i);
        EXPECT_EQ(probe.voltageAt(1, i), 2900 + i);
    }
    // Nothing was written beyond the shorter trace.
    for (int i = 500; i < 900; ++i) {
        EXPECT_EQ(probe.currentAt(1, i), -i);
    }
}

TEST_F(GapFreeTest, EnvelopeRowsAlternateWithinTheTraces)
{
    GapFreeProbe probe(&facade, &producer);
    setUp(probe, 1.0, 20000.0, 4096);
    ASSERT_EQ(probe.geometry().decimation, 5);
    // Two groups of ten rows reduced by the ring read: maxima, minima, ...
    probe.writeRows({9, 9, 9, -9, 0, 0, 0, 0, 19, 19, 19, -10, 10, 10, 10, -19});
    EXPECT_EQ(probe.currentAt(0, 0), 9);
    EXPECT_EQ(probe.currentAt(0, 1), 0);
    EXPECT_EQ(probe.currentAt(0, 2), 19);
    EXPECT_EQ(probe.currentAt(0, 3), 10);
    EXPECT_EQ(probe.geometry().writePosition, 4);
}

TEST_F(GapFreeTest, ARangeChangeRescalesTheTracesOfSwitchedOnChannels)
{
    GapFreeProbe probe(&facade, &producer);
    setUp(probe, 1.0, 1000.0);
    probe.onCurrentRangeChanged(RangedMeasurement_t(-200, 200, 0.01, PrefixNano, "A"));
    probe.onVoltageRangeChanged(RangedMeasurement_t(-500, 500, 0.1, PrefixMilli, "V"));
    probe.rescaleBuffers();
    probe.writeRows(rowsFrom(1, 10));
    probe.onPlotChannels({1}, false);

    // nA to pA: the current traces of switched-on channels grow by 1000 before
    // new points come; the voltages stay.
    probe.onCurrentRangeChanged(RangedMeasurement_t(-200000, 200000, 10, PrefixPico, "A"));
    probe.rescaleBuffers();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(probe.currentAt(0, i), 1000.0 * (i + 1));
        EXPECT_EQ(probe.currentAt(1, i), -(i + 1.0));
        EXPECT_EQ(probe.voltageAt(0, i), 1001.0 + i);
    }
    // pA back to nA.
    probe.onCurrentRangeChanged(RangedMeasurement_t(-200, 200, 0.01, PrefixNano, "A"));
    probe.rescaleBuffers();
    EXPECT_EQ(probe.currentAt(0, 3), 4.0);
}

TEST_F(GapFreeTest, ASwitchedOffChannelKeepsItsTraceAndResumesAtTheCommonPosition)
{
    GapFreeProbe probe(&facade, &producer);
    setUp(probe, 1.0, 1000.0);
    probe.writeRows(rowsFrom(0, 5));
    probe.onPlotChannels({1, 99}, false);
    probe.writeRows(rowsFrom(5, 5));
    probe.onPlotChannels({1}, true);
    probe.writeRows(rowsFrom(10, 2));
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(probe.currentAt(0, i), i);
        EXPECT_EQ(probe.currentAt(1, i), (i >= 5 && i < 10) ? 0.0 : -i) << i;
        EXPECT_EQ(probe.voltageAt(1, i), (i >= 5 && i < 10) ? 0.0 : 2000 + i) << i;
    }
}

TEST_F(GapFreeTest, NewArraysLeaveTheArraysOfEarlierMessagesAliveUntilTheyAreDropped)
{
    GapFreeProbe probe(&facade, &producer);
    MessageLog log(probe);
    setUp(probe, 1.0, 1000.0);
    probe.writeRows(rowsFrom(7, 3));
    GapFreePlotData before = log.lastGapFree();
    ASSERT_TRUE(before.guard.mutex);
    ASSERT_TRUE(before.guard.storage);

    probe.onStartConsuming();
    ASSERT_TRUE(probe.isRunning());
    probe.setMaxPlotPoints(512);
    EXPECT_TRUE(probe.isRunning());

    const GapFreePlotData after = log.lastGapFree();
    EXPECT_NE(after.currentTraces[0], before.currentTraces[0]);
    EXPECT_EQ(after.guard.mutex, before.guard.mutex);
    EXPECT_NE(after.guard.storage, before.guard.storage);
    // The message the plots still hold points into arrays that are alive.
    {
        std::lock_guard<std::mutex> locker(*before.guard.mutex);
        EXPECT_EQ(before.currentTraces[0][2], 9.0);
    }
    std::weak_ptr<const void> oldStorage = before.guard.storage;
    before = GapFreePlotData();
    EXPECT_TRUE(oldStorage.expired());
    probe.onStopConsuming();
    EXPECT_FALSE(probe.isRunning());
}

TEST_F(GapFreeTest, TraceArraysTakeNoMemoryUntilTheConsumerWritesThem)
{
    // A large board's views hold tens of MiB of such arrays; building them
    // (in the GUI thread) brings none of their pages in.
    GapFreeProbe probe(&facade, &producer);
    MessageLog log(probe);
    setUp(probe, 1.0, 1000.0, 4096);
    const std::size_t bytes = 4096 * sizeof(double);
    if (ZeroedBlock::mappedMinimum() > bytes) {
        GTEST_SKIP() << "arrays come from the heap in this build";
    }
    const GapFreePlotData data = log.lastGapFree();
    ASSERT_EQ(data.points, 1000);
    for (const double* trace : data.currentTraces) {
        EXPECT_EQ(tavu_test::residentPages(trace, bytes), 0);
    }
    for (const double* trace : data.voltageTraces) {
        EXPECT_EQ(tavu_test::residentPages(trace, bytes), 0);
    }

    probe.writeRows(rowsFrom(7, 3));
    EXPECT_EQ(tavu_test::residentPages(data.currentTraces[1], bytes), 1);
    EXPECT_EQ(probe.currentAt(1, 2), -9.0);
    EXPECT_EQ(probe.currentAt(1, 3), 0.0);
}

TEST_F(GapFreeTest, TheConsumerBringsInTheTracesItWritesBeforeTheFirstRows)
{
    // The pages of the switched-on traces come in when the consumer starts,
    // not a fault at a time while the first rows are drawn; what the traces
    // hold stays, a switched-off channel's trace takes no more memory, and
    // the traces are as long as the settings left pending before the start
    // make them.
    ScopedManualClock clock;
    GapFreeProbe probe(&facade, &producer);
    MessageLog log(probe);
    setUp(probe, 1.0, 1000.0, 4096);
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t bytes = 4096 * sizeof(double);
    if (ZeroedBlock::mappedMinimum() > bytes) {
        GTEST_SKIP() << "arrays come from the heap in this build";
    }
    probe.writeRows(rowsFrom(7, 3));
    probe.onPlotChannels({1}, false);
    probe.onDurationChanged(seconds(3.0));
    const GapFreePlotData before = log.lastGapFree();
    ASSERT_EQ(before.points, 1000);
    EXPECT_EQ(tavu_test::residentPages(before.currentTraces[0], bytes), 1);

    probe.onStartConsuming();
    const long tracePages = static_cast<long>((3000 * sizeof(double) + page - 1) / page);
    eventually(
        [&] { return tavu_test::residentPages(before.currentTraces[0], bytes) == tracePages; });
    const GapFreePlotData data = log.lastGapFree();
    EXPECT_EQ(data.points, 3000);
    EXPECT_EQ(tavu_test::residentPages(data.currentTraces[0], bytes), tracePages);
    EXPECT_EQ(tavu_test::residentPages(data.voltageTraces[0], bytes), tracePages);
    EXPECT_EQ(tavu_test::residentPages(data.currentTraces[1], bytes), 1);
    EXPECT_EQ(tavu_test::residentPages(data.voltageTraces[1], bytes), 1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(probe.currentAt(0, k), 7.0 + k);
        EXPECT_EQ(probe.voltageAt(0, k), 1007.0 + k);
        EXPECT_EQ(probe.currentAt(1, k), -7.0 - k);
    }
    probe.onStopConsuming();
    EXPECT_FALSE(probe.isRunning());
}

TEST_F(GapFreeTest, PlotMessagesCrossThreadsQueuedUnderTheirRegisteredName)
{
    EXPECT_NE(QMetaType::type("PlotMessage"), 0);
    GapFreeProbe probe(&facade, &producer);
    setUp(probe, 2.0, 1000.0);
    QObject receiver;
    std::atomic<int> received{0};
    PlotMessage got;
    QObject::connect(
        &probe, &PlotConsumer::setPlotData, &receiver,
        [&](PlotMessage message) {
            got = message;
            ++received;
        },
        Qt::QueuedConnection);
    std::thread sender([&] { probe.sendPlotData(); });
    sender.join();
    const auto deadline = std::chrono::steady_clock::now() + tavu_test::RealTimeLimit;
    while (received == 0 && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_EQ(received.load(), 1);
    ASSERT_EQ(got.index(), 0u);
    EXPECT_EQ(std::get<GapFreePlotData>(got).points, 2000);
}

TEST_F(GapFreeTest, TheConsumerThreadDrawsEveryRowTheProducerBrings)
{
    ScopedManualClock clock;
    GapFreeProbe probe(&facade, &producer);
    MessageLog log(probe);
    setUp(probe, 1.0, 1000.0);
    probe.onStartConsuming();
    device.startPacing(1000, 7);
    producer.start(QThread::InheritPriority);
    for (int step = 0; step < 50; ++step) {
        clock->advance(10ms);
        const uint64_t due = device.rowsDue();
        eventually([&] { return DeviceDataBuffer::writeCount() == due; });
    }
    // The stop lets the consumer take the last rows, fewer than its minRows.
    producer.onStopProducing();
    // Row k lands at position k: voltage 0 holds k in steps of 0.125.
    eventually([&] { return probe.geometry().writePosition == 500; });
    ASSERT_EQ(probe.geometry().writePosition, 500);
    for (int k = 0; k < 500; ++k) {
        EXPECT_EQ(probe.voltageAt(0, k), k * device.voltageStep());
        EXPECT_EQ(probe.currentAt(0, k), FakeDevice::sampleValue(k, 2) * device.currentStep());
    }
    const auto start = std::chrono::steady_clock::now();
    probe.onStopConsuming();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_FALSE(probe.isRunning());
    EXPECT_GE(log.updates.load(), 1);
}

TEST_F(GapFreeTest, StartAndStopRacesNeverHangNorLeaveTheThreadRunning)
{
    device.setFixedMessage(50);
    producer.start(QThread::InheritPriority);
    GapFreeProbe probe(&facade, &producer);
    setUp(probe, 1.0, 20000.0);
    for (int i = 0; i < 200; ++i) {
        probe.onStartConsuming();
        if (i % 2 == 0) {
            probe.onStartConsuming(); // a second start while it runs changes nothing
        }
        if (i % 3 == 1) {
            std::this_thread::yield();
        } else if (i % 3 == 2) {
            std::this_thread::sleep_for(std::chrono::microseconds(i * 10));
        }
        if (i % 5 == 0) {
            probe.onResetConsuming();
        }
        probe.onStopConsuming();
        ASSERT_FALSE(probe.isRunning()) << "iteration " << i;
    }
    // Destroyed while running: the destructor stops it. The consumer's own
    // class, not a probe derived from it: the destructor of a derived probe
    // would change the object's dynamic type while the loop still calls its
    // virtual functions.
    {
        GapFreePlotConsumer other(&facade, &producer);
        other.onStartConsuming();
    }
    producer.onStopProducing();
}

TEST_F(GapFreeTest, AConsumerWaitingForRowsStopsWithinTheReadTimeout)
{
    ScopedManualClock clock;
    device.startPacing(1000, 10); // the clock never moves: no rows come
    producer.start(QThread::InheritPriority);
    GapFreeProbe probe(&facade, &producer);
    setUp(probe, 1.0, 1000.0);
    probe.onStartConsuming();
    std::this_thread::sleep_for(20ms);
    const auto start = std::chrono::steady_clock::now();
    probe.onStopConsuming();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_FALSE(probe.isRunning());
    producer.onStopProducing();
}

} // namespace
