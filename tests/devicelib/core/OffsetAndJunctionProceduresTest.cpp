#include "devicelib/core/OffsetAndJunctionProcedures.h"

#include "devicelib/core/Clock.h"
#include "devicelib/core/ProcedureStateMachines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A device reduced to what the procedures reach through their link: fixed
// steps, offsets and voltages, setters that record what they are given and
// answer as told, and a log of the calls in their order.
class FakeDevice final : public ProcedureDeviceLink {
public:
    std::size_t procedureChannelsNum() const override { return channelsNum; }
    double procedureCurrentResolution() const override { return currentResolution; }
    Measurement_t procedureCurrentStep() const override
    {
        return Measurement_t(currentResolution, PrefixPico, "A");
    }
    Measurement_t procedureVoltageStep() const override
    {
        return Measurement_t(0.125, PrefixMilli, "V");
    }
    Measurement_t presentVcCurrentOffset(std::size_t channel) const override
    {
        return Measurement_t(10.0 + static_cast<double>(channel), PrefixPico, "A");
    }
    Measurement_t loadedVcCurrentOffset(std::size_t channel) const override
    {
        return Measurement_t(-1.0 - static_cast<double>(channel), PrefixPico, "A");
    }
    const std::vector<Measurement_t>& liquidJunctionVoltages() const override { return voltages; }

    ErrorCodes_t applyVcCurrentOffsets(
        std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> offsets, bool) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        log.push_back("offsets");
        offsetChannels = std::move(channelIndexes);
        sentOffsets = std::move(offsets);
        return answer;
    }
    ErrorCodes_t applyLiquidJunctionVoltages(
        std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> values, bool) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        log.push_back("voltages");
        voltageChannels = std::move(channelIndexes);
        sentVoltages = std::move(values);
        return answer;
    }
    void requestQueueDrain() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        log.push_back("drain");
    }
    void finishQueueDrain(bool queued) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        log.push_back(queued ? "wait" : "withdraw");
    }

    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return log;
    }

    std::size_t channelsNum = 2;
    // Read by the procedure thread; changed by the tests only while it waits
    // on the clock.
    std::atomic<double> currentResolution{0.5};
    std::vector<Measurement_t> voltages{
        Measurement_t(0.0, PrefixMilli, "V"), Measurement_t(0.0, PrefixMilli, "V")};
    std::atomic<ErrorCodes_t> answer{Success};

    std::mutex mutex;
    std::vector<std::string> log;
    std::vector<uint16_t> offsetChannels;
    std::vector<Measurement_t> sentOffsets;
    std::vector<uint16_t> voltageChannels;
    std::vector<Measurement_t> sentVoltages;
};

// The procedures on a fake device, their thread on the manual clock. Each
// cycle settles 250 ms, then gathers the sums for 100 ms before its steps.
class ProceduresOnALink : public ::testing::Test {
protected:
    ProceduresOnALink() { procedures.createChannels(2, 0.5); }

    ~ProceduresOnALink() override
    {
        stop = true;
        procedures.wakeThread();
        procedures.joinThread();
    }

    void start()
    {
        ASSERT_TRUE(procedures.startThread());
        // The first cycle has no samples; the thread settles.
        ASSERT_TRUE(clock->waitForBlockedThreads(1));
    }

    // Runs one cycle: the settling time, then sums of frames rows of
    // rowSteps on each channel, then the steps on their means.
    void cycle(int64_t frames, const std::vector<int64_t>& rowSteps)
    {
        clock->advance(250ms);
        ASSERT_TRUE(clock->waitForBlockedThreads(1));
        {
            std::lock_guard<std::mutex> lock(ljMutex);
            for (std::size_t ch = 0; ch < rowSteps.size(); ++ch) {
                procedures.currentSums()[ch] += frames * rowSteps[ch];
            }
            procedures.addSampleFrames(frames);
        }
        clock->advance(100ms);
        ASSERT_TRUE(clock->waitForBlockedThreads(1));
    }

    template <typename F> auto locked(F f)
    {
        std::lock_guard<std::mutex> lock(ljMutex);
        return f();
    }

    // Declared first so that it outlives the procedures' thread.
    ScopedManualClock clock;
    FakeDevice device;
    std::mutex ljMutex;
    std::atomic<bool> stop{false};
    OffsetAndJunctionProcedures procedures{device, ljMutex, stop};
};

