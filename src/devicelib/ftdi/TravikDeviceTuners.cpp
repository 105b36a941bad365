// Per-channel values that an FTDI amplifier keeps in registers: the holding
// voltage and current, the liquid-junction voltage (added to the holding
// voltage in the same registers) and the two calibration offsets. Each value
// is checked against the selected range, re-expressed in its prefix, stored
// where the rest of the system reads it and written as (register, value)
// pairs with opcode 0x0802.
#include "devicelib/core/ChannelModel.h"
#include "devicelib/ftdi/TravikDevice.h"
#include "devicelib/ftdi/wire/TravikCodes.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>

namespace {

// Full scale of an offset register: the range's maximum codes as 32767.
constexpr double OffsetFullScale = 32767.0;

// value re-expressed in prefix (its unit text is kept).
Measurement_t inPrefix(Measurement_t value, int32_t prefix)
{
    value.convertToPrefix(prefix);
    return value;
}

// A list of channels with its values: not empty, as many values as
// channels, every index below channelsNum.
template <typename Values>
bool channelListValid(
    const std::vector<uint16_t>& channelIndexes, const Values& values, uint16_t channelsNum)
{
    if (channelIndexes.empty() || values.size() != channelIndexes.size()) {
        return false;
    }
    return *std::max_element(channelIndexes.begin(), channelIndexes.end()) < channelsNum;
}

bool allFinite(const std::vector<Measurement_t>& values)
{
    return std::all_of(values.begin(), values.end(),
        [](const Measurement_t& v) { return std::isfinite(v.value); });
}

// Every value finite and within the range, both ends included. The finite
// test comes first: NaN compares false both ways and would pass the range
// test.
bool valuesFit(const std::vector<Measurement_t>& values, const RangedMeasurement_t& range)
{
    return allFinite(values) && allInRange(values, range.getMin(), range.getMax());
}

// The channels paired with their values in list order: a channel listed
// twice keeps its last value; the map runs in ascending channel order.
std::map<uint16_t, Measurement_t> lastValuePerChannel(
    const std::vector<uint16_t>& channelIndexes, const std::vector<Measurement_t>& values)
{
    std::map<uint16_t, Measurement_t> paired;
    for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
        paired[channelIndexes[i]] = values[i];
    }
    return paired;
}

void appendRegisterCode(std::vector<uint16_t>& payload, uint16_t reg, int32_t code)
{
    payload.push_back(reg);
    payload.push_back(travikLowWord(code));
    payload.push_back(static_cast<uint16_t>(reg + 1u));
    payload.push_back(travikHighWord(code));
}

} // namespace

const RangedMeasurement_t* TravikDevice::usableRange(
    const std::vector<RangedMeasurement_t>& ranges, uint32_t idx)
{
    if (idx >= ranges.size()) {
        return nullptr;
    }
    const RangedMeasurement_t& range = ranges[idx];
    return std::isfinite(range.step) && range.step > 0.0 ? &range : nullptr;
}

int32_t TravikDevice::holdingVoltageCode(uint16_t c, const RangedMeasurement_t& range) const
{
    // Both values in the range's prefix: a value stored under another range
    // would otherwise be added at the wrong scale.
    const double liquidJunction = c < selectedLiquidJunctionVector.size()
        ? inPrefix(selectedLiquidJunctionVector[c], range.prefix).value
        : 0.0;
    const bool procedureRuns = c < channelModels.size() && channelModels[c] != nullptr
        && channelModels[c]->isCompensatingLiquidJunction();
    if (procedureRuns) {
        // The procedure looks for the voltage that cancels the current by
        // itself: the holding voltage is left out meanwhile.
        return travikCode(liquidJunction, range.step);
    }
    const double holding = c < selectedVoltageHoldVector.size()
        ? inPrefix(selectedVoltageHoldVector[c], range.prefix).value
        : 0.0;
    return travikCode(holding + liquidJunction, range.step);
}

// ---- holding values --------------------------------------------------------------

ErrorCodes_t TravikDevice::setHoldingTuner(const std::vector<uint16_t>& channelIndexes,
    const std::vector<Measurement_t>& values, const RangedMeasurement_t* range,
    std::vector<Measurement_t>& stored, uint16_t holdRegister, std::vector<double>& corrections,
    bool withLiquidJunction)
{
    if (!channelListValid(channelIndexes, values, currentChannelsNum)) {
        return ErrorValueOutOfRange;
    }
    if (range == nullptr) {
        return ErrorFeatureNotImplemented;
    }
    if (!valuesFit(values, *range)) {
        return ErrorValueOutOfRange;
    }
    const std::map<uint16_t, Measurement_t> paired = lastValuePerChannel(channelIndexes, values);
    std::vector<uint16_t> payload;
    {
        const std::lock_guard<std::mutex> lock(ljMutex);
        if (stored.size() < currentChannelsNum) {
            stored.resize(currentChannelsNum, Measurement_t(0.0, range->prefix, range->unit));
        }
        for (const auto& [c, value] : paired) {
            stored[c] = inPrefix(value, range->prefix);
        }
    }
    for (const auto& entry : paired) {
        const uint16_t c = entry.first;
        const int32_t code = withLiquidJunction ? holdingVoltageCode(c, *range)
                                                : travikCode(stored[c].value, range->step);
        appendRegisterCode(
            payload, static_cast<uint16_t>(c * channelRegistersStride + holdRegister), code);
    }
    const ErrorCodes_t result
        = sendCommandHeld(TravikOpRegisters, payload, static_cast<uint16_t>(payload.size()));
    if (result != Success) {
        // The values stay stored; the samples keep the corrections of the
        // values the amplifier holds.
        return result;
    }
    const std::lock_guard<std::mutex> lock(ljMutex);
    if (corrections.size() < currentChannelsNum) {
        corrections.resize(currentChannelsNum, 0.0);
    }
    for (const auto& entry : paired) {
        corrections[entry.first] = stored[entry.first].value;
    }
    return Success;
}

