/*
 * Drives the request checks and the two per-channel procedures, offset recalibration and liquid
 * junction, as plain function calls without threads or a device. A request only moves a channel's
 * state to its start or stop value. After that, each call of a step function is one cycle: it
 * takes the mean current and the present value, updates state and status in place, and may answer
 * a new value to send. Table tests check single cycles from a prepared state, and runToEnd feeds
 * each sent voltage into the next cycle until the channel is idle. Slope and state live with the
 * caller, so they must be kept between calls.
 */
#include "devicelib/core/ProcedureStateMachines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace {

// ---- requests --------------------------------------------------------------

struct RequestCase {
    const char* name;
    std::vector<uint16_t> channels;
    // Pairs with channels by position; a list of another length is refused as out of range.
    std::vector<bool> on;
    bool otherActive;
    ErrorCodes_t expected;
};

TEST(ProcedureRequest, ChecksIndexesBeforeTheOtherProcedure)
{
    const std::vector<RequestCase> cases = {
        {"accepted", {0, 3}, {true, false}, false, Success},
        {"empty list", {}, {}, false, ErrorValueOutOfRange},
        {"index at the channel count", {1, 4}, {true, true}, false, ErrorValueOutOfRange},
        {"fewer flags than channels", {0, 1}, {true}, false, ErrorValueOutOfRange},
        {"other procedure active", {0}, {true}, true, ErrorLiquidJunctionAndRecalibration},
        {"stop refused too while the other runs", {0}, {false}, true,
            ErrorLiquidJunctionAndRecalibration},
        {"bad index wins over the conflict", {9}, {true}, true, ErrorValueOutOfRange},
    };
    for (const RequestCase& c : cases) {
        // With 4 channels, index 3 is the last one accepted and 4 the first one refused.
        EXPECT_EQ(checkProcedureRequest(c.channels, c.on, 4, c.otherActive), c.expected) << c.name;
    }
}

TEST(ProcedureRequest, StartsIdleChannelsAndStopsActiveOnes)
{
    // Channel 0 idle, 1 running, 2 idle after a success, 3 running.
    std::vector<int32_t> states = {0, 3, 0, 2};
    // Channels 0 and 2 start from different old results, so the reset of a started channel to
    // ProcedureNotStarted can be told from the untouched status of an idle one that is switched
    // off.
    std::vector<ProcedureStatus_t> statuses
        = {ProcedureFailed, ProcedureRunning, ProcedureSucceeded, ProcedureRunning};
    // The state for stopping is passed in. Channel 0 goes from 0 to 1, channel 1 stays at 3
    // although it is switched on again, channel 2 stays at 0, and channel 3 goes from 2 to
    // LiquidJunctionStop. Stopping changes the state only; the status follows in a later step.
    applyProcedureRequest(
        states, statuses, LiquidJunctionStop, {0, 1, 2, 3}, {true, true, false, false});

    EXPECT_EQ(states, (std::vector<int32_t>{1, 3, 0, LiquidJunctionStop}));
    EXPECT_EQ(statuses[0], ProcedureNotStarted);
    EXPECT_EQ(statuses[1], ProcedureRunning) << "a running channel is not restarted";
    EXPECT_EQ(statuses[2], ProcedureSucceeded)
        << "an idle channel switched off keeps its last status";
    EXPECT_EQ(statuses[3], ProcedureRunning)
        << "the thread turns a stopped run into an interruption";
    // A channel waiting in the start or stop state counts as active too; only state 0 is idle.
    EXPECT_TRUE(anyProcedureActive(states));
    EXPECT_FALSE(anyProcedureActive({0, 0, 0}));
}

// ---- offset recalibration ----------------------------------------------------

struct OffsetCase {
    const char* name;
    int32_t state;
    ProcedureStatus_t status;
    // Counted in current steps, not in amperes: a mean of 2.4 with a step of 0.5 pA corrects the
    // offset by 2 x 0.5 pA.
    double mean;
    int32_t nextState;
    ProcedureStatus_t nextStatus;
    // Empty when the cycle must send nothing, which differs from sending the present offset
    // unchanged.
    std::optional<double> sentPicoAmps;
};

