/*
 * Runs the two calibration procedures of the device core, liquid junction and offset
 * recalibration, against a simulated two-channel amplifier. A request changes a channel's state;
 * the procedure thread then works through settling, gathering and stepping and calls the device's
 * setters. What the setters apply feeds the current model, and a data thread adds the resulting
 * samples to the sums on which the next step runs, which closes the loop. The first tests start no
 * thread and look at requests and resets alone; the later ones start the threads on a manual
 * clock, so device time passes only when a test moves it. The cell model has to be set before
 * startWorkerThreads(), because the data thread reads it without expecting changes.
 */
#include "devicelib/core/Clock.h"
#include "devicelib/core/MessageDispatcher.h"
#include "devicelib/core/ProcedureStateMachines.h"
#include "support/Eventually.h"
#include "support/InertDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// One setter call as the device received it.
struct SetterCall {
    std::vector<uint16_t> channels;
    std::vector<Measurement_t> values;
    bool apply;
};

// A two-channel amplifier reduced to what the procedures touch. Its current
// readings follow a small cell model: base + slope x (liquid-junction
// voltage - junction potential), plus the change of the calibration offset
// (in current steps) on channels whose offset is wired. A data thread on the
// device clock adds one sample frame every 25 ms to the procedures' sums,
// the way the received-data path does. Its sending loop empties the command
// queue at once unless a test stalls it.
class ProcedureDevice : public tavu_test::InertDevice {
public:
    // One step of the current reading in amperes, the same 0.5 pA as the step of currentRange. The
    // data loop divides offset changes by it, so a change of -18.5 pA counts as -37 steps.
    static constexpr double CurrentStepAmps = 0.5e-12;

    ProcedureDevice()
        : InertDevice("PROC-1")
    {
        voltageChannelsNum = 2;
        currentChannelsNum = 2;
        totalChannelsNum = 4;
        // The limits are the 16-bit sample limits times the step: -32768 x 0.5 = -16384 pA and
        // 32767 x 0.5 = 16383.5 pA. The clamp in dataLoop() relies on the same span.
        currentRange = RangedMeasurement_t(-16384.0, 16383.5, 0.5, PrefixPico, "A");
        currentResolution = 0.5;
        liquidJunctionRange = RangedMeasurement_t(-500.0, 500.0, 0.125, PrefixMilli, "V");
        liquidJunctionResolution = 0.125;
        // Only one current range has loaded offsets, one value per channel. The reset test selects
        // a range index beyond this single row on purpose.
        calibration.loadedParams().vcCurrentOffsets
            = {{Measurement_t(1.0e-11, PrefixNone, "A"), Measurement_t(-2.0e-12, PrefixNone, "A")}};
        calibration.params() = calibration.loadedParams();
        // Starting from the loaded offsets makes the offset term of the cell model zero until a
        // setter call changes it.
        appliedOffsets = calibration.loadedParams().vcCurrentOffsets[0];

        // The procedure data as the channel data of a connection hold them:
        // every channel idle, 0 mV in the liquid-junction range's prefix.
        createChannelData();
    }

    // The threads use members of this class, so they have to be joined before those members are
    // destroyed. A test may have called deinitialize() already; the data thread is then no longer
    // joinable and is skipped.
    ~ProcedureDevice() override { deinitialize(); }

    void deinitialize() override
    {
        // The flag goes up before the joins, since the loops end only once they see it.
        stopConnectionFlag = true;
        joinWorkerThreads();
    }
    void startWorkerThreads() override
    {
        // Cleared before any thread starts, otherwise dataLoop() would leave its loop at the first
        // check.
        stopConnectionFlag = false;
        if (withDataThread) {
            dataThread = std::thread(&ProcedureDevice::dataLoop, this);
        }
        // A failed ASSERT returns from this function only; the calling test goes on.
        ASSERT_TRUE(startProcedureThread());
        EXPECT_FALSE(startProcedureThread()) << "a second procedure thread is refused";
    }
    void joinWorkerThreads() override
    {
        {
            // Taking and releasing the mutex looks idle but closes a gap. The stop flag is set
            // without dataMutex, so the data thread could have checked it just before and not be
            // asleep yet. Once the mutex has been free, that thread is either waiting, and gets
            // the notification below, or will read the new flag. Without this the wake-up could be
            // lost, and with a clock that nobody moves the join would hang.
            std::lock_guard<std::mutex> g(dataMutex);
        }
        // The wake-up goes through the device clock because the data thread waits through it as
        // well.
        deviceClock().notifyAll(dataWake);
        if (dataThread.joinable()) {
            dataThread.join();
        }
        joinProcedureThread();
    }

