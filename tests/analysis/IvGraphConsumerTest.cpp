// The I/V graph consumer against a ring that the test fills: bins over the
// voltage range, points from bins with enough samples, messages only when a
// channel's number of points changes, and a new range emptying every bin.

#include "analysis/IvGraphConsumer.h"
#include "analysis/RingRows.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/FakeDevice.h"
#include "support/Eventually.h"

#include <mutex>

#include <gtest/gtest.h>

#include <mutex>

using tavu_test::eventually;
using tavu_test::FakeDevice;
using tavu_test::publishRows;

namespace {

class IvProbe : public IvGraphConsumer {
public:
    using IvGraphConsumer::addRows;
    using IvGraphConsumer::IvGraphConsumer;
    using IvGraphConsumer::refreshPoints;
    using IvGraphConsumer::sendPlotData;

    double binWidthNow() { return binWidth; }
    uint32_t countAt(int channel, int bin)
    {
        std::lock_guard<std::mutex> locker(*plotDataMutex);
        return bins[static_cast<std::size_t>(channel)].accumulator(bin).count;
    }
};

// The I/V messages a consumer sent, from whichever thread.
struct IvLog {
    explicit IvLog(PlotConsumer& consumer)
    {
        QObject::connect(&consumer, &PlotConsumer::setPlotData, [this](PlotMessage message) {
            std::lock_guard<std::mutex> lock(mutex);
            if (const auto* data = std::get_if<IvGraphPlotData>(&message)) {
                last = *data;
                ++count;
            }
        });
    }
    IvGraphPlotData lastData()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return last;
    }
    int messages()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return count;
    }
    std::mutex mutex;
    IvGraphPlotData last;
    int count = 0;
};

// Rows of two voltage and two current channels: channel 0 sweeps 40 voltages
// of -100 .. 95 mV (steps of 5) with current 2 x voltage + 10; channel 1
// sits at 0 mV with currents that sum to 0.
std::vector<double> sweepRows(int repetitions)
{
    std::vector<double> rows;
    for (int r = 0; r < repetitions; ++r) {
        for (int k = 0; k < 40; ++k) {
            const double v = -100.0 + 5.0 * k;
            rows.insert(rows.end(), {v, 0.0, 2.0 * v + 10.0, (k % 2 == 0) ? 4.0 : -4.0});
        }
    }
    return rows;
}

class IvGraphConsumerTest : public ::testing::Test {
protected:
    FakeDevice device{2, 2};
    DeviceFacade facade{&device, ""};
    DeviceDataProducer producer{&facade};
    const RangedMeasurement_t range{-100.0, 100.0, 0.0625, PrefixMilli, "V"};
};

} // namespace

TEST_F(IvGraphConsumerTest, BinsFollowTheRangeAndPointsComeFromBinsOfTwentySamples)
{
    IvProbe consumer(&facade, &producer);
    IvLog log(consumer);
    consumer.setMaxPlotPoints(4096);
    consumer.onVoltageRangeChanged(range);
    EXPECT_EQ(consumer.binWidthNow(), 0.0625);
    ASSERT_EQ(log.lastData().pointsCount, std::vector<int>({0, 0}));

    // 19 sweeps: no bin of channel 0 holds 20 samples yet; channel 1 has
    // all its samples in one bin.
    consumer.addRows(sweepRows(19));
    EXPECT_TRUE(consumer.refreshPoints());
    consumer.sendPlotData();
    EXPECT_EQ(log.lastData().pointsCount, std::vector<int>({0, 1}));
    consumer.addRows(sweepRows(1));
    EXPECT_TRUE(consumer.refreshPoints());
    // Nothing new: no message needed.
    EXPECT_FALSE(consumer.refreshPoints());
    consumer.sendPlotData();
    const IvGraphPlotData data = log.lastData();
    ASSERT_EQ(data.pointsCount, std::vector<int>({40, 1}));
    std::unique_lock<std::mutex> locker(*data.guard.mutex);
    for (int k = 0; k < 40; ++k) {
        EXPECT_DOUBLE_EQ(data.voltages[0][k], -100.0 + 5.0 * k);
        EXPECT_DOUBLE_EQ(data.currents[0][k], 2.0 * (-100.0 + 5.0 * k) + 10.0);
    }
    // Channel 1: every sample at bin 1600 (0 mV); currents that cancel out
    // are still a point.
    EXPECT_EQ(data.voltages[1][0], 0.0);
    EXPECT_EQ(data.currents[1][0], 0.0);
    locker.unlock();
    EXPECT_EQ(consumer.countAt(1, 1600), 800u);
}

TEST_F(IvGraphConsumerTest, ANewRangeEmptiesEveryBinAndKeepsTheOldArraysForTheirMessages)
{
    IvProbe consumer(&facade, &producer);
    IvLog log(consumer);
    consumer.setMaxPlotPoints(4096);
    consumer.onVoltageRangeChanged(range);
    consumer.addRows(sweepRows(20));
    ASSERT_TRUE(consumer.refreshPoints());
    consumer.sendPlotData();
    const IvGraphPlotData before = log.lastData();

    consumer.onVoltageRangeChanged(RangedMeasurement_t(-50.0, 50.0, 0.1, PrefixMilli, "V"));
    EXPECT_EQ(consumer.binWidthNow(), 100.0 / 3200.0);
    EXPECT_EQ(consumer.countAt(0, 0), 0u);
    EXPECT_EQ(log.lastData().pointsCount, std::vector<int>({0, 0}));
    EXPECT_NE(log.lastData().voltages[0], before.voltages[0]);
    // The earlier message still reads its own arrays.
    std::lock_guard<std::mutex> locker(*before.guard.mutex);
    EXPECT_DOUBLE_EQ(before.voltages[0][39], 95.0);
}

TEST_F(IvGraphConsumerTest, AChannelSwitchedOffKeepsItsBinsAndARangeOfNoWidthBinsNothing)
{
    IvProbe consumer(&facade, &producer);
    consumer.setMaxPlotPoints(4096);
    consumer.onVoltageRangeChanged(range);
    consumer.onPlotChannels({1}, false);
    consumer.addRows(sweepRows(1));
    EXPECT_EQ(consumer.countAt(0, 0), 1u);
    EXPECT_EQ(consumer.countAt(1, 1600), 0u);

    consumer.onVoltageRangeChanged(RangedMeasurement_t(0.0, 0.0, 0.1, PrefixMilli, "V"));
    consumer.addRows(sweepRows(1));
    EXPECT_FALSE(consumer.refreshPoints());
    for (int bin : {0, 1600, 3200}) {
        EXPECT_EQ(consumer.countAt(0, bin), 0u) << bin;
    }
}

TEST_F(IvGraphConsumerTest, TheConsumerThreadTurnsRingRowsIntoPoints)
{
    IvGraphConsumer consumer(&facade, &producer);
    IvLog log(consumer);
    consumer.setMaxPlotPoints(4096);
    consumer.onVoltageRangeChanged(range);
    consumer.onStartConsuming();
    ASSERT_TRUE(consumer.isRunning());
    const std::vector<double> rows = sweepRows(25);
    publishRows(rows.size() / 4, [&](uint64_t w, uint32_t c) {
        const uint64_t first = DeviceDataBuffer::writeCount();
        return rows[static_cast<std::size_t>(w - first) * 4 + c];
    });
    EXPECT_TRUE(eventually([&] {
        return log.lastData().pointsCount == std::vector<int>({40, 1});
    }));
    consumer.onStopConsuming();
    EXPECT_FALSE(consumer.isRunning());
}