TEST(OffsetRecalibrationMachine, TransitionTable)
{
    // Present and loaded offsets differ so that the failure row shows which one is restored: 1.5,
    // not 3.0.
    const Measurement_t present(3.0, PrefixPico, "A");
    const Measurement_t loaded(1.5, PrefixPico, "A");
    const Measurement_t step(0.5, PrefixPico, "A");
    // The correction is present - trunc(mean) x step. A mean of 2.4 gives 3.0 - 1.0 = 2.0, -2.9
    // gives 3.0 + 1.0 = 4.0, and 0.7 truncates to 0, so 3.0 is sent again. Judging takes a mean of
    // -4.99 as good and 5.0 as bad, and only picks the next state, 4 or 5. The status stays
    // ProcedureRunning until that state has been stepped.
    const std::vector<OffsetCase> cases = {
        {"idle does nothing", 0, ProcedureSucceeded, 100.0, 0, ProcedureSucceeded, std::nullopt},
        {"start", 1, ProcedureNotStarted, 100.0, 2, ProcedureRunning, std::nullopt},
        {"correct by the truncated mean", 2, ProcedureRunning, 2.4, 3, ProcedureRunning,
            3.0 - 2 * 0.5},
        {"negative mean truncates towards zero", 2, ProcedureRunning, -2.9, 3, ProcedureRunning,
            3.0 + 2 * 0.5},
        {"a mean below one step changes nothing", 2, ProcedureRunning, 0.7, 3, ProcedureRunning,
            3.0},
        {"judge within tolerance", 3, ProcedureRunning, -4.99, 4, ProcedureRunning, std::nullopt},
        {"judge at the tolerance fails", 3, ProcedureRunning, 5.0, 5, ProcedureRunning,
            std::nullopt},
        {"success", 4, ProcedureRunning, 0.0, 6, ProcedureSucceeded, std::nullopt},
        {"failure restores the loaded offset", 5, ProcedureRunning, 0.0, 6, ProcedureFailed, 1.5},
        {"stop while running interrupts", 6, ProcedureRunning, 0.0, 0, ProcedureInterrupted,
            std::nullopt},
        {"stop after the end keeps the result", 6, ProcedureFailed, 0.0, 0, ProcedureFailed,
            std::nullopt},
    };
    for (const OffsetCase& c : cases) {
        int32_t state = c.state;
        ProcedureStatus_t status = c.status;
        const std::optional<Measurement_t> sent
            = stepOffsetRecalibration(state, status, c.mean, present, loaded, step);
        EXPECT_EQ(state, c.nextState) << c.name;
        EXPECT_EQ(status, c.nextStatus) << c.name;
        // A fatal check, so that the expected value is not read below when only one side holds
        // one.
        ASSERT_EQ(sent.has_value(), c.sentPicoAmps.has_value()) << c.name;
        if (sent) {
            EXPECT_EQ(sent->prefix, PrefixPico) << c.name;
            EXPECT_EQ(sent->unit, "A") << c.name;
            EXPECT_DOUBLE_EQ(sent->value, *c.sentPicoAmps) << c.name;
        }
    }
}

TEST(OffsetRecalibrationMachine, CorrectionIsExpressedInTheOffsetsOwnPrefix)
{
    // Calibration files give offsets in amperes without prefix; the current
    // step is in the prefix of the current range.
    int32_t state = OffsetRecalibCorrect;
    ProcedureStatus_t status = ProcedureRunning;
    const std::optional<Measurement_t> sent
        = stepOffsetRecalibration(state, status, 37.9, Measurement_t(1.0e-11, PrefixNone, "A"),
            Measurement_t(1.0e-11, PrefixNone, "A"), Measurement_t(0.5, PrefixPico, "A"));
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->prefix, PrefixNone);
    // The mean truncates to 37 steps of 0.5 pA, which is 1.85e-11 A, so the expected offset is
    // 1.0e-11 - 1.85e-11 = -8.5e-12 A. Subtracting without converting the prefix would miss this
    // by many orders of magnitude.
    EXPECT_NEAR(sent->value, 1.0e-11 - 37 * 0.5e-12, 1e-24);
}

