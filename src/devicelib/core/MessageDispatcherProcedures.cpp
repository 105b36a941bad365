// The procedure thread of every device: the offset recalibration and the
// liquid-junction compensation, run per channel on the mean currents that the
// received-data path gathers, with the results applied through the device's
// ordinary setters. The per-channel machines themselves are in
// ProcedureStateMachines.

#include "devicelib/core/Clock.h"
#include "devicelib/core/MessageDispatcher.h"
#include "devicelib/core/ProcedureStateMachines.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace {

// Slice of the wait for the sending loop, so that the stop flag is looked at
// even if no notification comes.
constexpr std::chrono::milliseconds drainWaitSlice(100);
// Time the amplifier gets to settle with new values; samples gathered meanwhile
// are discarded.
constexpr std::chrono::milliseconds settleTime(250);
// Time over which the means of the next cycle are gathered.
constexpr std::chrono::milliseconds gatherTime(100);

// Whether a setter's answer means that it queued its commands: success, or
// values applied after clipping them to their range.
bool commandsQueued(ErrorCodes_t result)
{
    return result == Success || result == WarningValueClipped;
}

bool indexesValid(const std::vector<uint16_t>& channelIndexes, std::size_t channelsNum)
{
    return !channelIndexes.empty()
        && std::all_of(channelIndexes.begin(), channelIndexes.end(),
            [channelsNum](uint16_t ch) { return ch < channelsNum; });
}

} // namespace

// ---- thread life ------------------------------------------------------------