    ErrorCodes_t setCalibVcCurrentOffset(
        std::vector<uint16_t> channels, std::vector<Measurement_t> offsets, bool apply) override
    {
        std::lock_guard<std::mutex> g(deviceMutex);
        // Recorded before the answer is decided, so the history also holds calls that are refused.
        offsetCalls.push_back({channels, offsets, apply});
        if (offsetAnswer != Success) {
            return offsetAnswer;
        }
        for (std::size_t i = 0; i < channels.size(); ++i) {
            // Row 0 is written whatever range is selected. The offsets must be at least as many as
            // the channels, and each channel must be 0 or 1, as nothing is checked here.
            calibration.params().vcCurrentOffsets[0][channels[i]] = offsets[i];
            appliedOffsets[channels[i]] = offsets[i];
        }
        // Runs with deviceMutex still held, so the data thread cannot compute a frame from a
        // half-applied set of channels.
        send();
        return Success;
    }

    ErrorCodes_t setLiquidJunctionVoltage(
        std::vector<uint16_t> channels, std::vector<Measurement_t> voltages, bool apply) override
    {
        std::lock_guard<std::mutex> g(deviceMutex);
        junctionCalls.push_back({channels, voltages, apply});
        // A clipped value counts as accepted: it is applied and sent like any other, and the
        // warning is passed on at the end. Any other answer leaves the model and the queue
        // untouched.
        if (junctionAnswer != Success && junctionAnswer != WarningValueClipped) {
            return junctionAnswer;
        }
        for (std::size_t i = 0; i < channels.size(); ++i) {
            selectedLiquidJunctionVector[channels[i]] = voltages[i];
            // The model works in millivolts whatever prefix the caller used: 7.25 with the milli
            // prefix is 0.00725 V, which becomes 7.25 again.
            appliedMilliVolts[channels[i]] = voltages[i].getNoPrefixValue() * 1000.0;
        }
        send();
        return junctionAnswer;
    }

    // The sending loop: holds queued commands while stalled.
    void stallSending() { sendingStalled = true; }
    void releaseSending()
    {
        // The flag is lowered first, so later setter calls empty the queue themselves; the drain
        // that follows deals with what was held back during the stall.
        sendingStalled = false;
        drain();
    }

    // Test views of the procedure state, read under the procedures' lock.
    template <typename F> auto locked(F f)
    {
        // The result is returned by value, so what a test gets stays valid after the lock is
        // released. The callable must not take ljMutex again.
        std::lock_guard<std::mutex> g(ljMutex);
        return f();
    }
    ProcedureStatus_t ljStatus(uint16_t ch)
    {
        return locked([&] { return procedures.liquidJunctionStatuses()[ch]; });
    }
    ProcedureStatus_t offsetStatus(uint16_t ch)
    {
        return locked([&] { return procedures.offsetRecalibStatuses()[ch]; });
    }
    bool anyActive()
    {
        // All three questions are answered under one lock, so the answer describes a single
        // moment. Waiting for false therefore also waits until the current sums are no longer
        // kept.
        return locked([&] {
            return procedures.anyLiquidJunctionActive() || procedures.anyOffsetRecalibrationActive()
                || procedures.keepsCurrentSums();
        });
    }
    // The tests poll this to learn that the procedure thread has sent a value and is now waiting
    // for the queue to empty.
    bool drainRequested() { return txQueueDrain.txQueueDrainRequested(); }
    std::vector<SetterCall> junctionHistory()
    {
        // A copy is returned under the lock because the procedure thread may append to the list
        // while a test looks at it.
        std::lock_guard<std::mutex> g(deviceMutex);
        return junctionCalls;
    }
    std::vector<SetterCall> offsetHistory()
    {
        std::lock_guard<std::mutex> g(deviceMutex);
        return offsetCalls;
    }
    // The last value sent to a channel.
    static Measurement_t lastFor(const std::vector<SetterCall>& calls, uint16_t ch)
    {
        // Walks from the newest call backwards and stops at the first one that names the channel,
        // so a later call for another channel does not hide the value.
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            for (std::size_t i = 0; i < it->channels.size(); ++i) {
                if (it->channels[i] == ch) {
                    return it->values[i];
                }
            }
        }
        // A channel that was never addressed gives NaN, which fails both equality and "at most"
        // checks, so a missing call cannot pass for a correct value.
        return Measurement_t(std::nan(""));
    }

    using MessageDispatcher::calibration;
    using MessageDispatcher::joinProcedureThread;
    using MessageDispatcher::liquidJunctionRange;
    using MessageDispatcher::procedures;
    using MessageDispatcher::selectedVcCurrentRangeIdx;
    using MessageDispatcher::vcCurrentRanges;

    // Cell model, set before the threads start.
    double base[2] = {0.0, 0.0};
    // Slope of the model; 200 steps of 0.5 pA are 100 pA per millivolt, the current of a 10 megohm
    // resistance. Zero means that no voltage changes the reading.
    double stepsPerMilliVolt[2] = {0.0, 0.0};
    // The voltage in millivolts at which the slope term vanishes, and so the value the
    // liquid-junction procedure should find when base is zero.
    double junction[2] = {0.0, 0.0};
    // False keeps offset changes out of the readings, so a correction has no visible effect.
    bool offsetWired[2] = {true, true};
    // Without the data thread the test supplies samples itself, and one device thread fewer waits
    // on the clock.
    bool withDataThread = true;
    ErrorCodes_t offsetAnswer = Success;
    ErrorCodes_t junctionAnswer = Success;