TEST(OffsetRecalibrationMachine, SucceedsInFourCyclesAndStopsAnytime)
{
    int32_t state = OffsetRecalibStartRequested;
    ProcedureStatus_t status = ProcedureNotStarted;
    const Measurement_t offset(0.0, PrefixPico, "A");
    const Measurement_t step(1.0, PrefixPico, "A");
    // One mean per cycle: the first is taken in the start state and does not matter, the second is
    // corrected, the third is judged (0.5 is within tolerance) and the fourth only completes the
    // success. The states run 1, 2, 3, 4 and end at 6.
    const double means[] = {50.0, 50.0, 0.5, 0.5};
    for (double m : means) {
        stepOffsetRecalibration(state, status, m, offset, offset, step);
    }
    EXPECT_EQ(status, ProcedureSucceeded);
    EXPECT_EQ(state, OffsetRecalibStop);
    // Success leaves the machine in the stop state, so one more cycle is needed to reach idle. It
    // must keep the result, because the status is no longer ProcedureRunning.
    stepOffsetRecalibration(state, status, 0.0, offset, offset, step);
    EXPECT_EQ(state, OffsetRecalibIdle);
    EXPECT_EQ(status, ProcedureSucceeded);
}

// ---- liquid junction ---------------------------------------------------------

const Measurement_t mV(0.125, PrefixMilli, "V"); // one liquid-junction step
// The same step as a plain number of millivolts. 0.125 is a power of two, so its small whole
// multiples are exact in a double.
constexpr double E = 0.125;

// A channel in a given state whose procedure is running.
LiquidJunctionChannel_t runningChannel(int32_t state)
{
    LiquidJunctionChannel_t ch;
    ch.state = state;
    ch.status = ProcedureRunning;
    ch.backup = Measurement_t(2.0, PrefixMilli, "V");
    return ch;
}

TEST(LiquidJunctionMachine, StartKeepsTheVoltageAndResetsTheCounters)
{
    LiquidJunctionChannel_t ch;
    ch.state = LiquidJunctionStartRequested;
    // Leftovers of an earlier run. All are nonzero, so a counter that the start forgets to clear
    // makes the sum checked below differ from 0.
    ch.iterations = 7;
    ch.converged = 2;
    ch.positiveSaturation = 3;
    ch.negativeSaturation = 4;
    ch.openCircuit = 5;
    double slope = 0.0;
    const Measurement_t present(0.012, PrefixNone, "V");
    const std::optional<Measurement_t> sent = stepLiquidJunction(ch, slope, 123.0, present, mV);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->value, 0.012);
    EXPECT_EQ(sent->prefix, PrefixNone);
    EXPECT_EQ(ch.backup.value, 0.012);
    EXPECT_EQ(ch.status, ProcedureRunning);
    EXPECT_EQ(ch.state, LiquidJunctionFirstStep);
    EXPECT_EQ(ch.iterations + ch.converged + ch.positiveSaturation + ch.negativeSaturation
            + ch.openCircuit,
        0);
}

