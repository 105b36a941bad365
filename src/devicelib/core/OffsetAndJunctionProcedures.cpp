// The offset recalibration and the liquid-junction compensation, run per
// channel on the mean currents that the received-data path gathers, with the
// results applied through the device's ordinary setters. The per-channel
// machines themselves are in ProcedureStateMachines.

#include "devicelib/core/OffsetAndJunctionProcedures.h"

#include "devicelib/core/Clock.h"
#include "devicelib/core/ProcedureStateMachines.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

namespace {

// Time the amplifier gets to settle with new values; samples gathered meanwhile
// are discarded.
constexpr std::chrono::milliseconds SettleTime(250);
// Time over which the means of the next cycle are gathered.
constexpr std::chrono::milliseconds GatherTime(100);

// Whether a setter's answer means that it queued its commands: success, or
// values applied after clipping them to their range.
bool commandsQueued(ErrorCodes_t result)
{
    // Any other answer makes the caller withdraw its drain request instead of waiting for commands
    // that were not queued.
    return result == Success || result == WarningValueClipped;
}

bool indexesValid(const std::vector<uint16_t>& channelIndexes, std::size_t channelsNum)
{
    // all_of answers true for an empty list, so emptiness needs its own test.
    return !channelIndexes.empty()
        && std::all_of(channelIndexes.begin(), channelIndexes.end(),
            [channelsNum](uint16_t ch) { return ch < channelsNum; });
}

// One entry of list per requested channel, in the order of the request.
template <typename T>
ErrorCodes_t copyPerChannel(const std::vector<T>& list, std::size_t channelsNum,
    const std::vector<uint16_t>& channels, std::vector<T>& out)
{
    // Tested first, so that missing channel data is reported as such even when the request itself
    // is empty or out of range.
    if (list.empty()) {
        return ErrorFeatureNotImplemented;
    }
    if (channels.empty()) {
        return ErrorValueOutOfRange;
    }
    // If the largest index fits, all the others do too. With a list of 4 entries, the request {3,
    // 0} yields list[3], list[0], while {4, 0} is refused before out is resized.
    const uint16_t largest = *std::max_element(channels.begin(), channels.end());
    if (largest >= channelsNum || largest >= list.size()) {
        return ErrorValueOutOfRange;
    }
    out.resize(channels.size());
    for (std::size_t k = 0; k < channels.size(); ++k) {
        out[k] = list[channels[k]];
    }
    return Success;
}

} // namespace

OffsetAndJunctionProcedures::OffsetAndJunctionProcedures(
    ProcedureDeviceLink& device, std::mutex& ljMutex, std::atomic<bool>& stopFlag)
    : device_(device)
    , ljMutex_(ljMutex)
    , stopFlag_(stopFlag)
{ }

// ---- thread life ------------------------------------------------------------