private:
    void send()
    {
        if (!sendingStalled) {
            drain();
        }
    }
    void drain()
    {
        // Emptied before the notification, so that a thread woken by it finds nothing left to wait
        // for.
        txQueueDrain.clear();
        txQueueDrain.notifyDrained();
    }

    void dataLoop()
    {
        // The mutex serves the wait alone; the samples are guarded by deviceMutex and ljMutex.
        std::unique_lock<std::mutex> lock(dataMutex);
        while (!stopConnectionFlag) {
            // At one frame every 25 ms, a gathering time of 100 ms collects about four frames.
            deviceClock().waitFor(
                lock, dataWake, 25ms, [this] { return stopConnectionFlag.load(); });
            // A stop ends the wait early, and no frame is added for that partial interval.
            if (stopConnectionFlag) {
                break;
            }
            // The frame is computed under deviceMutex and added under ljMutex, one after the
            // other. This thread does not hold both at once, so it cannot deadlock with a thread
            // that takes them nested.
            int64_t frame[2];
            {
                std::lock_guard<std::mutex> g(deviceMutex);
                for (int ch = 0; ch < 2; ++ch) {
                    // With a slope of 200, a junction potential of 7.3 mV and 0 mV applied, this
                    // gives 200 x (0 - 7.3) = -1460 steps, or -730 pA.
                    double steps
                        = base[ch] + stepsPerMilliVolt[ch] * (appliedMilliVolts[ch] - junction[ch]);
                    // Only the change against the loaded offset counts. An offset moved from 10 pA
                    // to -8.5 pA adds -37 steps and cancels a base of 37.
                    if (offsetWired[ch]) {
                        steps += (appliedOffsets[ch].getNoPrefixValue()
                                     - calibration.loadedParams()
                                           .vcCurrentOffsets[0][ch]
                                           .getNoPrefixValue())
                            / CurrentStepAmps;
                    }
                    // Rounded to whole steps and held within 16 bits, so a large current saturates
                    // instead of wrapping around.
                    frame[ch]
                        = static_cast<int64_t>(std::clamp(std::round(steps), -32768.0, 32767.0));
                }
            }
            std::lock_guard<std::mutex> g(ljMutex);
            // Sums and frame count change together under the lock; a mean taken from them would be
            // wrong if one ran ahead of the other. Frames that arrive while no procedure needs
            // them are discarded.
            if (procedures.keepsCurrentSums()) {
                procedures.currentSums()[0] += frame[0];
                procedures.currentSums()[1] += frame[1];
                ++procedures.sampleFrames();
            }
        }
    }

    std::mutex deviceMutex;
    std::vector<SetterCall> offsetCalls;
    std::vector<SetterCall> junctionCalls;
    std::vector<Measurement_t> appliedOffsets;
    double appliedMilliVolts[2] = {0.0, 0.0};
    std::atomic<bool> sendingStalled{false};

    std::mutex dataMutex;
    std::condition_variable dataWake;
    std::thread dataThread;
};