TEST(LiquidJunctionMachine, FirstStepAgainstTheMean)
{
    struct Case {
        double mean;
        double step;
    };
    // The step goes against the sign of the mean. Beyond 30000 in either direction it is 100
    // resolutions (12.5 mV), otherwise 10 (1.25 mV). Exactly 30000 still takes the small step, and
    // a mean of 0 steps upwards, so the voltage moves even when the current is already zero.
    const Case cases[] = {{40000.0, -100 * E}, {-30001.0, 100 * E}, {30000.0, -10 * E},
        {-500.0, 10 * E}, {0.0, 10 * E}, {0.4, -10 * E}};
    for (const Case& c : cases) {
        LiquidJunctionChannel_t ch = runningChannel(LiquidJunctionFirstStep);
        double slope = 0.0;
        // The present voltage is given in volts; the new one comes in the
        // prefix of the step.
        const std::optional<Measurement_t> sent
            = stepLiquidJunction(ch, slope, c.mean, Measurement_t(0.001, PrefixNone, "V"), mV);
        ASSERT_TRUE(sent.has_value());
        EXPECT_EQ(sent->prefix, PrefixMilli);
        EXPECT_EQ(sent->unit, "V");
        // 0.001 V is 1 mV, so a mean of 40000 gives 1.0 - 12.5 = -11.5 mV.
        EXPECT_DOUBLE_EQ(sent->value, 1.0 + c.step) << c.mean;
        EXPECT_DOUBLE_EQ(ch.deltaVoltage, c.step) << c.mean;
        EXPECT_EQ(ch.estimate, c.mean);
        EXPECT_EQ(ch.iterations, 1);
        EXPECT_EQ(ch.state, LiquidJunctionIterate);
    }
}

TEST(LiquidJunctionMachine, IterationStepRules)
{
    struct Case {
        const char* name;
        double previousEstimate;
        double previousStep;
        double smallestChange;
        double mean;
        double slopeBefore;
        double step;
        double slopeAfter;
        uint16_t converged;
        uint16_t openCircuit;
    };
    // Saturated rows show no change of current either, yet count no miss, so saturation is decided
    // before a missing response. A small change alone does not cause dithering: means of 40 and 10
    // lie below 2 x 25, whereas the unanswered mean of 1000 lies far above 2 x 1. In the Newton
    // row, 1210 x 0.005 = 6.05 mV is 48.4 resolutions, sent as 48. In the reversed row the current
    // rose on a negative step, so the old slope is kept: -1100 x 0.005 = -5.5 mV, or -44
    // resolutions.
    const Case cases[] = {
        // Saturation: fixed steps of 100 resolutions.
        {"positive saturation", 40000.0, -100 * E, 1.0, 40000.0, 0.0, -100 * E, 0.0, 0, 0},
        {"negative saturation", -40000.0, 100 * E, 1.0, -40000.0, 0.0, 100 * E, 0.0, 0, 0},
        // Within twice the smallest change: dither against the last change.
        {"dither after a rise", 10.0, E, 25.0, 40.0, 0.004, -E, 0.004, 2, 0},
        {"dither after a fall", 40.0, -E, 25.0, 10.0, 0.004, E, 0.004, 2, 0},
        // Response: Newton step on the measured slope, rounded to whole
        // resolutions, halves away from zero. Slope 1.25 mV / 250 steps.
        {"newton step", -1460.0, 1.25, 1.0, -1210.0, 0.0, 48 * E, 0.005, 0, 0},
        // Slope 1.25 mV / 320 steps = 2^-8, so that -m x slope / E = -m / 32
        // is exactly 48.5 and -48.5.
        {"newton step rounds half up", -1872.0, 1.25, 1.0, -1552.0, 0.0, 49 * E, 0.00390625, 0, 0},
        {"newton step rounds half down", 1872.0, -1.25, 1.0, 1552.0, 0.0, -49 * E, 0.00390625, 0,
            0},
        // No response: step on the slope last known, count the miss.
        {"no response", 1000.0, -10 * E, 1.0, 1000.0, 0.005, -40 * E, 0.005, 0, 1},
        {"no response before any slope", 1000.0, -10 * E, 1.0, 1000.0, 0.0, 0.0, 0.0, 0, 1},
        {"reversed response", 1000.0, -10 * E, 1.0, 1100.0, 0.005, -44 * E, 0.005, 0, 1},
    };
    for (const Case& c : cases) {
        LiquidJunctionChannel_t ch = runningChannel(LiquidJunctionIterate);
        ch.estimate = c.previousEstimate;
        ch.deltaVoltage = c.previousStep;
        ch.smallestCurrentChange = c.smallestChange;
        ch.iterations = 4;
        // Starting at 1 makes both outcomes visible: a dither step raises it to 2, and the other
        // steps clear it to 0.
        ch.converged = 1;
        ch.openCircuit = 0;
        double slope = c.slopeBefore;
        const std::optional<Measurement_t> sent
            = stepLiquidJunction(ch, slope, c.mean, Measurement_t(5.0, PrefixMilli, "V"), mV);
        ASSERT_TRUE(sent.has_value()) << c.name;
        EXPECT_NEAR(ch.deltaVoltage, c.step, 1e-12) << c.name;
        EXPECT_NEAR(sent->value, 5.0 + c.step, 1e-12) << c.name;
        EXPECT_NEAR(slope, c.slopeAfter, 1e-15) << c.name;
        EXPECT_EQ(ch.deltaCurrent, c.mean - c.previousEstimate) << c.name;
        EXPECT_EQ(ch.estimate, c.mean) << c.name;
        EXPECT_EQ(ch.converged, c.converged) << c.name;
        EXPECT_EQ(ch.openCircuit, c.openCircuit) << c.name;
        EXPECT_EQ(ch.iterations, 5) << c.name;
        EXPECT_EQ(ch.state, LiquidJunctionIterate) << c.name;
    }
}