bool OffsetAndJunctionProcedures::startThread()
{
    // A thread whose run has returned stays joinable until joinThread is called, so a restart
    // needs that join first.
    if (thread_.joinable()) {
        return false;
    }
    try {
        // When creation throws, the assignment never happens: thread_ stays unjoinable and a later
        // startThread may try again.
        thread_ = std::thread(&OffsetAndJunctionProcedures::run, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void OffsetAndJunctionProcedures::wakeThread()
{
    // Taking the mutex once orders the flag before the notification: a
    // waiter has either seen the flag or is already waiting.
    {
        // The empty scope releases the mutex before the notification. The caller must not hold
        // ljMutex here, since std::mutex cannot be taken twice by one thread.
        std::lock_guard<std::mutex> lock(ljMutex_);
    }
    notifyThread();
}

void OffsetAndJunctionProcedures::notifyThread()
{
    deviceClock().notifyAll(wake_);
}

void OffsetAndJunctionProcedures::joinThread()
{
    // The test makes a second call, or a call without a start, do nothing. The caller must not
    // hold ljMutex: the thread needs it to get out of its pause, and the join would wait forever.
    if (thread_.joinable()) {
        thread_.join();
    }
}

// ---- channel data -----------------------------------------------------------

void OffsetAndJunctionProcedures::createChannels(std::size_t channelsNum, double currentResolution)
{
    // Every per-channel array gets the same length here. A new one belongs in this list and, if a
    // cycle indexes it, in the matching channel-count method below.
    offsetRecalibStatuses_.assign(channelsNum, ProcedureNotStarted);
    offsetRecalibStates_.assign(channelsNum, 0);
    liquidJunctionStatuses_.assign(channelsNum, ProcedureNotStarted);
    liquidJunctionStates_.assign(channelsNum, 0);
    liquidJunctionCurrentSums_.assign(channelsNum, 0);
    // resetSums only refills the sums, so they must already have their length. It is called for
    // the frame count and for the resolution that sumsInRange compares.
    resetSums(currentResolution);
    liquidJunctionCurrentEstimates_.assign(channelsNum, 0.0);
    liquidJunctionVoltagesBackup_.assign(channelsNum, Measurement_t(0.0));
    liquidJunctionDeltaVoltages_.assign(channelsNum, 0.0);
    liquidJunctionDeltaCurrents_.assign(channelsNum, 0.0);
    // 1.0 is the mark for "not measured yet" that restartSums leaves unscaled, so the starting
    // value and that test must stay the same number.
    liquidJunctionSmallestCurrentChange_.assign(channelsNum, 1.0);
    liquidJunctionIterationsCount_.assign(channelsNum, 0);
    liquidJunctionConvergedCount_.assign(channelsNum, 0);
    liquidJunctionPositiveSaturationCount_.assign(channelsNum, 0);
    liquidJunctionNegativeSaturationCount_.assign(channelsNum, 0);
    liquidJunctionOpenCircuitCount_.assign(channelsNum, 0);
}

// ---- the cycle --------------------------------------------------------------

void OffsetAndJunctionProcedures::run()
{
    {
        // Until a slope is measured, a channel without a response is not
        // stepped.
        std::lock_guard<std::mutex> lock(ljMutex_);
        liquidJunctionSlope_ = 0.0;
    }
    // The order within a pass matters: apply results, settle, empty the sums, gather. The means
    // read at the top of the next pass then come from samples taken after the new values had
    // settled. One pass takes at least 350 ms, plus the time to send the results.
    while (!stopFlag_) {
        runOffsetRecalibrationCycle();
        runLiquidJunctionCycle();
        {
            std::lock_guard<std::mutex> lock(ljMutex_);
            // The cycles may just have ended the last active channel. Recomputing the flag under
            // the lock lets the data path stop summing without undoing a request that arrived
            // meanwhile.
            computeCurrentOffsetFlag_ = anyOffsetRecalibrationActive_ || anyLiquidJunctionActive_;
        }
        if (!pause(SettleTime)) {
            break;
        }
        {
            std::lock_guard<std::mutex> lock(ljMutex_);
            // The count and the sums are cleared under one lock, since a mean of new sums over an
            // old count would be wrong. The recorded resolution stays, because emptying the sums
            // does not change the range of the rows that follow.
            liquidJunctionCurrentEstimatesNum_ = 0;
            std::fill(liquidJunctionCurrentSums_.begin(), liquidJunctionCurrentSums_.end(), 0);
        }
        if (!pause(GatherTime)) {
            break;
        }
    }
}

void OffsetAndJunctionProcedures::runOffsetRecalibrationCycle()
{
    std::vector<uint16_t> channels;
    std::vector<Measurement_t> offsets;
    {
        std::lock_guard<std::mutex> lock(ljMutex_);
        // The mean divides by the frame count, so at least one frame is needed, and codes of
        // another range would be read with the wrong step. A skipped cycle leaves the states as
        // they are, and the next pass tries again with fresh sums.
        if (!anyOffsetRecalibrationActive_ || liquidJunctionCurrentEstimatesNum_ < 1
            || !sumsInRange()) {
            return;
        }
        const Measurement_t currentStep = device_.procedureCurrentStep();
        const std::size_t n = offsetRecalibChannelsNum();
        for (std::size_t i = 0; i < n; ++i) {
            const double mean = procedureMeanCurrent(
                liquidJunctionCurrentSums_[i], liquidJunctionCurrentEstimatesNum_);
            // A reference to the stored entry, so that the machine's next state lands in the array
            // without being copied back.
            int32_t& state = offsetRecalibStates_[i];
            if (state == OffsetRecalibIdle) {
                continue;
            }
            const std::optional<Measurement_t> offset = stepOffsetRecalibration(state,
                offsetRecalibStatuses_[i], mean, device_.presentVcCurrentOffset(i),
                device_.loadedVcCurrentOffset(i), currentStep);
            // No offset means that the channel has nothing to send in this cycle. The two lists
            // grow together: entry k of offsets belongs to entry k of channels.
            if (offset) {
                channels.push_back(static_cast<uint16_t>(i));
                offsets.push_back(*offset);
            }
        }
        // Updated under the lock that the on/off requests take, so that a
        // request made meanwhile is never overwritten.
        anyOffsetRecalibrationActive_ = anyProcedureActive(offsetRecalibStates_);
    }
    if (channels.empty()) {
        return;
    }
    // This part runs after ljMutex is released, because the setter must not be called with it
    // held. Waiting for the queue to drain makes the settling pause in run start once the commands
    // are sent, not when they are queued.
    device_.requestQueueDrain();
    device_.finishQueueDrain(commandsQueued(
        device_.applyVcCurrentOffsets(std::move(channels), std::move(offsets), true)));
}

void OffsetAndJunctionProcedures::runLiquidJunctionCycle()
{
    std::vector<uint16_t> channels;
    std::vector<Measurement_t> voltages;
    {
        std::lock_guard<std::mutex> lock(ljMutex_);
        if (!anyLiquidJunctionActive_ || liquidJunctionCurrentEstimatesNum_ < 1 || !sumsInRange()) {
            return;
        }
        const Measurement_t voltageStep = device_.procedureVoltageStep();
        // A reference into the device's own list, not a copy, so it may be used only while ljMutex
        // is held.
        const std::vector<Measurement_t>& present = device_.liquidJunctionVoltages();
        const std::size_t n = liquidJunctionChannelsNum();
        for (std::size_t i = 0; i < n; ++i) {
            if (liquidJunctionStates_[i] == LiquidJunctionIdle) {
                continue;
            }
            // The channel's values are gathered into one struct for the machine and written back
            // below. A field added to the struct needs a line in both lists, or its value is lost
            // between cycles.
            LiquidJunctionChannel_t channel;
            channel.state = liquidJunctionStates_[i];
            channel.status = liquidJunctionStatuses_[i];
            channel.estimate = liquidJunctionCurrentEstimates_[i];
            channel.backup = liquidJunctionVoltagesBackup_[i];
            channel.deltaVoltage = liquidJunctionDeltaVoltages_[i];
            channel.deltaCurrent = liquidJunctionDeltaCurrents_[i];
            channel.smallestCurrentChange = liquidJunctionSmallestCurrentChange_[i];
            channel.iterations = liquidJunctionIterationsCount_[i];
            channel.converged = liquidJunctionConvergedCount_[i];
            channel.positiveSaturation = liquidJunctionPositiveSaturationCount_[i];
            channel.negativeSaturation = liquidJunctionNegativeSaturationCount_[i];
            channel.openCircuit = liquidJunctionOpenCircuitCount_[i];

            const double mean = procedureMeanCurrent(
                liquidJunctionCurrentSums_[i], liquidJunctionCurrentEstimatesNum_);
            // The slope is one value shared by all channels, so a slope measured on channel 0 can
            // already serve channel 1 in the same pass.
            const std::optional<Measurement_t> voltage
                = stepLiquidJunction(channel, liquidJunctionSlope_, mean, present[i], voltageStep);

            // Written back under the same lock that covered the reading. If the lock were released
            // in between, a stop request made meanwhile would be overwritten by the old state.
            liquidJunctionStates_[i] = channel.state;
            liquidJunctionStatuses_[i] = channel.status;
            liquidJunctionCurrentEstimates_[i] = channel.estimate;
            liquidJunctionVoltagesBackup_[i] = channel.backup;
            liquidJunctionDeltaVoltages_[i] = channel.deltaVoltage;
            liquidJunctionDeltaCurrents_[i] = channel.deltaCurrent;
            liquidJunctionSmallestCurrentChange_[i] = channel.smallestCurrentChange;
            liquidJunctionIterationsCount_[i] = channel.iterations;
            liquidJunctionConvergedCount_[i] = channel.converged;
            liquidJunctionPositiveSaturationCount_[i] = channel.positiveSaturation;
            liquidJunctionNegativeSaturationCount_[i] = channel.negativeSaturation;
            liquidJunctionOpenCircuitCount_[i] = channel.openCircuit;
            if (voltage) {
                channels.push_back(static_cast<uint16_t>(i));
                voltages.push_back(*voltage);
            }
        }
        anyLiquidJunctionActive_ = anyProcedureActive(liquidJunctionStates_);
    }
    if (channels.empty()) {
        return;
    }
    // The same handshake as in the offset cycle, again without ljMutex.
    device_.requestQueueDrain();
    device_.finishQueueDrain(commandsQueued(
        device_.applyLiquidJunctionVoltages(std::move(channels), std::move(voltages), true)));
}

bool OffsetAndJunctionProcedures::pause(std::chrono::milliseconds d)
{
    std::unique_lock<std::mutex> lock(ljMutex_);
    deviceClock().waitFor(lock, wake_, d, [this] { return stopFlag_.load(); });
    // Asks the flag itself rather than how the wait ended, so a stop that arrives just as the time
    // runs out also ends the thread.
    return !stopFlag_;
}

std::size_t OffsetAndJunctionProcedures::offsetRecalibChannelsNum() const
{
    // The smallest length is a valid bound for each array the offset cycle indexes. Before
    // createChannels the arrays are empty, the answer is 0 and the loop does nothing.
    return std::min({device_.procedureChannelsNum(), offsetRecalibStates_.size(),
        offsetRecalibStatuses_.size(), liquidJunctionCurrentSums_.size()});
}

std::size_t OffsetAndJunctionProcedures::liquidJunctionChannelsNum() const
{
    // Covers each array that the liquid-junction cycle indexes, including the device's voltages,
    // whose length is not set here.
    return std::min({device_.procedureChannelsNum(), liquidJunctionStates_.size(),
        liquidJunctionStatuses_.size(), liquidJunctionCurrentSums_.size(),
        liquidJunctionCurrentEstimates_.size(), liquidJunctionVoltagesBackup_.size(),
        liquidJunctionDeltaVoltages_.size(), liquidJunctionDeltaCurrents_.size(),
        liquidJunctionSmallestCurrentChange_.size(), liquidJunctionIterationsCount_.size(),
        liquidJunctionConvergedCount_.size(), liquidJunctionPositiveSaturationCount_.size(),
        liquidJunctionNegativeSaturationCount_.size(), liquidJunctionOpenCircuitCount_.size(),
        device_.liquidJunctionVoltages().size()});
}

// ---- the sums ---------------------------------------------------------------

bool OffsetAndJunctionProcedures::sumsInRange() const
{
    // An exact comparison of doubles: the resolution given to resetSums must be the very value the
    // device answers, since one that differs only by rounding would hold back every cycle.
    return procedureSumsCurrentResolution_ == device_.procedureCurrentResolution();
}

void OffsetAndJunctionProcedures::resetSums(double currentResolution)
{
    std::fill(liquidJunctionCurrentSums_.begin(), liquidJunctionCurrentSums_.end(), 0);
    liquidJunctionCurrentEstimatesNum_ = 0;
    procedureSumsCurrentResolution_ = currentResolution;
}

void OffsetAndJunctionProcedures::restartSums(
    const RangeResolutions_t& from, const RangeResolutions_t& to)
{
    // The sums are dropped even when the resolution is unchanged; only the rescaling below depends
    // on a difference.
    resetSums(to.current);
    // A resolution of 0 gives no usable factor: it would divide by zero here, or in the slope's
    // line at the end.
    if (from.current == to.current || from.current == 0.0 || to.current == 0.0) {
        return;
    }
    // A value of n steps of the old range is n * from / to steps of the new.
    const double factor = from.current / to.current;
    // Going from a step of 0.5 to one of 0.125 gives the factor 4, so a mean of 3 steps becomes
    // 12.
    for (double& estimate : liquidJunctionCurrentEstimates_) {
        estimate *= factor;
    }
    for (double& change : liquidJunctionDeltaCurrents_) {
        change *= factor;
    }
    for (double& change : liquidJunctionSmallestCurrentChange_) {
        // 1.0 stands for "not measured yet": one step of whatever range.
        if (change != 1.0) {
            change *= factor;
        }
    }
    // The slope is voltage per step, so it scales the other way: with the factor 4, a slope of 8
    // per old step becomes 2 per new step.
    liquidJunctionSlope_ /= factor;
}

// ---- requests and resets --------------------------------------------------

ErrorCodes_t OffsetAndJunctionProcedures::requestOffsetRecalibration(
    const std::vector<uint16_t>& channelIndexes, const std::vector<bool>& onValues,
    const std::function<void(uint16_t, bool)>& perChannel)
{
    std::lock_guard<std::mutex> lock(ljMutex_);
    const std::size_t n = std::min({device_.procedureChannelsNum(), offsetRecalibStates_.size(),
        offsetRecalibStatuses_.size()});
    // The other procedure's flag is read under the lock that guards its writing, so two
    // simultaneous requests cannot both find the other idle and start together.
    const ErrorCodes_t check
        = checkProcedureRequest(channelIndexes, onValues, n, anyLiquidJunctionActive_);
    if (check != Success) {
        return check;
    }
    // Reached only once the whole request is accepted. The callback runs with ljMutex held, so it
    // must not call a method here that takes it.
    if (perChannel) {
        for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
            perChannel(channelIndexes[i], onValues[i]);
        }
    }
    applyProcedureRequest(
        offsetRecalibStates_, offsetRecalibStatuses_, OffsetRecalibStop, channelIndexes, onValues);
    // Must follow the change of states, from which it is computed. Setting the keep flag here as
    // well lets the data path start summing without waiting for the thread's next pass.
    anyOffsetRecalibrationActive_ = anyProcedureActive(offsetRecalibStates_);
    computeCurrentOffsetFlag_ = anyOffsetRecalibrationActive_ || anyLiquidJunctionActive_;
    return Success;
}

ErrorCodes_t OffsetAndJunctionProcedures::requestLiquidJunction(
    const std::vector<uint16_t>& channelIndexes, const std::vector<bool>& onValues,
    const std::function<void(uint16_t, bool)>& perChannel)
{
    std::lock_guard<std::mutex> lock(ljMutex_);
    const std::size_t n = std::min({device_.procedureChannelsNum(), liquidJunctionStates_.size(),
        liquidJunctionStatuses_.size()});
    const ErrorCodes_t check
        = checkProcedureRequest(channelIndexes, onValues, n, anyOffsetRecalibrationActive_);
    if (check != Success) {
        return check;
    }
    if (perChannel) {
        for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
            perChannel(channelIndexes[i], onValues[i]);
        }
    }
    // As for the offsets, states first and flags after, all under one lock, so that the thread
    // never sees a started channel with the active flag still down.
    applyProcedureRequest(liquidJunctionStates_, liquidJunctionStatuses_, LiquidJunctionStop,
        channelIndexes, onValues);
    refreshLiquidJunctionActive();
    return Success;
}

ErrorCodes_t OffsetAndJunctionProcedures::switchLiquidJunction(
    const std::vector<uint16_t>& channelIndexes, const std::vector<bool>& onValues,
    const std::function<void(uint16_t, bool)>& perChannel, bool& started)
{
    {
        std::lock_guard<std::mutex> lock(ljMutex_);
        const std::size_t n = std::min({device_.procedureChannelsNum(),
            liquidJunctionStates_.size(), liquidJunctionStatuses_.size()});
        const ErrorCodes_t check
            = checkProcedureRequest(channelIndexes, onValues, n, anyOffsetRecalibrationActive_);
        if (check != Success) {
            return check;
        }
        for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
            const uint16_t ch = channelIndexes[i];
            if (perChannel) {
                perChannel(ch, onValues[i]);
            }
            // For a channel listed twice, off wins in either order: on then off ends in the stop
            // state, and off then on finds the channel no longer idle and leaves it stopping.
            if (!onValues[i]) {
                liquidJunctionStates_[ch] = LiquidJunctionStop;
            } else if (liquidJunctionStates_[ch] == LiquidJunctionIdle) {
                liquidJunctionStates_[ch] = LiquidJunctionStartRequested;
                liquidJunctionStatuses_[ch] = ProcedureNotStarted;
                // Only ever set to true, so the caller must initialise it. Switching on a channel
                // that is already running leaves both its state and this flag alone.
                started = true;
            }
        }
        refreshLiquidJunctionActive();
    }
    // Done after the block, so that the woken thread does not find ljMutex still held by this
    // call.
    notifyThread();
    return Success;
}