// Moves the manual clock whenever the device's threads all wait on it, until
// done() holds (answers true) or a real-time limit passes (answers false).
bool driveUntil(ManualClock& clock, const std::function<bool()>& done, std::size_t quorum = 2)
{
    // The default quorum of two stands for the procedure thread and the data thread. A test that
    // runs without the data thread has to pass 1, or the clock would wait for a thread that does
    // not exist.
    bool reached = false;
    clock.runDriven(
        [&] {
            // Measured in real time, so a procedure that hangs makes the test fail instead of
            // blocking it.
            const auto limit = std::chrono::steady_clock::now() + tavu_test::RealTimeLimit;
            while (std::chrono::steady_clock::now() < limit) {
                if (done()) {
                    reached = true;
                    return;
                }
                std::this_thread::sleep_for(1ms);
            }
        },
        quorum);
    return reached;
}

// ---- requests and resets, without the thread ---------------------------------

TEST(ProcedureRequests, OneProcedureRefusesTheOtherUntilItsChannelsAreIdle)
{
    // No thread runs in this test, so each state stays exactly where the request left it and can
    // be read without the lock.
    ProcedureDevice device;
    std::vector<std::pair<uint16_t, bool>> switched;
    const auto record = [&](uint16_t ch, bool on) { switched.emplace_back(ch, on); };

    EXPECT_EQ(device.procedures.requestLiquidJunction({0}, {true}, record), Success);
    EXPECT_EQ(switched, (std::vector<std::pair<uint16_t, bool>>{{0, true}}));
    EXPECT_EQ(device.procedures.liquidJunctionStates()[0], LiquidJunctionStartRequested);
    EXPECT_TRUE(device.procedures.anyLiquidJunctionActive());
    EXPECT_TRUE(device.procedures.keepsCurrentSums());

    switched.clear();
    // Channel 1 itself is idle; activity on channel 0 is enough to refuse the other procedure, so
    // the exclusion holds for the whole device and not per channel.
    EXPECT_EQ(device.procedures.requestOffsetRecalibration({1}, {true}, record),
        ErrorLiquidJunctionAndRecalibration);
    EXPECT_TRUE(switched.empty()) << "a refused request switches nothing on the board";
    EXPECT_EQ(device.procedures.offsetRecalibStates()[1], OffsetRecalibIdle);
    EXPECT_FALSE(device.procedures.anyOffsetRecalibrationActive());

    // A stop request leaves the channel active until the thread has run its
    // stop state, so the other procedure is still refused.
    EXPECT_EQ(device.procedures.requestLiquidJunction({0}, {false}, record), Success);
    EXPECT_EQ(device.procedures.liquidJunctionStates()[0], LiquidJunctionStop);
    EXPECT_EQ(device.procedures.requestOffsetRecalibration({0}, {true}),
        ErrorLiquidJunctionAndRecalibration);

    // Three malformed requests: a channel beyond the two that exist, an empty list, and two
    // channels with only one switch value.
    EXPECT_EQ(device.procedures.requestLiquidJunction({2}, {true}), ErrorValueOutOfRange);
    EXPECT_EQ(device.procedures.requestLiquidJunction({}, {}), ErrorValueOutOfRange);
    EXPECT_EQ(device.procedures.requestLiquidJunction({0, 1}, {true}), ErrorValueOutOfRange);
    EXPECT_EQ(device.procedures.liquidJunctionStates(),
        (std::vector<int32_t>{LiquidJunctionStop, LiquidJunctionIdle}));
}

TEST(ProcedureRequests, SwitchingIdleChannelsOffLeavesNothingActive)
{
    // The default configuration switches every channel's liquid junction
    // off; that must not block an offset recalibration afterwards.
    ProcedureDevice device;
    // An off request on an idle channel leaves it idle here, whereas switchLiquidJunction() moves
    // such a channel to its stop state.
    EXPECT_EQ(device.procedures.requestLiquidJunction({0, 1}, {false, false}), Success);
    EXPECT_FALSE(device.procedures.anyLiquidJunctionActive());
    EXPECT_FALSE(device.procedures.keepsCurrentSums());
    EXPECT_EQ(device.procedures.requestOffsetRecalibration({0, 1}, {true, true}), Success);
    EXPECT_TRUE(device.procedures.anyOffsetRecalibrationActive());
    // The exclusion works in this direction too.
    EXPECT_EQ(
        device.procedures.requestLiquidJunction({1}, {true}), ErrorLiquidJunctionAndRecalibration);
}

