#ifndef TAVU_DEVICELIB_CORE_PROCEDURESTATEMACHINES_H
#define TAVU_DEVICELIB_CORE_PROCEDURESTATEMACHINES_H

#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"
#include "devicelib/core/ProcedureStatus.h"

#include <cstdint>
#include <optional>
#include <vector>

// The per-channel state machines of the two closed-loop procedures that the
// procedure thread runs while the device acquires: the offset recalibration
// (move a channel's voltage-clamp current offset until its mean current is
// zero) and the liquid-junction compensation (step a channel's
// liquid-junction voltage until its mean current is zero).
//
// Everything here is a plain function of the channel's state, its mean
// current and the values it acts on: one call is one cycle of the procedure
// thread for one channel. The thread gathers the inputs under its lock, calls
// these functions and sends what they answer through the device's setters.
// Mean currents are in current steps (sample units).

// States of the offset-recalibration machine (one per channel).
enum OffsetRecalibState_t : int32_t {
    OffsetRecalibIdle = 0,
    OffsetRecalibStartRequested = 1,
    // Measure the mean and move the offset against it.
    OffsetRecalibCorrect = 2,
    // Judge the mean measured with the corrected offset.
    OffsetRecalibJudge = 3,
    OffsetRecalibSucceeded = 4,
    OffsetRecalibFailed = 5,
    OffsetRecalibStop = 6
};

// States of the liquid-junction machine (one per channel).
enum LiquidJunctionState_t : int32_t {
    LiquidJunctionIdle = 0,
    LiquidJunctionStartRequested = 1,
    LiquidJunctionFirstStep = 2,
    LiquidJunctionIterate = 3,
    LiquidJunctionConverged = 4,
    LiquidJunctionNoResponse = 5,
    LiquidJunctionTooManySteps = 6,
    LiquidJunctionSaturated = 7,
    LiquidJunctionStop = 8
};

// A corrected mean current below this many steps (in magnitude) is a
// successful offset recalibration.
constexpr double OffsetRecalibTolerance = 5.0;
// A mean current beyond this many steps (either sign) is saturated.
constexpr double LiquidJunctionSaturationLimit = 30000.0;
// The liquid-junction procedure gives up after this many voltage steps.
constexpr uint16_t LiquidJunctionMaxIterations = 21;
// Consecutive steps at the resolution limit that mean convergence.
constexpr uint16_t LiquidJunctionConvergedSteps = 3;
// Consecutive steps without a response that mean an open circuit.
constexpr uint16_t LiquidJunctionOpenCircuitSteps = 6;
// Consecutive saturated steps (either sign) after which the procedure
// restores the starting voltage.
constexpr uint16_t LiquidJunctionSaturatedSteps = 11;

// The mean of sum over frames sample frames, in steps; 0 without frames.
double procedureMeanCurrent(int64_t sum, int64_t frames);

// Checks a start/stop request of one procedure before anything changes:
// ErrorValueOutOfRange for an empty channel list, an index not below
// channelsNum or fewer flags than channels; then
// ErrorLiquidJunctionAndRecalibration when the other procedure is active;
// else Success.
ErrorCodes_t checkProcedureRequest(const std::vector<uint16_t>& channelIndexes,
    const std::vector<bool>& onValues, std::size_t channelsNum, bool otherProcedureActive);

// Applies a checked request to one procedure's channels: a channel switched
// on while idle is started (state 1, status ProcedureNotStarted); a channel
// switched off while not idle gets stopState; every other channel keeps its
// state, so a running procedure is not restarted.
void applyProcedureRequest(std::vector<int32_t>& states, std::vector<ProcedureStatus_t>& statuses,
    int32_t stopState, const std::vector<uint16_t>& channelIndexes,
    const std::vector<bool>& onValues);

// True when some channel's machine is not idle.
bool anyProcedureActive(const std::vector<int32_t>& states);

// One cycle of a channel's offset recalibration.
// - meanSteps: the mean current measured in the cycle, in steps.
// - presentOffset, loadedOffset: the channel's voltage-clamp current offset
//   in force and as loaded from the calibration files, for the selected
//   current range.
// - currentStep: the value of one current step (the resolution of the
//   current range, with that range's prefix).
// Advances state and status and answers the offset to send, if any. A new
// offset keeps the prefix and unit of the present one.
std::optional<Measurement_t> stepOffsetRecalibration(int32_t& state, ProcedureStatus_t& status,
    double meanSteps, const Measurement_t& presentOffset, const Measurement_t& loadedOffset,
    const Measurement_t& currentStep);

// The working values of one channel's liquid-junction procedure.
struct LiquidJunctionChannel_t {
    int32_t state = LiquidJunctionIdle;
    ProcedureStatus_t status = ProcedureNotStarted;
    // The last mean current, in steps.
    double estimate = 0.0;
    // The voltage before the procedure started.
    Measurement_t backup;
    // The last voltage step, in the prefix of the liquid-junction resolution.
    double deltaVoltage = 0.0;
    // The change of the mean current that the last step caused, in steps.
    double deltaCurrent = 0.0;
    // The current change (in steps) that one resolution step causes; 1.0
    // until measured.
    double smallestCurrentChange = 1.0;
    uint16_t iterations = 0;
    uint16_t converged = 0;
    uint16_t positiveSaturation = 0;
    uint16_t negativeSaturation = 0;
    uint16_t openCircuit = 0;
};

// One cycle of a channel's liquid-junction procedure.
// - slope: the slope (voltage per current step) last measured on any
//   channel; the procedure thread keeps one for all channels, starting at 0,
//   so a channel that never answered a step is not stepped blindly.
// - meanSteps: the mean current measured in the cycle, in steps.
// - voltage: the channel's liquid-junction voltage in force.
// - voltageStep: the value of one liquid-junction voltage step (the
//   resolution of the liquid-junction range, with that range's prefix).
// Advances the channel and answers the voltage to send, if any. New
// voltages are expressed in the prefix of voltageStep; a restored voltage
// is the backup as it was.
//
// Lasting saturation ends the procedure for either sign: the starting
// voltage is restored and the status is ProcedureSaturated.
std::optional<Measurement_t> stepLiquidJunction(LiquidJunctionChannel_t& channel, double& slope,
    double meanSteps, const Measurement_t& voltage, const Measurement_t& voltageStep);

#endif