void OffsetAndJunctionProcedures::refreshLiquidJunctionActive()
{
    // Takes no lock itself, because the requests call it while holding ljMutex and a second lock
    // would deadlock.
    anyLiquidJunctionActive_ = anyProcedureActive(liquidJunctionStates_);
    computeCurrentOffsetFlag_ = anyOffsetRecalibrationActive_ || anyLiquidJunctionActive_;
}

ErrorCodes_t OffsetAndJunctionProcedures::resetOffsetRecalibration(
    std::vector<uint16_t> channelIndexes, bool apply)
{
    std::vector<Measurement_t> offsets;
    {
        std::lock_guard<std::mutex> lock(ljMutex_);
        const std::size_t n
            = std::min(device_.procedureChannelsNum(), offsetRecalibStatuses_.size());
        // The whole list is checked before the first status changes, so one bad index leaves every
        // channel as it was.
        if (!indexesValid(channelIndexes, n)) {
            return ErrorValueOutOfRange;
        }
        offsets.reserve(channelIndexes.size());
        for (uint16_t ch : channelIndexes) {
            // Only the status is marked; the channel's procedure state is not touched. The mark is
            // made before the setter runs and stays whatever the setter answers.
            offsetRecalibStatuses_[ch] = ProcedureReset;
            offsets.push_back(device_.loadedVcCurrentOffset(ch));
        }
    }
    // Called after the lock is released, like the setters in the cycles. The index list was taken
    // by value so that it can be moved on here.
    return device_.applyVcCurrentOffsets(std::move(channelIndexes), std::move(offsets), apply);
}

