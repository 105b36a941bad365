/*
 * Turns a channel's mean current into the next offset or voltage to send, one small step per call,
 * and handles the requests that start and stop this work. A request is checked first and then
 * applied, which only writes states; the step functions do the rest in later calls. Each step
 * function switches on the stored state, moves it on and returns a value only when something has
 * to be sent. Final states lead through a stop state back to idle, so the outcome stays readable
 * in the status once the machine rests.
 */
#include "devicelib/core/ProcedureStateMachines.h"

#include <algorithm>
#include <cmath>

namespace {

// The value of m expressed in prefix targetPrefix; m itself is left as it is.
double valueInPrefix(const Measurement_t& m, int32_t targetPrefix)
{
    return Measurement_t(m).convertToPrefix(targetPrefix);
}

// The mean truncated to a whole number of steps, as a 16-bit sample count.
// Means of 16-bit samples always fit; the clamp only keeps the conversion
// defined.
int16_t truncatedSteps(double meanSteps)
{
    const double t = std::trunc(meanSteps);
    // Written as a negated comparison so that NaN, for which every comparison is false, ends here
    // too instead of reaching the cast.
    if (!(t > -32768.0)) {
        return -32768;
    }
    if (t > 32767.0) {
        return 32767;
    }
    return static_cast<int16_t>(t);
}

} // namespace

double procedureMeanCurrent(int64_t sum, int64_t frames)
{
    // Both operands are converted before dividing, so the fraction survives: 7 over 2 frames gives
    // 3.5.
    return frames > 0 ? static_cast<double>(sum) / static_cast<double>(frames) : 0.0;
}

ErrorCodes_t checkProcedureRequest(const std::vector<uint16_t>& channelIndexes,
    const std::vector<bool>& onValues, std::size_t channelsNum, bool otherProcedureActive)
{
    // Surplus flags are accepted and ignored; applyProcedureRequest reads one flag per listed
    // channel.
    if (channelIndexes.empty() || onValues.size() < channelIndexes.size()) {
        return ErrorValueOutOfRange;
    }
    for (uint16_t ch : channelIndexes) {
        if (ch >= channelsNum) {
            return ErrorValueOutOfRange;
        }
    }
    if (otherProcedureActive) {
        return ErrorLiquidJunctionAndRecalibration;
    }
    return Success;
}

// Indexes without bounds checks, so the request must have passed checkProcedureRequest. Entries
// apply in order: a channel listed as on and then off ends in stopState, while off and then on
// leaves a running channel stopping, because its state is no longer 0.
void applyProcedureRequest(std::vector<int32_t>& states, std::vector<ProcedureStatus_t>& statuses,
    int32_t stopState, const std::vector<uint16_t>& channelIndexes,
    const std::vector<bool>& onValues)
{
    for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
        const uint16_t ch = channelIndexes[i];
        if (onValues[i]) {
            if (states[ch] == 0) {
                // 1 is the start-requested state of both machines, just as 0 is idle in both, so
                // one function serves either.
                states[ch] = 1;
                statuses[ch] = ProcedureNotStarted;
            }
        } else if (states[ch] != 0) {
            states[ch] = stopState;
        }
    }
}

// A channel counts as active through its final and stop states too, until the stop cycle has set
// it to 0.
bool anyProcedureActive(const std::vector<int32_t>& states)
{
    return std::any_of(states.begin(), states.end(), [](int32_t s) { return s != 0; });
}

std::optional<Measurement_t> stepOffsetRecalibration(int32_t& state, ProcedureStatus_t& status,
    double meanSteps, const Measurement_t& presentOffset, const Measurement_t& loadedOffset,
    const Measurement_t& currentStep)
{
    switch (state) {
    // The mean passed in this cycle is not used; correction starts with the next one.
    case OffsetRecalibStartRequested:
        status = ProcedureRunning;
        state = OffsetRecalibCorrect;
        return std::nullopt;

    case OffsetRecalibCorrect: {
        // The offset is added to every current reading, so lowering it by
        // the mean (in whole steps) brings the mean to zero.
        Measurement_t offset = presentOffset;
        if (offset.unit.empty()) {
            offset.unit = "A";
        }
        // With a mean of 12.7, a current step worth 0.5 in the offset's prefix and an offset of
        // 3.0, the result is 3.0 - 12 * 0.5 = -3.0. Truncation leaves less than one step
        // uncorrected, well inside OffsetRecalibTolerance.
        offset.value -= truncatedSteps(meanSteps) * valueInPrefix(currentStep, offset.prefix);
        state = OffsetRecalibJudge;
        return offset;
    }

    case OffsetRecalibJudge:
        // The comparison is strict, so a mean of exactly 5.0 steps fails.
        state = std::fabs(meanSteps) < OffsetRecalibTolerance ? OffsetRecalibSucceeded
                                                              : OffsetRecalibFailed;
        return std::nullopt;

    case OffsetRecalibSucceeded:
        status = ProcedureSucceeded;
        state = OffsetRecalibStop;
        return std::nullopt;

    case OffsetRecalibFailed:
        status = ProcedureFailed;
        state = OffsetRecalibStop;
        // Goes back to the loaded offset, not to the one in force when the procedure began.
        return loadedOffset;

    case OffsetRecalibStop:
        // Success and failure set their status before coming here, so a status still running means
        // a request ended the procedure.
        if (status == ProcedureRunning) {
            status = ProcedureInterrupted;
        }
        state = OffsetRecalibIdle;
        return std::nullopt;

    default:
        // Idle, or a value no request writes: nothing to do.
        return std::nullopt;
    }
}