// Runs a channel's procedure until it is idle again, with the mean current
// given by response(voltage in mV, cycle). Answers every voltage sent.
struct ProcedureRun {
    LiquidJunctionChannel_t channel;
    std::vector<Measurement_t> sent;
    // Calls of stepLiquidJunction, including the start and the final one that leads to idle.
    int cycles = 0;
};

ProcedureRun runToEnd(
    const std::function<double(double, int)>& response, double startMilliVolts = 0.0)
{
    ProcedureRun run;
    run.channel.state = LiquidJunctionStartRequested;
    Measurement_t voltage(startMilliVolts, PrefixMilli, "V");
    double slope = 0.0;
    // The limit keeps a machine that never becomes idle from hanging the test; the checks on the
    // result then have to catch it.
    while (run.cycles < 100) {
        // Closes the loop: the response sees the voltage sent by the cycle before. The bare value
        // is read as millivolts, which holds because the start voltage and the step share that
        // prefix.
        const double mean = response(voltage.value, run.cycles);
        const std::optional<Measurement_t> v
            = stepLiquidJunction(run.channel, slope, mean, voltage, mV);
        ++run.cycles;
        if (v) {
            run.sent.push_back(*v);
            voltage = *v;
        }
        if (run.channel.state == LiquidJunctionIdle) {
            break;
        }
    }
    return run;
}

// A cell whose current is proportional to the distance from its junction
// potential, clipped as a 16-bit sample would be.
double cell(double milliVolts, double junction, double stepsPerMilliVolt)
{
    // With 200 steps per mV and a junction at 7.3 mV, 0 mV gives -1460 and the first step to 1.25
    // mV gives -1210, the numbers of the Newton row above. That step of 48 resolutions then leads
    // to 7.25 mV.
    return std::clamp(std::round(stepsPerMilliVolt * (milliVolts - junction)), -32768.0, 32767.0);
}

TEST(LiquidJunctionMachine, ConvergesOnTheJunctionPotential)
{
    // The starting voltage is 0 mV, so these cover both directions, a start already on the
    // junction, and a distant one that still stays clear of saturation (200 x -48 = -9600).
    const double junctions[] = {7.3, -12.06, 0.0, 48.0};
    for (double junction : junctions) {
        const ProcedureRun run = runToEnd([&](double v, int) { return cell(v, junction, 200.0); });
        EXPECT_EQ(run.channel.status, ProcedureSucceeded) << junction;
        ASSERT_FALSE(run.sent.empty());
        // The allowed distance is two resolutions, 0.25 mV.
        EXPECT_LE(std::fabs(run.sent.back().value - junction), 2 * E) << junction;
        EXPECT_LT(run.channel.iterations, 21u) << junction;
        EXPECT_EQ(run.channel.smallestCurrentChange, 1.0) << "reset when the procedure ends";
    }
}

