// The loop every reader of the sample ring shares: the order of its steps,
// the rows it hands on, the refresh pace on the device clock, the lost-row
// report and the idle wait that a stop ends.

#include "pipeline/DeviceDataConsumer.h"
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
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using tavu_test::eventually;
using tavu_test::FakeDevice;

namespace {

// A consumer that fills the shared loop with raw reads and logs its steps.
class LoopProbe : public DeviceDataConsumer {
public:
    using DeviceDataConsumer::DeviceDataConsumer;
    ~LoopProbe() override { onStopConsuming(); }

    void onStartConsuming() override
    {
        dataHook = producer->createDataHook();
        if (dataHook != nullptr) {
            startConsumerThread();
        }
    }
    void onStopConsuming() override
    {
        requestStopAndWait();
        dataHook.reset();
    }
    void onSamplingRateChanged(Measurement_t) override { }
    void onDownsamplingRatioChanged(uint) override { }
    void onVoltageRangeChanged(RangedMeasurement_t) override { }
    void onCurrentRangeChanged(RangedMeasurement_t) override { }

    // The next processStep waits until release().
    void holdNextProcess()
    {
        std::lock_guard<std::mutex> lock(mutex);
        hold = true;
    }
    bool waitUntilHeld()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 5s, [this] { return held; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        hold = false;
        changed.notify_all();
    }

    std::vector<std::string> steps()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return log;
    }
    std::vector<uint64_t> rowsSeen()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
    std::size_t seenCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen.size();
    }
    std::vector<Clock::time_point> refreshTimes()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return refreshes;
    }
    std::atomic<int> reads{0};

protected:
    ReadResult readStep() override
    {
        ++reads;
        ReadResult result;
        result.answered = dataHook->readRawData(raw, 0);
        result.rows = result.answered ? raw.size() / static_cast<std::size_t>(channelsNum) : 0;
        std::lock_guard<std::mutex> lock(mutex);
        log.push_back(result.answered ? "read" : "timeout");
        return result;
    }
    void applyPendingStep() override { note("apply"); }
    void processStep(std::size_t rows) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        log.push_back("process");
        for (std::size_t r = 0; r < rows; ++r) {
            seen.push_back(
                FakeDevice::rowOf(raw.data() + r * static_cast<std::size_t>(channelsNum)));
        }
        if (hold) {
            held = true;
            changed.notify_all();
            changed.wait(lock, [this] { return !hold; });
            held = false;
        }
    }
    void refreshStep() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        log.push_back("refresh");
        refreshes.push_back(deviceClock().now());
    }
    void beginLoop() override { note("begin"); }
    void endLoop() override { note("end"); }

private:
    void note(const char* step)
    {
        std::lock_guard<std::mutex> lock(mutex);
        log.push_back(step);
    }

    std::vector<int16_t> raw;
    std::mutex mutex;
    std::condition_variable changed;
    bool hold = false;
    bool held = false;
    std::vector<std::string> log;
    std::vector<uint64_t> seen;
    std::vector<Clock::time_point> refreshes;
};

class ConsumerLoopTest : public ::testing::Test {
protected:
    ScopedManualClock clock;
    FakeDevice device{2, 2};
    DeviceFacade facade{&device, ""};
    DeviceDataProducer producer{&facade};

    // Moves the device clock in steps until rows rows are due, each step
    // waiting until the producer has put them into the ring and, when given,
    // until the probe has taken them.
    void produceUntil(uint64_t rows, std::chrono::milliseconds step, LoopProbe* probe = nullptr)
    {
        while (device.rowsDue() < rows) {
            clock->advance(step);
            const uint64_t due = device.rowsDue();
            ASSERT_TRUE(eventually([&] { return DeviceDataBuffer::writeCount() == due; }));
            if (probe != nullptr) {
                ASSERT_TRUE(eventually([&] { return probe->seenCount() == due; }));
            }
        }
    }
};

TEST_F(ConsumerLoopTest, EveryRowIsProcessedOnceInOrderAfterThePendingSettingsAndRefreshesKeepPace)
{
    LoopProbe probe(&facade, &producer);
    probe.onStartConsuming();
    ASSERT_TRUE(probe.isRunning());
    // The refresh pace counts from the start of the loop.
    ASSERT_TRUE(eventually([&] { return !probe.steps().empty(); }));
    device.startPacing(1000, 7);
    producer.start(QThread::InheritPriority);
    const auto start = clock->now();
    produceUntil(1000, 10ms, &probe);
    producer.onStopProducing();
    probe.onStopConsuming();
    EXPECT_FALSE(probe.isRunning());

    const std::vector<uint64_t> seen = probe.rowsSeen();
    ASSERT_EQ(seen.size(), 1000u);
    for (uint64_t k = 0; k < seen.size(); ++k) {
        ASSERT_EQ(seen[k], k);
    }
    const std::vector<std::string> steps = probe.steps();
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps.front(), "begin");
    EXPECT_EQ(steps.back(), "end");
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i] == "process") {
            ASSERT_GE(i, 2u);
            EXPECT_EQ(steps[i - 1], "apply") << i;
            EXPECT_EQ(steps[i - 2], "read") << i;
        }
    }
    // One second of device time, read in 10 ms steps: a refresh about every
    // 100 ms, never two closer. The probe notes the time when its refresh
    // step runs, which can be one step after the loop decided on it (the
    // test moves the clock on once the rows are seen), so a gap between two
    // notes can look one step shorter than the loop's.
    const auto refreshes = probe.refreshTimes();
    ASSERT_GE(refreshes.size(), 9u);
    ASSERT_LE(refreshes.size(), 10u);
    auto previous = start;
    for (const auto& t : refreshes) {
        EXPECT_GE(t - previous, 100ms - 10ms);
        previous = t;
    }
}