std::optional<Measurement_t> stepLiquidJunction(LiquidJunctionChannel_t& channel, double& slope,
    double meanSteps, const Measurement_t& voltage, const Measurement_t& voltageStep)
{
    const double e = voltageStep.value;
    const double m = meanSteps;

    // The present voltage moved by step, in the prefix of the resolution.
    auto stepped = [&](double step) {
        Measurement_t v(valueInPrefix(voltage, voltageStep.prefix) + step, voltageStep.prefix,
            voltage.unit.empty() ? voltageStep.unit : voltage.unit);
        // Kept for the next cycle, which sets it against the current change it caused.
        channel.deltaVoltage = step;
        ++channel.iterations;
        return v;
    };

    switch (channel.state) {
    case LiquidJunctionStartRequested:
        channel.backup = voltage;
        channel.status = ProcedureRunning;
        channel.iterations = 0;
        channel.converged = 0;
        channel.positiveSaturation = 0;
        channel.negativeSaturation = 0;
        channel.openCircuit = 0;
        channel.state = LiquidJunctionFirstStep;
        // The present voltage is sent again, so the first mean is measured
        // with a known voltage in force.
        return voltage;

    case LiquidJunctionFirstStep: {
        channel.estimate = m;
        // A saturated mean says little about the distance to zero, so the first move is ten times
        // larger. Its sign opposes the mean.
        const double size = std::fabs(m) > LiquidJunctionSaturationLimit ? 100.0 * e : 10.0 * e;
        const Measurement_t v = stepped(m > 0.0 ? -size : size);
        channel.state = LiquidJunctionIterate;
        return v;
    }

    case LiquidJunctionIterate: {
        const double deltaI = m - channel.estimate;
        channel.deltaCurrent = deltaI;
        channel.estimate = m;
        // Read before stepped() overwrites it with the new step.
        const double previousStep = channel.deltaVoltage;
        double step = 0.0;

        if (m > LiquidJunctionSaturationLimit) {
            step = -100.0 * e;
            channel.converged = 0;
            ++channel.positiveSaturation;
            channel.negativeSaturation = 0;
            channel.openCircuit = 0;
        } else if (m < -LiquidJunctionSaturationLimit) {
            step = 100.0 * e;
            channel.converged = 0;
            ++channel.negativeSaturation;
            channel.positiveSaturation = 0;
            channel.openCircuit = 0;
        } else if (2.0 * channel.smallestCurrentChange > std::fabs(m)) {
            // Within what one resolution step can change: dither by one
            // step against the last change.
            step = deltaI > 0.0 ? -e : e;
            ++channel.converged;
            channel.positiveSaturation = 0;
            channel.negativeSaturation = 0;
            channel.openCircuit = 0;
        } else if (deltaI * previousStep > 0.0) {
            // The current followed the voltage: a Newton step on the slope
            // just measured.
            slope = previousStep / deltaI;
            // Suppose the mean went from -200 to -100 after a step of 10e. The slope is 10e / 100
            // = 0.1e, one resolution step changes the current by 10, and the next step is
            // round(100 * 0.1) = 10e, which should bring the mean to 0.
            channel.smallestCurrentChange = e / slope;
            step = std::round(-m * slope / e) * e;
            // The count starts at twice the smallest change but is cleared only beyond five times
            // it, so a mean between the two limits keeps the progress made.
            if (std::fabs(m) > 5.0 * channel.smallestCurrentChange) {
                channel.converged = 0;
            }
            channel.positiveSaturation = 0;
            channel.negativeSaturation = 0;
            channel.openCircuit = 0;
        } else {
            // No response, or a reversed one: step on the last slope known.
            step = std::round(-m * slope / e) * e;
            if (std::fabs(m) > 5.0 * channel.smallestCurrentChange) {
                channel.converged = 0;
            }
            channel.positiveSaturation = 0;
            channel.negativeSaturation = 0;
            ++channel.openCircuit;
        }

        const Measurement_t v = stepped(step);
        // Tested first, so reaching the step limit wins over convergence in the same cycle. The
        // first step counts as well, which leaves at most 20 cycles here.
        if (channel.iterations >= LiquidJunctionMaxIterations) {
            channel.state = LiquidJunctionTooManySteps;
        } else if (channel.converged >= LiquidJunctionConvergedSteps) {
            channel.state = LiquidJunctionConverged;
        } else if (channel.openCircuit >= LiquidJunctionOpenCircuitSteps) {
            channel.state = LiquidJunctionNoResponse;
        } else if (channel.positiveSaturation >= LiquidJunctionSaturatedSteps
            || channel.negativeSaturation >= LiquidJunctionSaturatedSteps) {
            channel.state = LiquidJunctionSaturated;
        }
        return v;
    }

    case LiquidJunctionConverged:
        channel.status = ProcedureSucceeded;
        channel.state = LiquidJunctionStop;
        return std::nullopt;

    case LiquidJunctionNoResponse:
        channel.status = ProcedureFailed;
        channel.state = LiquidJunctionStop;
        return channel.backup;

    case LiquidJunctionTooManySteps:
        // The last voltage stays.
        channel.status = ProcedureTooManyIterations;
        channel.state = LiquidJunctionStop;
        return std::nullopt;

    case LiquidJunctionSaturated:
        channel.status = ProcedureSaturated;
        channel.state = LiquidJunctionStop;
        return channel.backup;

    case LiquidJunctionStop:
        // The start cycle does not reset this value, so it is cleared here for the next run.
        channel.smallestCurrentChange = 1.0;
        if (channel.status == ProcedureRunning) {
            channel.status = ProcedureInterrupted;
        }
        channel.state = LiquidJunctionIdle;
        return std::nullopt;

    default:
        return std::nullopt;
    }
}