bool MessageDispatcher::startProcedureThread()
{
    if (procedureThread.joinable()) {
        return false;
    }
    try {
        procedureThread = std::thread(&MessageDispatcher::offsetAndLiquidJunctionThread, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void MessageDispatcher::joinProcedureThread()
{
    stopConnectionFlag = true;
    // Taking each mutex once orders the flag before the notification: a
    // waiter has either seen the flag or is already waiting.
    {
        std::lock_guard<std::mutex> lock(ljMutex);
    }
    deviceClock().notifyAll(procedureThreadWake);
    notifyTxQueueDrained();
    if (procedureThread.joinable()) {
        procedureThread.join();
    }
}

// ---- the cycle --------------------------------------------------------------

void MessageDispatcher::offsetAndLiquidJunctionThread()
{
    {
        // Until a slope is measured, a channel without a response is not
        // stepped.
        std::lock_guard<std::mutex> lock(ljMutex);
        liquidJunctionSlope = 0.0;
    }
    while (!stopConnectionFlag) {
        runOffsetRecalibrationCycle();
        runLiquidJunctionCycle();
        {
            std::lock_guard<std::mutex> lock(ljMutex);
            computeCurrentOffsetFlag = anyOffsetRecalibrationActive || anyLiquidJunctionActive;
        }
        if (!procedurePause(settleTime)) {
            break;
        }
        {
            std::lock_guard<std::mutex> lock(ljMutex);
            liquidJunctionCurrentEstimatesNum = 0;
            std::fill(liquidJunctionCurrentSums.begin(), liquidJunctionCurrentSums.end(), 0);
        }
        if (!procedurePause(gatherTime)) {
            break;
        }
    }
}

void MessageDispatcher::runOffsetRecalibrationCycle()
{
    std::vector<uint16_t> channels;
    std::vector<Measurement_t> offsets;
    {
        std::lock_guard<std::mutex> lock(ljMutex);
        if (!anyOffsetRecalibrationActive || liquidJunctionCurrentEstimatesNum < 1
            || !procedureSumsInRange()) {
            return;
        }
        const Measurement_t currentStep(currentResolution, currentRange.prefix, currentRange.unit);
        const std::size_t n = offsetRecalibChannelsNum();
        for (std::size_t i = 0; i < n; ++i) {
            const double mean = procedureMeanCurrent(
                liquidJunctionCurrentSums[i], liquidJunctionCurrentEstimatesNum);
            int32_t& state = offsetRecalibStates[i];
            if (state == OffsetRecalibIdle) {
                continue;
            }
            const std::optional<Measurement_t> offset
                = stepOffsetRecalibration(state, offsetRecalibStatuses[i], mean,
                    calibration.vcCurrentOffset(selectedVcCurrentRangeIdx, i),
                    calibration.loadedVcCurrentOffset(selectedVcCurrentRangeIdx, i), currentStep);
            if (offset) {
                channels.push_back(static_cast<uint16_t>(i));
                offsets.push_back(*offset);
            }
        }
        // Updated under the lock that the on/off requests take, so that a
        // request made meanwhile is never overwritten.
        anyOffsetRecalibrationActive = anyProcedureActive(offsetRecalibStates);
    }
    if (channels.empty()) {
        return;
    }
    txQueueDrainRequested = true;
    if (commandsQueued(setCalibVcCurrentOffset(std::move(channels), std::move(offsets), true))) {
        waitForQueuedCommands();
    } else {
        // Nothing was queued, so nothing will be sent: do not wait.
        txQueueDrainRequested = false;
    }
}

void MessageDispatcher::runLiquidJunctionCycle()
{
    std::vector<uint16_t> channels;
    std::vector<Measurement_t> voltages;
    {
        std::lock_guard<std::mutex> lock(ljMutex);
        if (!anyLiquidJunctionActive || liquidJunctionCurrentEstimatesNum < 1
            || !procedureSumsInRange()) {
            return;
        }
        const Measurement_t voltageStep(liquidJunctionResolution, liquidJunctionRange.prefix,
            liquidJunctionRange.unit.empty() ? std::string("V") : liquidJunctionRange.unit);
        const std::size_t n = liquidJunctionChannelsNum();
        for (std::size_t i = 0; i < n; ++i) {
            if (liquidJunctionStates[i] == LiquidJunctionIdle) {
                continue;
            }
            LiquidJunctionChannel_t channel;
            channel.state = liquidJunctionStates[i];
            channel.status = liquidJunctionStatuses[i];
            channel.estimate = liquidJunctionCurrentEstimates[i];
            channel.backup = liquidJunctionVoltagesBackup[i];
            channel.deltaVoltage = liquidJunctionDeltaVoltages[i];
            channel.deltaCurrent = liquidJunctionDeltaCurrents[i];
            channel.smallestCurrentChange = liquidJunctionSmallestCurrentChange[i];
            channel.iterations = liquidJunctionIterationsCount[i];
            channel.converged = liquidJunctionConvergedCount[i];
            channel.positiveSaturation = liquidJunctionPositiveSaturationCount[i];
            channel.negativeSaturation = liquidJunctionNegativeSaturationCount[i];
            channel.openCircuit = liquidJunctionOpenCircuitCount[i];

            const double mean = procedureMeanCurrent(
                liquidJunctionCurrentSums[i], liquidJunctionCurrentEstimatesNum);
            const std::optional<Measurement_t> voltage = stepLiquidJunction(
                channel, liquidJunctionSlope, mean, selectedLiquidJunctionVector[i], voltageStep);

            liquidJunctionStates[i] = channel.state;
            liquidJunctionStatuses[i] = channel.status;
            liquidJunctionCurrentEstimates[i] = channel.estimate;
            liquidJunctionVoltagesBackup[i] = channel.backup;
            liquidJunctionDeltaVoltages[i] = channel.deltaVoltage;
            liquidJunctionDeltaCurrents[i] = channel.deltaCurrent;
            liquidJunctionSmallestCurrentChange[i] = channel.smallestCurrentChange;
            liquidJunctionIterationsCount[i] = channel.iterations;
            liquidJunctionConvergedCount[i] = channel.converged;
            liquidJunctionPositiveSaturationCount[i] = channel.positiveSaturation;
            liquidJunctionNegativeSaturationCount[i] = channel.negativeSaturation;
            liquidJunctionOpenCircuitCount[i] = channel.openCircuit;
            if (voltage) {
                channels.push_back(static_cast<uint16_t>(i));
                voltages.push_back(*voltage);
            }
        }
        anyLiquidJunctionActive = anyProcedureActive(liquidJunctionStates);
    }
    if (channels.empty()) {
        return;
    }
    txQueueDrainRequested = true;
    if (commandsQueued(setLiquidJunctionVoltage(std::move(channels), std::move(voltages), true))) {
        waitForQueuedCommands();
    } else {
        txQueueDrainRequested = false;
    }
}

void MessageDispatcher::waitForQueuedCommands()
{
    std::unique_lock<std::mutex> lock(txDrainMutex);
    const auto drained = [this] { return !txQueueDrainRequested || stopConnectionFlag; };
    while (!drained()) {
        deviceClock().waitFor(lock, txQueueDrained, drainWaitSlice, drained);
    }
}

void MessageDispatcher::notifyTxQueueDrained()
{
    // Taking the lock once orders the cleared flag (or the stop flag)
    // before the notification: the waiter has either seen it or waits.
    {
        const std::lock_guard<std::mutex> lock(txDrainMutex);
    }
    deviceClock().notifyAll(txQueueDrained);
}

bool MessageDispatcher::procedureSumsInRange() const
{
    return procedureSumsCurrentResolution == currentResolution.load(std::memory_order_relaxed);
}

void MessageDispatcher::resetProcedureSums(double currentResolution)
{
    std::fill(liquidJunctionCurrentSums.begin(), liquidJunctionCurrentSums.end(), 0);
    liquidJunctionCurrentEstimatesNum = 0;
    procedureSumsCurrentResolution = currentResolution;
}

void MessageDispatcher::restartProcedureSums(
    const RangeResolutions_t& from, const RangeResolutions_t& to)
{
    resetProcedureSums(to.current);
    if (from.current == to.current || from.current == 0.0 || to.current == 0.0) {
        return;
    }
    // A value of n steps of the old range is n * from / to steps of the new.
    const double factor = from.current / to.current;
    for (double& estimate : liquidJunctionCurrentEstimates) {
        estimate *= factor;
    }
    for (double& change : liquidJunctionDeltaCurrents) {
        change *= factor;
    }
    for (double& change : liquidJunctionSmallestCurrentChange) {
        // 1.0 stands for "not measured yet": one step of whatever range.
        if (change != 1.0) {
            change *= factor;
        }
    }
    liquidJunctionSlope /= factor;
}

bool MessageDispatcher::procedurePause(std::chrono::milliseconds d)
{
    std::unique_lock<std::mutex> lock(ljMutex);
    deviceClock().waitFor(
        lock, procedureThreadWake, d, [this] { return stopConnectionFlag.load(); });
    return !stopConnectionFlag;
}

std::size_t MessageDispatcher::offsetRecalibChannelsNum() const
{
    return std::min({static_cast<std::size_t>(currentChannelsNum), offsetRecalibStates.size(),
        offsetRecalibStatuses.size(), liquidJunctionCurrentSums.size()});
}

std::size_t MessageDispatcher::liquidJunctionChannelsNum() const
{
    return std::min({static_cast<std::size_t>(currentChannelsNum), liquidJunctionStates.size(),
        liquidJunctionStatuses.size(), liquidJunctionCurrentSums.size(),
        liquidJunctionCurrentEstimates.size(), liquidJunctionVoltagesBackup.size(),
        liquidJunctionDeltaVoltages.size(), liquidJunctionDeltaCurrents.size(),
        liquidJunctionSmallestCurrentChange.size(), liquidJunctionIterationsCount.size(),
        liquidJunctionConvergedCount.size(), liquidJunctionPositiveSaturationCount.size(),
        liquidJunctionNegativeSaturationCount.size(), liquidJunctionOpenCircuitCount.size(),
        selectedLiquidJunctionVector.size()});
}

// ---- requests and resets --------------------------------------------------

ErrorCodes_t MessageDispatcher::requestOffsetRecalibration(
    const std::vector<uint16_t>& channelIndexes, const std::vector<bool>& onValues,
    const std::function<void(uint16_t, bool)>& perChannel)
{
    std::lock_guard<std::mutex> lock(ljMutex);
    const std::size_t n = std::min({static_cast<std::size_t>(currentChannelsNum),
        offsetRecalibStates.size(), offsetRecalibStatuses.size()});
    const ErrorCodes_t check
        = checkProcedureRequest(channelIndexes, onValues, n, anyLiquidJunctionActive);
    if (check != Success) {
        return check;
    }
    if (perChannel) {
        for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
            perChannel(channelIndexes[i], onValues[i]);
        }
    }
    applyProcedureRequest(
        offsetRecalibStates, offsetRecalibStatuses, OffsetRecalibStop, channelIndexes, onValues);
    anyOffsetRecalibrationActive = anyProcedureActive(offsetRecalibStates);
    computeCurrentOffsetFlag = anyOffsetRecalibrationActive || anyLiquidJunctionActive;
    return Success;
}

ErrorCodes_t MessageDispatcher::requestLiquidJunction(const std::vector<uint16_t>& channelIndexes,
    const std::vector<bool>& onValues, const std::function<void(uint16_t, bool)>& perChannel)
{
    std::lock_guard<std::mutex> lock(ljMutex);
    const std::size_t n = std::min({static_cast<std::size_t>(currentChannelsNum),
        liquidJunctionStates.size(), liquidJunctionStatuses.size()});
    const ErrorCodes_t check
        = checkProcedureRequest(channelIndexes, onValues, n, anyOffsetRecalibrationActive);
    if (check != Success) {
        return check;
    }
    if (perChannel) {
        for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
            perChannel(channelIndexes[i], onValues[i]);
        }
    }
    applyProcedureRequest(
        liquidJunctionStates, liquidJunctionStatuses, LiquidJunctionStop, channelIndexes, onValues);
    anyLiquidJunctionActive = anyProcedureActive(liquidJunctionStates);
    computeCurrentOffsetFlag = anyOffsetRecalibrationActive || anyLiquidJunctionActive;
    return Success;
}

ErrorCodes_t MessageDispatcher::resetOffsetRecalibration(
    std::vector<uint16_t> channelIndexes, bool apply)
{
    std::vector<Measurement_t> offsets;
    {
        std::lock_guard<std::mutex> lock(ljMutex);
        const std::size_t n
            = std::min(static_cast<std::size_t>(currentChannelsNum), offsetRecalibStatuses.size());
        if (!indexesValid(channelIndexes, n)) {
            return ErrorValueOutOfRange;
        }
        offsets.reserve(channelIndexes.size());
        for (uint16_t ch : channelIndexes) {
            offsetRecalibStatuses[ch] = ProcedureReset;
            offsets.push_back(calibration.loadedVcCurrentOffset(selectedVcCurrentRangeIdx, ch));
        }
    }
    return setCalibVcCurrentOffset(std::move(channelIndexes), std::move(offsets), apply);
}

ErrorCodes_t MessageDispatcher::resetLiquidJunctionVoltage(
    std::vector<uint16_t> channelIndexes, bool apply)
{
    {
        std::lock_guard<std::mutex> lock(ljMutex);
        const std::size_t n
            = std::min(static_cast<std::size_t>(currentChannelsNum), liquidJunctionStatuses.size());
        if (!indexesValid(channelIndexes, n)) {
            return ErrorValueOutOfRange;
        }
        for (uint16_t ch : channelIndexes) {
            liquidJunctionStatuses[ch] = ProcedureReset;
        }
    }
    std::vector<Measurement_t> zeros(
        channelIndexes.size(), Measurement_t(0.0, liquidJunctionRange.prefix, "V"));
    return setLiquidJunctionVoltage(std::move(channelIndexes), std::move(zeros), apply);
}