TEST(ProcedureRequests, SwitchingTheJunctionOffWritesTheEndStepEvenOnAnIdleChannel)
{
    ProcedureDevice device;
    std::vector<std::pair<uint16_t, bool>> switched;
    const auto record = [&](uint16_t ch, bool on) { switched.emplace_back(ch, on); };

    // Channel 0 starts; channel 1, idle, is switched off all the same.
    bool started = false;
    // The last argument reports whether the call really started a channel. One start among the two
    // channels is enough to make it true.
    EXPECT_EQ(
        device.procedures.switchLiquidJunction({0, 1}, {true, false}, record, started), Success);
    EXPECT_TRUE(started);
    EXPECT_EQ(switched, (std::vector<std::pair<uint16_t, bool>>{{0, true}, {1, false}}));
    EXPECT_EQ(device.procedures.liquidJunctionStates(),
        (std::vector<int32_t>{LiquidJunctionStartRequested, LiquidJunctionStop}));
    // The request alone does not touch the status; that is left to the thread, which is not
    // running here.
    EXPECT_EQ(device.ljStatus(0), ProcedureNotStarted);
    EXPECT_TRUE(device.procedures.anyLiquidJunctionActive());
    EXPECT_TRUE(device.procedures.keepsCurrentSums());

    // A channel already asked to start is not started again.
    started = false;
    // The callback may be null. The flag stays false because the channel was already in the
    // start-requested state.
    EXPECT_EQ(device.procedures.switchLiquidJunction({0}, {true}, nullptr, started), Success);
    EXPECT_FALSE(started);
    EXPECT_EQ(device.procedures.liquidJunctionStates()[0], LiquidJunctionStartRequested);

    // Refused requests change nothing and call nothing.
    switched.clear();
    EXPECT_EQ(device.procedures.switchLiquidJunction({2}, {false}, record, started),
        ErrorValueOutOfRange);
    EXPECT_EQ(
        device.procedures.switchLiquidJunction({}, {}, record, started), ErrorValueOutOfRange);
    EXPECT_TRUE(switched.empty());
    EXPECT_FALSE(started);

    // While the offset recalibration is active the junction is refused.
    ProcedureDevice other;
    // A second device is needed because the junction of the first is still active and would refuse
    // the recalibration.
    EXPECT_EQ(other.procedures.requestOffsetRecalibration({1}, {true}), Success);
    EXPECT_EQ(other.procedures.switchLiquidJunction({0}, {true}, record, started),
        ErrorLiquidJunctionAndRecalibration);
    EXPECT_EQ(other.procedures.liquidJunctionStates()[0], LiquidJunctionIdle);
    EXPECT_FALSE(started);
}

TEST(ProcedureResets, OffsetResetSendsTheLoadedOffsetsAndMarksOnlyThatProcedure)
{
    ProcedureDevice device;
    // A reset calls the setter directly in the caller's thread, so its effect can be checked at
    // once.
    EXPECT_EQ(device.resetOffsetRecalibration({1}, true), Success);
    EXPECT_EQ(device.offsetStatus(1), ProcedureReset);
    EXPECT_EQ(device.offsetStatus(0), ProcedureNotStarted);
    EXPECT_EQ(device.ljStatus(1), ProcedureNotStarted);
    std::vector<SetterCall> calls = device.offsetHistory();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].channels, std::vector<uint16_t>{1});
    // An exact comparison is right, as the loaded value is passed on without any arithmetic.
    EXPECT_EQ(calls[0].values[0].value, -2.0e-12);
    EXPECT_TRUE(calls[0].apply);

    // A range the loaded calibration does not cover restores the neutral
    // offset.
    device.vcCurrentRanges.select(3);
    EXPECT_EQ(device.resetOffsetRecalibration({0}, false), Success);
    calls = device.offsetHistory();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].values[0].value, 0.0);
    EXPECT_EQ(calls[1].values[0].unit, "A");
    EXPECT_FALSE(calls[1].apply);

    // One bad channel refuses the whole list: channel 0 is valid, yet the history still holds two
    // calls afterwards.
    EXPECT_EQ(device.resetOffsetRecalibration({0, 2}, true), ErrorValueOutOfRange);
    EXPECT_EQ(device.resetOffsetRecalibration({}, true), ErrorValueOutOfRange);
    EXPECT_EQ(device.offsetHistory().size(), 2u);
}

