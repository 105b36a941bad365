// The device-wide selectors of the FPGA-board devices: ranges, filters,
// sampling rate and readouts.
#include "devicelib/fpga/TavuSelectors.h"

#include "devicelib/fpga/TavuCalibrationValues.h"
#include "devicelib/fpga/TavuLiquidJunction.h"
#include "devicelib/fpga/TavuMessageReader.h"
#include "devicelib/fpga/TavuProtocols.h"
#include "devicelib/fpga/TavuRangedValues.h"

#include <utility>

// Switches the device-wide options by index: the index is checked, encoded through the command
// link with that option's coder, recorded as the selection, and handed on by queueIfApplied. A
// range change then has calibration values, holds and junction voltages encoded again, while a
// rate change carries the filters, the data filter and the protocols along before received data
// are purged. Range and rate values shared with other threads are written under ljMutex_. Refusals
// come before anything is encoded, so a refused call leaves the former selection in place.
TavuSelectors::TavuSelectors(TavuCommandLink& device, const TavuCoderRecord_t& coders,
    std::mutex& ljMutex, const SignalRanges_t& ranges, const Rate_t& rate,
    const RateFilters_t& rateFilters, Followers_t followers)
    : device_(device)
    , coders_(coders)
    , ljMutex_(ljMutex)
    , ranges_(ranges)
    , rate_(rate)
    , rateFilters_(rateFilters)
    , followers_(std::move(followers))
{ }

// Each case hands selectRange the values that depend on that range as a callback, which runs once
// the new range is selected and before the change is queued. The updates get false as their last
// argument, leaving the sending to the one queueIfApplied at the end of selectRange.
ErrorCodes_t TavuSelectors::changeRange(Signal_t signal, uint16_t rangeIdx, bool apply)
{
    TavuCalibrationValues& calib = followers_.calibValues;
    const std::vector<uint16_t>& all = followers_.allChannelIndexes;
    switch (signal) {
    case VcCurrent:
        return selectRange(
            VcCurrent, rangeIdx,
            [&] {
                // The shunt conductance and the junction voltages are redone here too, since their
                // encoding depends on the current range.
                calib.update(CalibVcCurrentGain, all, false);
                calib.update(CalibVcCurrentOffset, all, false);
                calib.update(CalibShConductance, all, false);
                followers_.junctionVoltages.encodeAll();
            },
            apply);
    case VcVoltage: {
        const ErrorCodes_t result = selectRange(
            VcVoltage, rangeIdx,
            [&] {
                calib.update(CalibVcVoltageGain, all, false);
                calib.update(CalibVcVoltageOffset, all, false);
                followers_.rangedValues.reencodeHolds(TavuRangedValues::VoltageHold, rangeIdx);
            },
            apply);
        // Runs after selectRange has returned, so the junction range moves only on Success and
        // after the voltage range has been through queueIfApplied. It takes the same index as the
        // voltage range.
        if (result == Success && followers_.junctionRangeFollowsVcVoltage) {
            followers_.junctionVoltages.selectRange(rangeIdx);
        }
        return result;
    }
    case CcCurrent:
        return selectRange(
            CcCurrent, rangeIdx,
            [&] {
                calib.update(CalibCcCurrentGain, all, false);
                calib.update(CalibCcCurrentOffset, all, false);
                // The shunt is not compensated in current clamp.
                calib.resetShConductance(all, false);
                followers_.rangedValues.reencodeHolds(TavuRangedValues::CurrentHold, rangeIdx);
            },
            apply);
    // Leaves the switch for the shared return below, so that the function ends in a return
    // whatever the value of signal.
    case CcVoltage:
        break;
    }
    return selectRange(
        CcVoltage, rangeIdx,
        [&] {
            calib.update(CalibCcVoltageGain, all, false);
            calib.update(CalibCcVoltageOffset, all, false);
        },
        apply);
}

ErrorCodes_t TavuSelectors::selectRange(
    Signal_t signal, uint16_t rangeIdx, const std::function<void()>& followUps, bool apply)
{
    const Range_t& range = signal == VcCurrent ? ranges_.vcCurrent
        : signal == VcVoltage                  ? ranges_.vcVoltage
        : signal == CcCurrent                  ? ranges_.ccCurrent
                                               : ranges_.ccVoltage;
    const BoolCoder* coder = signal == VcCurrent ? coders_.vcCurrentRangeCoder
        : signal == VcVoltage                    ? coders_.vcVoltageRangeCoder
        : signal == CcCurrent                    ? coders_.ccCurrentRangeCoder
                                                 : coders_.ccVoltageRangeCoder;
    // Tested before the index, so a model without this coder answers ErrorFeatureNotImplemented
    // even for an index that is out of range.
    if (coder == nullptr) {
        return ErrorFeatureNotImplemented;
    }
    // Both sizes count because the entry itself is read below: with a count of 4 but only 3
    // entries, index 3 is refused.
    if (rangeIdx >= range.ranges.count() || rangeIdx >= range.ranges.entries().size()) {
        return ErrorValueOutOfRange;
    }
    device_.encodeBool(coder, rangeIdx);
    {
        // The sample conversion and the procedure worker read the copies.
        const std::lock_guard<std::mutex> lock(ljMutex_);
        range.ranges.select(rangeIdx);
        range.rangeCopy = range.ranges.entries()[rangeIdx];
        range.resolution = range.rangeCopy.step;
    }
    // Called with ljMutex_ released: the mutex is not recursive, so a follow-up that locks it
    // would deadlock inside the block above. An empty function is skipped, as calling it would
    // throw.
    if (followUps) {
        followUps();
    }
    return device_.queueIfApplied(apply);
}