ErrorCodes_t TravikDevice::setHoldingVoltageTuner(
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> voltages, bool /*apply*/)
{
    const CommandLock command(commandMutex);
    return setHoldingTuner(channelIndexes, voltages,
        usableRange(vcVoltageRangesArray, selectedVcVoltageRangeIdx), selectedVoltageHoldVector,
        voltageHoldRegister, voltageTunerCorrections, true);
}

ErrorCodes_t TravikDevice::setHoldingCurrentTuner(
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> currents, bool /*apply*/)
{
    const CommandLock command(commandMutex);
    return setHoldingTuner(channelIndexes, currents,
        usableRange(ccCurrentRangesArray, selectedCcCurrentRangeIdx), selectedCurrentHoldVector,
        currentHoldRegister, currentTunerCorrections, false);
}

// ---- liquid junction ---------------------------------------------------------------

ErrorCodes_t TravikDevice::updateLiquidJunctionVoltage(uint16_t channelIdx, bool apply)
{
    const CommandLock command(commandMutex);
    return updateLiquidJunctionVoltageHeld(channelIdx, apply);
}

ErrorCodes_t TravikDevice::updateLiquidJunctionVoltageHeld(uint16_t channelIdx, bool /*apply*/)
{
    if (channelIdx >= currentChannelsNum) {
        return ErrorValueOutOfRange;
    }
    const RangedMeasurement_t* range = usableRange(vcVoltageRangesArray, selectedVcVoltageRangeIdx);
    if (range == nullptr) {
        return ErrorFeatureNotImplemented;
    }
    {
        const std::lock_guard<std::mutex> lock(ljMutex);
        if (selectedLiquidJunctionVector.size() < currentChannelsNum) {
            selectedLiquidJunctionVector.resize(
                currentChannelsNum, Measurement_t(0.0, range->prefix, range->unit));
        }
        selectedLiquidJunctionVector[channelIdx].convertToPrefix(range->prefix);
    }
    std::vector<uint16_t> payload;
    appendRegisterCode(payload,
        static_cast<uint16_t>(channelIdx * channelRegistersStride + voltageHoldRegister),
        holdingVoltageCode(channelIdx, *range));
    return sendCommandHeld(TravikOpRegisters, payload, static_cast<uint16_t>(payload.size()));
}

ErrorCodes_t TravikDevice::setLiquidJunctionVoltage(
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> voltages, bool apply)
{
    const CommandLock command(commandMutex);
    if (voltages.size() != channelIndexes.size()) {
        return ErrorValueOutOfRange;
    }
    ErrorCodes_t firstFailure = Success;
    for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
        const uint16_t c = channelIndexes[i];
        ErrorCodes_t refusal = Success;
        const RangedMeasurement_t* range
            = usableRange(vcVoltageRangesArray, selectedVcVoltageRangeIdx);
        if (!voltageHoldTunerImplemented || range == nullptr) {
            refusal = ErrorFeatureNotImplemented;
        } else if (c >= currentChannelsNum || !valuesFit({voltages[i]}, *range)) {
            refusal = ErrorValueOutOfRange;
        }
        if (refusal != Success) {
            // The rest of the list is not applied.
            return firstFailure != Success ? firstFailure : refusal;
        }
        {
            const std::lock_guard<std::mutex> lock(ljMutex);
            if (selectedLiquidJunctionVector.size() < currentChannelsNum) {
                selectedLiquidJunctionVector.resize(
                    currentChannelsNum, Measurement_t(0.0, range->prefix, range->unit));
            }
            selectedLiquidJunctionVector[c] = voltages[i];
        }
        const ErrorCodes_t result = updateLiquidJunctionVoltageHeld(c, apply);
        if (result != Success) {
            // The next channels still get their values; the first refusal
            // is answered.
            if (firstFailure == Success) {
                firstFailure = result;
            }
            continue;
        }
        if (c < channelModels.size() && channelModels[c] != nullptr) {
            channelModels[c]->setLiquidJunctionVoltage(selectedLiquidJunctionVector[c]);
        }
    }
    return firstFailure;
}