TEST(ProcedureResets, LiquidJunctionResetSendsZeroInTheRangePrefix)
{
    ProcedureDevice device;
    device.junctionAnswer = ErrorFeatureNotImplemented;
    EXPECT_EQ(device.resetLiquidJunctionVoltage({0, 1}, false), ErrorFeatureNotImplemented)
        << "the setter's answer is the reset's answer";
    // Both channels are marked as reset even though the setter answered with an error.
    EXPECT_EQ(device.ljStatus(0), ProcedureReset);
    EXPECT_EQ(device.ljStatus(1), ProcedureReset);
    EXPECT_EQ(device.offsetStatus(0), ProcedureNotStarted);
    const std::vector<SetterCall> calls = device.junctionHistory();
    ASSERT_EQ(calls.size(), 1u);
    for (const Measurement_t& v : calls[0].values) {
        EXPECT_EQ(v.value, 0.0);
        EXPECT_EQ(v.prefix, PrefixMilli);
        EXPECT_EQ(v.unit, "V");
    }
    EXPECT_EQ(device.resetLiquidJunctionVoltage({7}, true), ErrorValueOutOfRange);
    EXPECT_EQ(device.junctionHistory().size(), 1u);
}

// ---- the procedure thread on the manual clock --------------------------------

class ProcedureThread : public ::testing::Test {
protected:
    // Declared first so that it outlives the device's threads.
    ScopedManualClock clock;
    ProcedureDevice device;
};

TEST_F(ProcedureThread, LiquidJunctionConvergesOnOneChannelAndFailsWithoutResponseOnTheOther)
{
    // The voltage has steps of 0.125 mV, so 7.3 mV cannot be hit exactly. At 7.25 mV the model
    // still reads 200 x (7.25 - 7.3) = -10 steps, and the check below allows two voltage steps of
    // error.
    device.stepsPerMilliVolt[0] = 200.0;
    device.junction[0] = 7.3;
    device.base[1] = 1000.0; // a current that no voltage changes
    device.startWorkerThreads();

    ASSERT_EQ(device.procedures.requestLiquidJunction({0, 1}, {true, true}), Success);
    ASSERT_TRUE(driveUntil(clock.clock(), [&] { return !device.anyActive(); }));

    EXPECT_EQ(device.ljStatus(0), ProcedureSucceeded);
    EXPECT_EQ(device.ljStatus(1), ProcedureFailed);
    const std::vector<SetterCall> calls = device.junctionHistory();
    const Measurement_t found = ProcedureDevice::lastFor(calls, 0);
    EXPECT_EQ(found.prefix, PrefixMilli);
    EXPECT_LE(std::fabs(found.value - 7.3), 0.25);
    const Measurement_t restored = ProcedureDevice::lastFor(calls, 1);
    EXPECT_EQ(restored.value, 0.0) << "the voltage from before the procedure is restored";
    for (const SetterCall& c : calls) {
        EXPECT_TRUE(c.apply);
    }
}

