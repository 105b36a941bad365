// The live-statistics consumer on its thread: one result per window of rows
// at the effective rate, the window restarting on a rate change, and the
// stop of a consumer that never started.

#include "analysis/LiveStatisticsConsumer.h"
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

// Tells how many rows the present window holds, and how many it held when
// the consumer last finished a step. Each step drops the rows that came
// while it ran, so a test publishes its next rows only once the step that
// took the previous ones has finished (heldAfterStep), not as soon as the
// window holds them.
class StatisticsProbe : public LiveStatisticsConsumer {
public:
    using LiveStatisticsConsumer::LiveStatisticsConsumer;
    int accumulated()
    {
        std::lock_guard<std::mutex> locker(windowMutex);
        return window.accumulatedRows();
    }
    int heldAfterStep()
    {
        std::lock_guard<std::mutex> locker(windowMutex);
        return accumulatedAfterStep;
    }
    int windowLength()
    {
        std::lock_guard<std::mutex> locker(windowMutex);
        return window.windowLength();
    }

protected:
    void processStep(std::size_t rows) override
    {
        LiveStatisticsConsumer::processStep(rows);
        std::lock_guard<std::mutex> locker(windowMutex);
        accumulatedAfterStep = window.accumulatedRows();
    }

private:
    int accumulatedAfterStep = 0;
};

struct ResultLog {
    explicit ResultLog(LiveStatisticsConsumer& consumer)
    {
        QObject::connect(
            &consumer, &LiveStatisticsConsumer::sigResult, [this](StatisticsResultWrapper res) {
                std::lock_guard<std::mutex> lock(mutex);
                results.push_back(std::move(res));
            });
    }
    std::size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return results.size();
    }
    StatisticsResultWrapper last()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return results.back();
    }
    std::mutex mutex;
    std::vector<StatisticsResultWrapper> results;
};

class LiveStatisticsConsumerTest : public ::testing::Test {
protected:
    FakeDevice device{2, 2};
    DeviceFacade facade{&device, ""};
    DeviceDataProducer producer{&facade};
};

} // namespace

TEST_F(LiveStatisticsConsumerTest, OneResultComesPerWindowOfRowsAtTheEffectiveRate)
{
    struct Case {
        uint ratio;
        int window;
    };
    const Case cases[] = {{1, 10000}, {10, 1000}};
    const std::vector<double> row = {-50.0, 20.0, -100.0, 60.0};
    for (const Case& c : cases) {
        StatisticsProbe consumer(&facade, &producer);
        ResultLog log(consumer);
        consumer.onSamplingRateChanged(Measurement_t(10.0, PrefixKilo, "Hz"));
        consumer.onDownsamplingRatioChanged(c.ratio);
        consumer.onVoltageRangeChanged(RangedMeasurement_t(-200, 200, 0.1, PrefixMilli, "V"));
        consumer.onCurrentRangeChanged(RangedMeasurement_t(-200, 200, 0.01, PrefixPico, "A"));
        consumer.onStartConsuming();
        ASSERT_TRUE(consumer.isRunning());
        publishRows(static_cast<uint64_t>(c.window - 1), row);
        ASSERT_TRUE(eventually([&] { return consumer.heldAfterStep() == c.window - 1; }))
            << c.ratio;
        EXPECT_EQ(log.count(), 0u);
        publishRows(1, row);
        ASSERT_TRUE(eventually([&] { return log.count() == 1; })) << c.ratio;
        EXPECT_EQ(consumer.accumulated(), 0);
        consumer.onStopConsuming();
        const StatisticsResultWrapper r = log.last();
        ASSERT_EQ(r.size(), 2u);
        EXPECT_DOUBLE_EQ(r[0].conductance.value, 2.0);
        EXPECT_EQ(r[0].conductance.prefix, PrefixNano);
        EXPECT_EQ(r[0].conductance.unit, "S");
        EXPECT_EQ(r[0].currentStd.value, 0.0);
        EXPECT_DOUBLE_EQ(r[1].conductance.value, 3.0);
        EXPECT_EQ(r[1].meanVoltage.unit, "V");
    }
}

TEST_F(LiveStatisticsConsumerTest, ARateChangeRestartsTheWindow)
{
    StatisticsProbe consumer(&facade, &producer);
    ResultLog log(consumer);
    consumer.onSamplingRateChanged(Measurement_t(1.0, PrefixKilo, "Hz"));
    consumer.onStartConsuming();
    const std::vector<double> row = {1.0, 1.0, 1.0, 1.0};
    publishRows(600, row);
    ASSERT_TRUE(eventually([&] { return consumer.accumulated() == 600; }));
    consumer.onSamplingRateChanged(Measurement_t(2.0, PrefixKilo, "Hz"));
    // Applied before the next read: the window starts again.
    ASSERT_TRUE(eventually([&] { return consumer.windowLength() == 2000; }));
    EXPECT_EQ(consumer.accumulated(), 0);
    // Rows come in twos, the least a read takes at 2 kHz (a millisecond):
    // a single row would wait for the next.
    publishRows(2, row);
    ASSERT_TRUE(eventually([&] { return consumer.heldAfterStep() == 2; }));
    publishRows(1996, row);
    ASSERT_TRUE(eventually([&] { return consumer.heldAfterStep() == 1998; }));
    EXPECT_EQ(log.count(), 0u);
    publishRows(2, row);
    EXPECT_TRUE(eventually([&] { return log.count() == 1; }));
    consumer.onStopConsuming();
}

TEST_F(LiveStatisticsConsumerTest, StoppingAConsumerThatNeverStartedIsHarmless)
{
    LiveStatisticsConsumer consumer(&facade, &producer);
    consumer.onStopConsuming();
    EXPECT_FALSE(consumer.isRunning());
    consumer.onStartConsuming();
    EXPECT_TRUE(consumer.isRunning());
    consumer.onStopConsuming();
    consumer.onStopConsuming();
    EXPECT_FALSE(consumer.isRunning());
}