TEST_F(ProceduresOnALink, ACycleStepsOnlyOnSumsInTheCodesOfTheRangeInForce)
{
    ASSERT_EQ(procedures.requestOffsetRecalibration({1}, {true}), Success);
    start();

    // Rows of a range the device has left: their codes mean other currents.
    locked([&] {
        procedures.resetSums(1.0);
        return 0;
    });
    cycle(4, {0, 40});
    EXPECT_TRUE(device.calls().empty());
    EXPECT_EQ(
        locked([&] { return procedures.offsetRecalibStates()[1]; }), OffsetRecalibStartRequested);

    locked([&] {
        procedures.resetSums(0.5);
        return 0;
    });
    EXPECT_TRUE(procedures.sumsInRange());
    cycle(4, {0, 40}); // starts the machine
    cycle(4, {0, 40}); // corrects the offset against the mean
    EXPECT_EQ(device.calls(), (std::vector<std::string>{"drain", "offsets", "wait"}));
    ASSERT_EQ(device.offsetChannels, std::vector<uint16_t>{1});
    EXPECT_EQ(device.sentOffsets[0].prefix, PrefixPico);
    EXPECT_DOUBLE_EQ(device.sentOffsets[0].value, 11.0 - 40 * 0.5)
        << "the present offset moved against the mean, in current steps";
}

TEST_F(ProceduresOnALink, ASetterThatQueuedNothingWithdrawsTheDrainRequest)
{
    device.answer = ErrorFeatureNotImplemented;
    ASSERT_EQ(procedures.requestLiquidJunction({0}, {true}), Success);
    start();
    cycle(2, {100, 0});
    EXPECT_EQ(device.calls(), (std::vector<std::string>{"drain", "voltages", "withdraw"}));
    EXPECT_EQ(device.voltageChannels, std::vector<uint16_t>{0});

    device.answer = WarningValueClipped;
    cycle(2, {100, 0});
    EXPECT_EQ(device.calls(),
        (std::vector<std::string>{"drain", "voltages", "withdraw", "drain", "voltages", "wait"}))
        << "clipped values were queued all the same";
}

TEST_F(ProceduresOnALink, TheDeviceChannelCountBoundsTheChannelsAddressed)
{
    device.channelsNum = 1;
    EXPECT_EQ(procedures.requestLiquidJunction({1}, {true}), ErrorValueOutOfRange);
    EXPECT_EQ(procedures.resetLiquidJunctionVoltage({1}, true), ErrorValueOutOfRange);
    EXPECT_EQ(procedures.resetOffsetRecalibration({0, 1}, true), ErrorValueOutOfRange);
    EXPECT_TRUE(device.calls().empty());

    EXPECT_EQ(procedures.resetOffsetRecalibration({0}, false), Success);
    ASSERT_EQ(device.sentOffsets.size(), 1u);
    EXPECT_EQ(device.sentOffsets[0].value, -1.0) << "the loaded offset";
    EXPECT_EQ(procedures.offsetRecalibStatuses()[0], ProcedureReset);
    EXPECT_EQ(procedures.offsetRecalibStatuses()[1], ProcedureNotStarted);
}

TEST_F(ProceduresOnALink, ARangeChangeRestartsTheSumsAndRescalesWhatIsKeptInSteps)
{
    ASSERT_EQ(procedures.requestLiquidJunction({0}, {true}), Success);
    start();
    cycle(2, {100, 0}); // sends the present voltage again
    cycle(2, {100, 0}); // measures the first mean and steps
    ASSERT_EQ(locked([&] { return procedures.liquidJunctionCurrentEstimates()[0]; }), 100.0);

    // The range halves its step: 100 steps of the old range are 200 of the
    // new one. The one-step change not measured yet stays one step.
    device.currentResolution = 0.25;
    locked([&] {
        procedures.currentSums()[0] = 7;
        procedures.addSampleFrames(1);
        procedures.restartSums({1.0, 0.5}, {1.0, 0.25});
        return 0;
    });
    locked([&] {
        EXPECT_EQ(procedures.liquidJunctionCurrentEstimates()[0], 200.0);
        EXPECT_EQ(procedures.liquidJunctionSmallestCurrentChange()[0], 1.0);
        EXPECT_EQ(procedures.currentSums(), (std::vector<int64_t>{0, 0}));
        EXPECT_EQ(procedures.sampleFrames(), 0);
        EXPECT_TRUE(procedures.sumsInRange());
        return 0;
    });
}

} // namespace