TEST_F(ProcedureThread, OffsetRecalibrationSucceedsOrRestoresTheLoadedOffset)
{
    // 37 steps are 18.5 pA, so the correction is 10 - 18.5 = -8.5 pA, after which the channel
    // reads 37 - 37 = 0. Channel 1 gets -2 + 6 = 4 pA but keeps reading -12 steps, because its
    // offset is not wired.
    device.base[0] = 37.0;
    device.base[1] = -12.0;
    device.offsetWired[1] = false; // the offset does not reach this channel
    device.startWorkerThreads();

    ASSERT_EQ(device.procedures.requestOffsetRecalibration({0, 1}, {true, true}), Success);
    ASSERT_TRUE(driveUntil(clock.clock(), [&] { return !device.anyActive(); }));

    EXPECT_EQ(device.offsetStatus(0), ProcedureSucceeded);
    EXPECT_EQ(device.offsetStatus(1), ProcedureFailed);
    const std::vector<SetterCall> calls = device.offsetHistory();
    ASSERT_EQ(calls.size(), 2u) << "one correction, then the restore of the failed channel";
    EXPECT_EQ(calls[0].channels, (std::vector<uint16_t>{0, 1}));
    // The tolerance only absorbs floating-point rounding; it is far smaller than one current step.
    EXPECT_NEAR(calls[0].values[0].value, 1.0e-11 - 37 * 0.5e-12, 1e-24);
    EXPECT_NEAR(calls[0].values[1].value, -2.0e-12 + 12 * 0.5e-12, 1e-24);
    EXPECT_EQ(calls[1].channels, std::vector<uint16_t>{1});
    EXPECT_EQ(calls[1].values[0].value, -2.0e-12);
}

// One cycle: the amplifier settles for 250 ms with the values last sent
// (samples that arrive meanwhile are dropped), then 100 ms of fresh samples
// are gathered, and only then does the next step run on their mean.
TEST_F(ProcedureThread, ACycleSettles250MsThenGathers100MsBeforeItsStep)
{
    device.withDataThread = false; // the test delivers the samples
    // Requested before the thread starts, so the first settling time begins at the start time
    // taken next.
    ASSERT_EQ(device.procedures.requestLiquidJunction({0}, {true}), Success);
    const Clock::time_point start = clock->now();
    device.startWorkerThreads();
    // The first cycle has no samples; the thread settles.
    ASSERT_TRUE(clock->waitForBlockedThreads(1));
    const auto frames
        = [&] { return device.locked([&] { return device.procedures.sampleFrames(); }); };
    // Does what the data thread would do for channel 0: sum and count are changed under one lock.
    const auto addFrame = [&](int64_t steps) {
        device.locked([&] {
            device.procedures.currentSums()[0] += steps;
            ++device.procedures.sampleFrames();
            return 0;
        });
    };
    // Moving the clock only wakes the procedure thread, which then runs in its own time. Its
    // effects have to be polled for in real time, not checked right after the move.
    const auto eventually = [](const std::function<bool()>& condition) {
        const auto limit = std::chrono::steady_clock::now() + tavu_test::RealTimeLimit;
        while (!condition() && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(1ms);
        }
        return condition();
    };

    addFrame(30000); // while settling
    clock->advance(249ms);
    EXPECT_EQ(frames(), 1) << "dropped before the settling time is over";
    clock->advance(1ms);
    ASSERT_TRUE(eventually([&] { return frames() == 0; })) << "dropped at 250 ms";
    EXPECT_EQ(clock->now() - start, 250ms);

    // Gathering: the samples stay until the step, which comes at 350 ms.
    ASSERT_TRUE(clock->waitForBlockedThreads(1));
    // Added only once the thread is blocked again. By then it has finished dropping the old
    // samples, so this one cannot be dropped with them.
    addFrame(1000);
    clock->advance(99ms);
    EXPECT_TRUE(device.junctionHistory().empty());
    EXPECT_EQ(frames(), 1);
    clock->advance(1ms);
    // The first step sends a voltage, so an entry in the setter history shows that the step has
    // run.
    ASSERT_TRUE(eventually([&] { return !device.junctionHistory().empty(); }));
    EXPECT_EQ(clock->now() - start, 350ms);
    EXPECT_EQ(device.ljStatus(0), ProcedureRunning);
}

TEST_F(ProcedureThread, NoMachineAdvancesWithoutSamples)
{
    device.withDataThread = false;
    device.startWorkerThreads();
    ASSERT_EQ(device.procedures.requestLiquidJunction({0}, {true}), Success);
    const auto start = clock->now();
    // Three seconds of device time are more than eight cycles of 350 ms, all of them without a
    // sample. The quorum is 1 because only the procedure thread exists.
    ASSERT_TRUE(driveUntil(
        clock.clock(), [&] { return clock->now() - start > 3s; }, 1));
    // The request is still pending: its machine has not taken its first step.
    EXPECT_EQ(device.ljStatus(0), ProcedureNotStarted);
    EXPECT_TRUE(device.junctionHistory().empty());
}