TEST(LiquidJunctionMachine, LastingSaturationRestoresTheStartingVoltage)
{
    for (double mean : {40000.0, -40000.0}) {
        const ProcedureRun run = runToEnd([&](double, int) { return mean; }, 3.0);
        EXPECT_EQ(run.channel.status, ProcedureSaturated) << mean;
        // Start, the first step and eleven saturated steps, then the restore.
        ASSERT_EQ(run.sent.size(), 1u + 1u + 11u + 1u) << mean;
        // Covers the first step and the eleven that follow. The last voltage is left out because
        // the restore jumps back to 3.0 instead of stepping.
        for (std::size_t i = 1; i + 1 < run.sent.size(); ++i) {
            EXPECT_DOUBLE_EQ(
                run.sent[i].value - run.sent[i - 1].value, mean > 0 ? -100 * E : 100 * E);
        }
        EXPECT_EQ(run.sent.back().value, 3.0);
        EXPECT_EQ(run.sent.back().prefix, PrefixMilli);
    }
}

TEST(LiquidJunctionMachine, OpenCircuitFailsAfterSixUnansweredSteps)
{
    // The current never changes, so no slope is ever measured and the six unanswered steps have
    // size 0. The first step goes from -4.0 to -5.25 mV, and that voltage is sent again until the
    // restore.
    const ProcedureRun run = runToEnd([](double, int) { return 1000.0; }, -4.0);
    EXPECT_EQ(run.channel.status, ProcedureFailed);
    // Start, first step, six unanswered steps, restore.
    ASSERT_EQ(run.sent.size(), 1u + 1u + 6u + 1u);
    EXPECT_EQ(run.sent.back().value, -4.0);
}

TEST(LiquidJunctionMachine, GivesUpAfterTheStepLimitKeepingTheLastVoltage)
{
    // A current that swings between the two saturation limits never
    // saturates long enough, never converges and always answers.
    const ProcedureRun run
        = runToEnd([](double, int cycle) { return cycle % 2 == 0 ? 40000.0 : -40000.0; });
    EXPECT_EQ(run.channel.status, ProcedureTooManyIterations);
    // The first step counts as an iteration too: 1 + 20 = 21.
    EXPECT_EQ(run.channel.iterations, 21u);
    // Start plus one voltage for each of the 21 steps; nothing is restored.
    ASSERT_EQ(run.sent.size(), 1u + 21u);
}

TEST(LiquidJunctionMachine, StopInterruptsARunningProcedureOnly)
{
    double slope = 0.5;
    LiquidJunctionChannel_t running = runningChannel(LiquidJunctionStop);
    running.smallestCurrentChange = 25.0;
    EXPECT_FALSE(stepLiquidJunction(running, slope, 10.0, Measurement_t(1.0, PrefixMilli, "V"), mV)
                     .has_value());
    EXPECT_EQ(running.status, ProcedureInterrupted);
    EXPECT_EQ(running.state, LiquidJunctionIdle);
    EXPECT_EQ(running.smallestCurrentChange, 1.0);
    // The slope belongs to the caller and is only passed by reference, so a stop leaves it as it
    // was.
    EXPECT_EQ(slope, 0.5);

    // A finished procedure passes through the stop state as well, and its result must survive
    // that. runningChannel sets ProcedureRunning, hence the status is replaced before the step.
    LiquidJunctionChannel_t finished = runningChannel(LiquidJunctionStop);
    finished.status = ProcedureTooManyIterations;
    stepLiquidJunction(finished, slope, 10.0, Measurement_t(1.0, PrefixMilli, "V"), mV);
    EXPECT_EQ(finished.status, ProcedureTooManyIterations);
    EXPECT_EQ(finished.state, LiquidJunctionIdle);
}

} // namespace