ErrorCodes_t OffsetAndJunctionProcedures::resetLiquidJunctionVoltage(
    std::vector<uint16_t> channelIndexes, bool apply)
{
    {
        std::lock_guard<std::mutex> lock(ljMutex_);
        const std::size_t n
            = std::min(device_.procedureChannelsNum(), liquidJunctionStatuses_.size());
        if (!indexesValid(channelIndexes, n)) {
            return ErrorValueOutOfRange;
        }
        for (uint16_t ch : channelIndexes) {
            liquidJunctionStatuses_[ch] = ProcedureReset;
        }
    }
    // Built before channelIndexes is moved away, since it needs one zero per listed channel. The
    // prefix is that of the liquid-junction step.
    std::vector<Measurement_t> zeros(
        channelIndexes.size(), Measurement_t(0.0, device_.procedureVoltageStep().prefix, "V"));
    return device_.applyLiquidJunctionVoltages(std::move(channelIndexes), std::move(zeros), apply);
}

// ---- results ----------------------------------------------------------------

ErrorCodes_t OffsetAndJunctionProcedures::copyOffsetRecalibStatuses(
    const std::vector<uint16_t>& channelIndexes, std::size_t channelsNum,
    std::vector<ProcedureStatus_t>& statuses) const
{
    // The thread changes statuses channel by channel under this lock, so holding it for the whole
    // copy gives the caller entries from one moment, not from the middle of a cycle.
    const std::lock_guard<std::mutex> lock(ljMutex_);
    return copyPerChannel(offsetRecalibStatuses_, channelsNum, channelIndexes, statuses);
}

ErrorCodes_t OffsetAndJunctionProcedures::copyLiquidJunctionStatuses(
    const std::vector<uint16_t>& channelIndexes, std::size_t channelsNum,
    std::vector<ProcedureStatus_t>& statuses) const
{
    const std::lock_guard<std::mutex> lock(ljMutex_);
    return copyPerChannel(liquidJunctionStatuses_, channelsNum, channelIndexes, statuses);
}

ErrorCodes_t OffsetAndJunctionProcedures::copyLiquidJunctionVoltages(
    const std::vector<uint16_t>& channelIndexes, std::size_t channelsNum,
    std::vector<Measurement_t>& voltages) const
{
    const std::lock_guard<std::mutex> lock(ljMutex_);
    // The source is the device's list, reached by reference, so the lock must last until the copy
    // is done.
    return copyPerChannel(device_.liquidJunctionVoltages(), channelsNum, channelIndexes, voltages);
}