// ---- calibration offsets ------------------------------------------------------------

TravikDevice::CalibOffset_t TravikDevice::vcCurrentOffset()
{
    return CalibOffset_t{vcCurrentOffsetImplemented, currentChannelsNum, selectedVcCurrentRangeIdx,
        vcCurrentRangesArray, calibration.params().vcCurrentOffsets, vcCurrentOffsetRegister};
}

TravikDevice::CalibOffset_t TravikDevice::ccVoltageOffset()
{
    return CalibOffset_t{ccVoltageOffsetImplemented, voltageChannelsNum, selectedCcVoltageRangeIdx,
        ccVoltageRangesArray, calibration.params().ccVoltageOffsets, ccVoltageOffsetRegister};
}

ErrorCodes_t TravikDevice::setCalibOffset(const CalibOffset_t& kind,
    const std::vector<uint16_t>& channelIndexes, const std::vector<Measurement_t>& values)
{
    if (!kind.implemented) {
        return ErrorFeatureNotImplemented;
    }
    if (!channelListValid(channelIndexes, values, kind.channelsNum)) {
        return ErrorValueOutOfRange;
    }
    const RangedMeasurement_t* range = usableRange(kind.ranges, kind.rangeIdx);
    if (range == nullptr || range->max <= 0.0) {
        return ErrorFeatureNotImplemented;
    }
    if (!valuesFit(values, *range)) {
        return ErrorValueOutOfRange;
    }
    {
        // The procedure worker reads the table under ljMutex.
        const std::lock_guard<std::mutex> lock(ljMutex);
        if (kind.table.size() <= kind.rangeIdx) {
            kind.table.resize(kind.rangeIdx + 1u);
        }
        std::vector<Measurement_t>& entries = kind.table[kind.rangeIdx];
        if (entries.size() < kind.channelsNum) {
            entries.resize(kind.channelsNum, Measurement_t(0.0, range->prefix, range->unit));
        }
        for (const auto& [c, value] : lastValuePerChannel(channelIndexes, values)) {
            entries[c] = inPrefix(value, range->prefix);
        }
    }
    return updateCalibOffset(kind, channelIndexes);
}

ErrorCodes_t TravikDevice::updateCalibOffset(
    const CalibOffset_t& kind, const std::vector<uint16_t>& channelIndexes)
{
    if (!kind.implemented) {
        return ErrorFeatureNotImplemented;
    }
    if (channelIndexes.empty()
        || *std::max_element(channelIndexes.begin(), channelIndexes.end()) >= kind.channelsNum) {
        return ErrorValueOutOfRange;
    }
    const RangedMeasurement_t* range = usableRange(kind.ranges, kind.rangeIdx);
    if (range == nullptr || range->max <= 0.0) {
        return ErrorFeatureNotImplemented;
    }
    std::vector<uint16_t> payload;
    {
        const std::lock_guard<std::mutex> lock(ljMutex);
        if (kind.table.size() <= kind.rangeIdx) {
            kind.table.resize(kind.rangeIdx + 1u);
        }
        std::vector<Measurement_t>& entries = kind.table[kind.rangeIdx];
        if (entries.size() < kind.channelsNum) {
            entries.resize(kind.channelsNum, Measurement_t(0.0, range->prefix, range->unit));
        }
        const std::set<uint16_t> channels(channelIndexes.begin(), channelIndexes.end());
        for (const uint16_t c : channels) {
            entries[c].convertToPrefix(range->prefix);
            const int32_t code = travikCode(entries[c].value * OffsetFullScale, range->max);
            payload.push_back(
                static_cast<uint16_t>(c * channelRegistersStride + kind.offsetRegister));
            payload.push_back(travikLowWord(code));
        }
    }
    return sendCommandHeld(TravikOpRegisters, payload, static_cast<uint16_t>(payload.size()));
}

ErrorCodes_t TravikDevice::setCalibVcCurrentOffset(
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> offsets, bool /*apply*/)
{
    const CommandLock command(commandMutex);
    return setCalibOffset(vcCurrentOffset(), channelIndexes, offsets);
}

ErrorCodes_t TravikDevice::updateCalibVcCurrentOffset(
    std::vector<uint16_t> channelIndexes, bool /*apply*/)
{
    const CommandLock command(commandMutex);
    return updateCalibOffset(vcCurrentOffset(), channelIndexes);
}

ErrorCodes_t TravikDevice::setCalibCcVoltageOffset(
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> offsets, bool /*apply*/)
{
    const CommandLock command(commandMutex);
    return setCalibOffset(ccVoltageOffset(), channelIndexes, offsets);
}

ErrorCodes_t TravikDevice::updateCalibCcVoltageOffset(
    std::vector<uint16_t> channelIndexes, bool /*apply*/)
{
    const CommandLock command(commandMutex);
    return updateCalibOffset(ccVoltageOffset(), channelIndexes);
}