// The caller passes the option list that belongs to the filter; only the coder is chosen here. Any
// value other than VcVoltageFilter takes the current clamp coder.
ErrorCodes_t TavuSelectors::selectFilter(
    Filter_t filter, OptionList<Measurement_t>& filters, uint16_t filterIdx, bool apply)
{
    const BoolCoder* coder
        = filter == VcVoltageFilter ? coders_.vcVoltageFilterCoder : coders_.ccCurrentFilterCoder;
    if (coder == nullptr) {
        return ErrorFeatureNotImplemented;
    }
    if (filterIdx >= filters.count()) {
        return ErrorValueOutOfRange;
    }
    device_.encodeBool(coder, filterIdx);
    filters.select(filterIdx);
    return device_.queueIfApplied(apply);
}

// selectedIdx belongs to the caller and is written only once a coder is found; without one it
// keeps its value.
ErrorCodes_t TavuSelectors::selectReadout(
    Readout_t readout, uint16_t optionIdx, uint16_t& selectedIdx, bool apply)
{
    const BoolCoder* coder
        = readout == VoltageReadout ? coders_.voltageReadoutCoder : coders_.currentReadoutCoder;
    if (coder == nullptr) {
        return ErrorFeatureNotImplemented;
    }
    device_.encodeBool(coder, optionIdx);
    selectedIdx = optionIdx;
    return device_.queueIfApplied(apply);
}

// Reads the rate from the current selection, so the new rate must be selected first. In voltage
// clamp the current filter follows, otherwise the voltage filter. A missing coder is no error:
// that filter keeps its selection and the answer is still Success. Nothing is queued here.
ErrorCodes_t TavuSelectors::followSamplingRate()
{
    const RateFilters_t& filters = rateFilters_;
    const auto rateIdx = static_cast<uint16_t>(rate_.rates.selectedIdx());
    // A rate the model did not map gets filter 0 (and the map an entry).
    if (filters.modality == VoltageClamp) {
        if (coders_.vcCurrentFilterCoder != nullptr) {
            const uint16_t filterIdx = filters.currentFilterMap[rateIdx];
            device_.encodeBool(coders_.vcCurrentFilterCoder, filterIdx);
            filters.vcCurrentFilters.select(filterIdx);
        }
    } else if (coders_.ccVoltageFilterCoder != nullptr) {
        const uint16_t filterIdx = filters.voltageFilterMap[rateIdx];
        device_.encodeBool(coders_.ccVoltageFilterCoder, filterIdx);
        filters.ccVoltageFilters.select(filterIdx);
    }
    return Success;
}

// The order matters: the filters and the follow-ups work from the rate that selectSamplingRate
// stores, and they come before queueIfApplied so that their changes go out with the new rate.
ErrorCodes_t TavuSelectors::changeSamplingRate(uint16_t rateIdx, bool apply)
{
    const ErrorCodes_t selected = selectSamplingRate(rateIdx);
    if (selected != Success) {
        return selected;
    }
    followSamplingRate();
    followers_.recomputeDataFilter();
    // The state array's reaction time counted in samples of the new rate.
    followers_.protocols.followSamplingRate();
    // The result is kept so that the purge happens even when queuing fails; the rate selection has
    // already changed by then.
    const ErrorCodes_t sent = device_.queueIfApplied(apply);
    // Data received at the old rate are of no use any more.
    followers_.messageReader.purgeData();
    return sent;
}

// Selects and encodes the rate without queuing it, which is left to changeSamplingRate. The lock
// lasts until the return, so the caller's follow-ups run without it.
ErrorCodes_t TavuSelectors::selectSamplingRate(uint16_t rateIdx)
{
    const Rate_t& rate = rate_;
    if (coders_.samplingRateCoder == nullptr) {
        return ErrorFeatureNotImplemented;
    }
    // The index reads two lists below, so each must reach it: with 6 rates but 5 real rates, index
    // 5 is refused.
    if (rateIdx >= rate.rates.count() || rateIdx >= rate.rates.entries().size()
        || rateIdx >= rate.realRates.size()) {
        return ErrorValueOutOfRange;
    }
    device_.encodeBool(coders_.samplingRateCoder, rateIdx);
    // The data filter's coefficients are computed from these under ljMutex.
    const std::lock_guard<std::mutex> lock(ljMutex_);
    rate.rates.select(rateIdx);
    rate.rate = rate.rates.entries()[rateIdx];
    // The step comes from the real rates, not from the entry stored in rate.rate, so the two lists
    // must keep the same order.
    rate.integrationStep = rate.realRates[rateIdx];
    return Success;
}