TEST_F(ProcedureThread, SetterThatQueuesNothingIsNotWaitedFor)
{
    // The device lacks the setter and its sending loop never runs: waiting
    // for a transmission would block the thread for good.
    device.junctionAnswer = ErrorFeatureNotImplemented;
    // The reading is 1000 steps at 0 mV. Since the refused setter applies nothing, it stays there
    // despite the slope.
    device.base[0] = 1000.0;
    device.stepsPerMilliVolt[0] = 200.0;
    device.stallSending();
    device.startWorkerThreads();

    ASSERT_EQ(device.procedures.requestLiquidJunction({0}, {true}), Success);
    ASSERT_TRUE(driveUntil(clock.clock(), [&] { return !device.anyActive(); }));
    EXPECT_EQ(device.ljStatus(0), ProcedureFailed)
        << "the voltage never changed, so nothing answered";
    EXPECT_FALSE(device.drainRequested());
}

TEST_F(ProcedureThread, ClippedValuesAreWaitedForLikeSentOnes)
{
    device.junctionAnswer = WarningValueClipped;
    device.stepsPerMilliVolt[0] = 200.0;
    device.junction[0] = 2.0;
    device.stallSending();
    device.startWorkerThreads();

    ASSERT_EQ(device.procedures.requestLiquidJunction({0}, {true}), Success);
    ASSERT_TRUE(driveUntil(clock.clock(), [&] { return device.drainRequested(); }));
    // Held while the sending loop is stalled.
    const auto heldAt = clock->now();
    // Two more seconds pass on the device clock while the queue is held; a thread that did not
    // wait would have run further steps and called the setter again.
    ASSERT_TRUE(driveUntil(clock.clock(), [&] { return clock->now() - heldAt > 2s; }));
    EXPECT_EQ(device.junctionHistory().size(), 1u);
    device.releaseSending();
    ASSERT_TRUE(driveUntil(clock.clock(), [&] { return !device.anyActive(); }));
    EXPECT_EQ(device.ljStatus(0), ProcedureSucceeded);
}

TEST_F(ProcedureThread, RequestsMadeWhileTheThreadWaitsAreServed)
{
    device.stepsPerMilliVolt[0] = 200.0;
    device.stepsPerMilliVolt[1] = 200.0;
    device.junction[1] = -3.0;
    device.stallSending();
    device.startWorkerThreads();

    ASSERT_EQ(device.procedures.requestLiquidJunction({0}, {true}), Success);
    ASSERT_TRUE(driveUntil(clock.clock(), [&] { return device.drainRequested(); }));
    // Reached after the first voltage was sent, so the stop below interrupts a procedure that is
    // under way.
    EXPECT_EQ(device.ljStatus(0), ProcedureRunning);

    // Stop channel 0 and start channel 1 while the thread waits for the
    // sending loop.
    ASSERT_EQ(device.procedures.requestLiquidJunction({0, 1}, {false, true}), Success);
    // The new states were set while the thread was blocked; the release lets it go on and find
    // them.
    device.releaseSending();
    ASSERT_TRUE(driveUntil(clock.clock(), [&] { return !device.anyActive(); }));
    EXPECT_EQ(device.ljStatus(0), ProcedureInterrupted);
    EXPECT_EQ(device.ljStatus(1), ProcedureSucceeded);
    // The target is -3 mV, hence the plus sign in the difference.
    EXPECT_LE(std::fabs(ProcedureDevice::lastFor(device.junctionHistory(), 1).value + 3.0), 0.25);
}

TEST_F(ProcedureThread, StoppingEndsAWaitForAStalledSendingLoop)
{
    device.stepsPerMilliVolt[0] = 200.0;
    device.stallSending();
    device.startWorkerThreads();
    ASSERT_EQ(device.procedures.requestLiquidJunction({0}, {true}), Success);
    ASSERT_TRUE(driveUntil(clock.clock(), [&] { return device.drainRequested(); }));

    // Nobody moves the clock from here on: the stop flag alone ends the wait.
    const auto before = clock->now();
    // Joins the procedure thread, so this call would not return if the stop flag failed to end the
    // wait.
    device.deinitialize();
    EXPECT_EQ(clock->now(), before);
    // Stopping the thread does not finish the procedure: the status stays as it was at that
    // moment.
    EXPECT_EQ(device.ljStatus(0), ProcedureRunning);
}

} // namespace