TEST_F(ConsumerLoopTest, RowsTheRingOverwroteWhileTheLoopWasBusyAreReportedWithTheirCount)
{
    LoopProbe probe(&facade, &producer);
    std::atomic<uint64_t> lostSignalled{0};
    QObject::connect(
        &probe, &DeviceDataConsumer::sigRowsLost, [&](quint64 rows) { lostSignalled += rows; });
    probe.onStartConsuming();
    probe.holdNextProcess();
    device.startPacing(1000000, 65536);
    producer.start(QThread::InheritPriority);
    produceUntil(50000, 50ms);
    ASSERT_TRUE(probe.waitUntilHeld());
    const uint64_t ring = producer.getBufferSize();
    produceUntil(50000 + ring + ring / 2, 1000ms);
    probe.release();
    const uint64_t produced = DeviceDataBuffer::writeCount();
    producer.onStopProducing();
    ASSERT_TRUE(eventually([&] { return probe.seenCount() + lostSignalled.load() == produced; }))
        << probe.seenCount() << " seen, " << lostSignalled.load() << " lost of " << produced;
    probe.onStopConsuming();

    ASSERT_GT(lostSignalled.load(), 0u);
    // The consumer keeps the count that the window sums.
    EXPECT_EQ(probe.getTotalLostRows(), lostSignalled.load());
    // The rows handed on after the loss are the newest ones, still in order.
    const std::vector<uint64_t> seen = probe.rowsSeen();
    std::size_t jumps = 0;
    for (std::size_t k = 1; k < seen.size(); ++k) {
        ASSERT_GT(seen[k], seen[k - 1]);
        if (seen[k] != seen[k - 1] + 1) {
            ++jumps;
            EXPECT_EQ(seen[k] - seen[k - 1] - 1, lostSignalled.load());
        }
    }
    EXPECT_EQ(jumps, 1u);
}

TEST_F(ConsumerLoopTest, ALoopWithNothingToReadWaitsInsteadOfSpinningAndStopsAtOnce)
{
    // No acquisition: every read answers at once with no rows.
    LoopProbe probe(&facade, &producer);
    probe.onStartConsuming();
    ASSERT_TRUE(eventually([&] { return probe.reads.load() >= 2; }));
    const int before = probe.reads.load();
    std::this_thread::sleep_for(100ms);
    // About one read per idle wait of 20 ms, not thousands.
    EXPECT_LE(probe.reads.load() - before, 10);
    const auto stopAsked = std::chrono::steady_clock::now();
    probe.onStopConsuming();
    EXPECT_LT(std::chrono::steady_clock::now() - stopAsked, 500ms);
    EXPECT_FALSE(probe.isRunning());
    const std::vector<std::string> steps = probe.steps();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), std::string("process")), 0);
    EXPECT_EQ(steps.back(), "end");
}

TEST_F(ConsumerLoopTest, ConsumersAskedToStopEndTogetherAndAStartAfterwardsRunsAgain)
{
    // Two loops held in their rows' processing: asked first, each ends by
    // itself once released, before anyone waits for it.
    LoopProbe first(&facade, &producer);
    LoopProbe second(&facade, &producer);
    first.onStartConsuming();
    second.onStartConsuming();
    first.holdNextProcess();
    second.holdNextProcess();
    device.startPacing(1000, 7);
    producer.start(QThread::InheritPriority);
    clock->advance(10ms);
    ASSERT_TRUE(first.waitUntilHeld());
    ASSERT_TRUE(second.waitUntilHeld());
    first.askToStop();
    second.askToStop();
    first.release();
    second.release();
    EXPECT_TRUE(eventually([&] { return first.isFinished() && second.isFinished(); }));
    EXPECT_EQ(first.steps().back(), "end");
    EXPECT_EQ(second.steps().back(), "end");
    first.onStopConsuming();
    second.onStopConsuming();

    // A request left on a consumer that does not run is dropped by its next
    // start.
    first.askToStop();
    const int before = first.reads.load();
    first.onStartConsuming();
    EXPECT_TRUE(eventually([&] { return first.reads.load() > before + 2; }));
    EXPECT_TRUE(first.isRunning());
    first.onStopConsuming();
    producer.onStopProducing();
}

} // namespace
