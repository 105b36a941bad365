// Calibration values on the FPGA-board devices: the gains and offsets of
// every signal path (and the shunt conductance), kept per range and channel
// in the calibration store and encoded for the selected range of their signal.
#include "devicelib/fpga/TavuDevice.h"

#include <algorithm>
#include <cstddef>
#include <utility>

using CalibTable = std::vector<std::vector<Measurement_t>>;

// One calibrated quantity: its table and the row of the selected range, the
// range whose prefix its values take, and the coders of its channels for
// that row. A pointer is null where the model gives nothing.
struct TavuDevice::CalibAccess_t {
    bool present = false;
    CalibTable* table = nullptr;
    uint32_t row = 0;
    const RangedMeasurement_t* range = nullptr;
    const std::vector<DoubleCoder*>* coders = nullptr;

    // A gain: one range and one coder per channel, whatever the row.
    static CalibAccess_t gain(CalibTable& table, uint32_t row, const RangedMeasurement_t& range,
        const std::vector<DoubleCoder*>& coders)
    {
        CalibAccess_t access;
        access.present = !coders.empty();
        access.table = &table;
        access.row = row;
        access.range = &range;
        access.coders = &coders;
        return access;
    }

    // An offset or the shunt conductance: a range and coders per row.
    static CalibAccess_t perRange(CalibTable& table, uint32_t row,
        const std::vector<RangedMeasurement_t>& ranges,
        const std::vector<std::vector<DoubleCoder*>>& coders)
    {
        CalibAccess_t access;
        access.present = !coders.empty();
        access.table = &table;
        access.row = row;
        access.range = row < ranges.size() ? &ranges[row] : nullptr;
        access.coders = row < coders.size() ? &coders[row] : nullptr;
        return access;
    }

    // Whether the row of the table, the range and the coders cover every
    // listed channel.
    bool covers(const std::vector<uint16_t>& channelIndexes) const
    {
        if (range == nullptr || coders == nullptr || row >= table->size()) {
            return false;
        }
        const std::vector<Measurement_t>& values = (*table)[row];
        for (uint16_t ch : channelIndexes) {
            if (ch >= values.size() || ch >= coders->size() || (*coders)[ch] == nullptr) {
                return false;
            }
        }
        return true;
    }
};

TavuDevice::CalibAccess_t TavuDevice::calibAccess(CalibQuantity_t quantity)
{
    CalibAccess_t access;
    CalibrationParams_t& c = calibration.params();
    switch (quantity) {
    case CalibVcCurrentGain:
        access = CalibAccess_t::gain(c.vcCurrentGains, selectedVcCurrentRangeIdx,
            calibVcCurrentGainRange, coders.record().calibVcCurrentGainCoders);
        break;
    case CalibVcCurrentOffset:
        access = CalibAccess_t::perRange(c.vcCurrentOffsets, selectedVcCurrentRangeIdx,
            calibVcCurrentOffsetRanges, coders.record().calibVcCurrentOffsetCoders);
        break;
    case CalibCcVoltageGain:
        access = CalibAccess_t::gain(c.ccVoltageGains, selectedCcVoltageRangeIdx,
            calibCcVoltageGainRange, coders.record().calibCcVoltageGainCoders);
        break;
    case CalibCcVoltageOffset:
        access = CalibAccess_t::perRange(c.ccVoltageOffsets, selectedCcVoltageRangeIdx,
            calibCcVoltageOffsetRanges, coders.record().calibCcVoltageOffsetCoders);
        break;
    case CalibVcVoltageGain:
        access = CalibAccess_t::gain(c.vcVoltageGains, selectedVcVoltageRangeIdx,
            calibVcVoltageGainRange, coders.record().calibVcVoltageGainCoders);
        break;
    case CalibVcVoltageOffset:
        access = CalibAccess_t::perRange(c.vcVoltageOffsets, selectedVcVoltageRangeIdx,
            calibVcVoltageOffsetRanges, coders.record().calibVcVoltageOffsetCoders);
        break;
    case CalibCcCurrentGain:
        access = CalibAccess_t::gain(c.ccCurrentGains, selectedCcCurrentRangeIdx,
            calibCcCurrentGainRange, coders.record().calibCcCurrentGainCoders);
        break;
    case CalibCcCurrentOffset:
        access = CalibAccess_t::perRange(c.ccCurrentOffsets, selectedCcCurrentRangeIdx,
            calibCcCurrentOffsetRanges, coders.record().calibCcCurrentOffsetCoders);
        break;
    case CalibShConductance:
        access = CalibAccess_t::perRange(c.shCalibration, selectedVcCurrentRangeIdx,
            calibShConductanceRanges, coders.record().calibShConductanceCoders);
        break;
    }
    return access;
}

// ---- what the calibration files may hold ----------------------------------------------

namespace {

// The span of a range in base units, in order whatever the sign of the
// field on the device.
CalibrationSpan_t baseUnitSpan(const RangedMeasurement_t& range)
{
    const double factor = powerOf1000(range.prefix - PrefixNone);
    const double a = range.min * factor;
    const double b = range.max * factor;
    return CalibrationSpan_t{std::min(a, b), std::max(a, b)};
}

// A gain: one coder per channel for every range of its signal.
std::vector<CalibrationSpan_t> gainSpans(
    const RangedMeasurement_t& range, const std::vector<DoubleCoder*>& coders, uint32_t rangesNum)
{
    if (coders.empty()) {
        return {};
    }
    return std::vector<CalibrationSpan_t>(rangesNum, baseUnitSpan(range));
}

// An offset or the shunt conductance: a range and coders per row. A row the
// model gives no coders for stays unbounded, and so do the rows after it.
std::vector<CalibrationSpan_t> rowSpans(const std::vector<RangedMeasurement_t>& ranges,
    const std::vector<std::vector<DoubleCoder*>>& coders)
{
    std::vector<CalibrationSpan_t> spans;
    for (std::size_t r = 0; r < ranges.size() && r < coders.size() && !coders[r].empty(); ++r) {
        spans.push_back(baseUnitSpan(ranges[r]));
    }
    return spans;
}

} // namespace

CalibrationLimits_t TavuDevice::calibrationLimits() const
{
    CalibrationLimits_t l;
    l.vcCurrentGains = gainSpans(
        calibVcCurrentGainRange, coders.record().calibVcCurrentGainCoders, vcCurrentRangesNum);
    l.vcCurrentOffsets
        = rowSpans(calibVcCurrentOffsetRanges, coders.record().calibVcCurrentOffsetCoders);
    l.vcVoltageGains = gainSpans(
        calibVcVoltageGainRange, coders.record().calibVcVoltageGainCoders, vcVoltageRangesNum);
    l.vcVoltageOffsets
        = rowSpans(calibVcVoltageOffsetRanges, coders.record().calibVcVoltageOffsetCoders);
    l.ccVoltageGains = gainSpans(
        calibCcVoltageGainRange, coders.record().calibCcVoltageGainCoders, ccVoltageRangesNum);
    l.ccVoltageOffsets
        = rowSpans(calibCcVoltageOffsetRanges, coders.record().calibCcVoltageOffsetCoders);
    l.ccCurrentGains = gainSpans(
        calibCcCurrentGainRange, coders.record().calibCcCurrentGainCoders, ccCurrentRangesNum);
    l.ccCurrentOffsets
        = rowSpans(calibCcCurrentOffsetRanges, coders.record().calibCcCurrentOffsetCoders);
    l.shCalibration = rowSpans(calibShConductanceRanges, coders.record().calibShConductanceCoders);
    // The access-resistance value is added to the liquid-junction voltage
    // and encoded with it: it can be no larger than the widest
    // liquid-junction range holds.
    if (!coders.record().liquidJunctionVoltageCoders.empty()
        && !liquidJunctionRangesArray.empty()) {
        CalibrationSpan_t widest = baseUnitSpan(liquidJunctionRangesArray.front());
        for (const RangedMeasurement_t& range : liquidJunctionRangesArray) {
            const CalibrationSpan_t span = baseUnitSpan(range);
            widest.min = std::min(widest.min, span.min);
            widest.max = std::max(widest.max, span.max);
        }
        l.rsCalibration.assign(vcCurrentRangesNum, widest);
    }
    return l;
}

// ---- whole tables -------------------------------------------------------------------

ErrorCodes_t TavuDevice::setCalibParams(CalibrationParams_t calibParams)
{
    const CommandLock command(commandMutex);
    const std::lock_guard<std::mutex> lock(ljMutex);
    return calibration.takeEmptyTables(calibParams);
}

// ---- the set and update bodies --------------------------------------------------------

ErrorCodes_t TavuDevice::setCalibValues(CalibQuantity_t quantity,
    const std::vector<uint16_t>& channelIndexes, std::vector<Measurement_t> values, bool apply)
{
    const CalibAccess_t access = calibAccess(quantity);
    if (!access.present) {
        return ErrorFeatureNotImplemented;
    }
    if (checkIndexes(channelIndexes, currentChannelsNum, values.size()) != Success
        || !access.covers(channelIndexes)) {
        return ErrorValueOutOfRange;
    }
    // Kept in the calibration range's prefix and otherwise as given: the
    // coder clamps the value only when it encodes it. A value that is not a
    // finite number in that prefix (not one as given, or too large for it)
    // is refused.
    values.resize(channelIndexes.size());
    for (Measurement_t& value : values) {
        value.convertToPrefix(access.range->prefix);
    }
    if (!allFinite(values)) {
        return ErrorValueOutOfRange;
    }
    {
        // The procedure worker reads the offsets under ljMutex.
        const std::lock_guard<std::mutex> lock(ljMutex);
        std::vector<Measurement_t>& row = (*access.table)[access.row];
        for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
            row[channelIndexes[i]] = std::move(values[i]);
        }
    }
    // The values are stored whatever the update answers.
    updateCalibValues(quantity, channelIndexes, apply);
    return Success;
}

ErrorCodes_t TavuDevice::updateCalibValues(
    CalibQuantity_t quantity, const std::vector<uint16_t>& channelIndexes, bool apply)
{
    const CalibAccess_t access = calibAccess(quantity);
    if (!access.present) {
        return ErrorFeatureNotImplemented;
    }
    if (checkIndexes(channelIndexes, currentChannelsNum, channelIndexes.size()) != Success
        || !access.covers(channelIndexes)) {
        return ErrorValueOutOfRange;
    }
    {
        const std::lock_guard<std::mutex> lock(ljMutex);
        std::vector<Measurement_t>& row = (*access.table)[access.row];
        for (uint16_t ch : channelIndexes) {
            // Values loaded in base units take the range's prefix the first
            // time their row is encoded, and keep it. The coder's clamped
            // value is not stored: the table keeps the value as set.
            Measurement_t& value = row[ch];
            value.convertToPrefix(access.range->prefix);
            encodeDouble((*access.coders)[ch], value.value);
        }
    }
    return queueIfApplied(apply);
}

// ---- the slots ------------------------------------------------------------------------

ErrorCodes_t TavuDevice::setCalibVcCurrentGain(
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> gains, bool apply)
{
    const CommandLock command(commandMutex);
    return setCalibValues(CalibVcCurrentGain, channelIndexes, std::move(gains), apply);
}

ErrorCodes_t TavuDevice::updateCalibVcCurrentGain(std::vector<uint16_t> channelIndexes, bool apply)
{
    const CommandLock command(commandMutex);
    return updateCalibValues(CalibVcCurrentGain, channelIndexes, apply);
}

ErrorCodes_t TavuDevice::setCalibVcCurrentOffset(
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> offsets, bool apply)
{
    const CommandLock command(commandMutex);
    return setCalibValues(CalibVcCurrentOffset, channelIndexes, std::move(offsets), apply);
}

ErrorCodes_t TavuDevice::updateCalibVcCurrentOffset(
    std::vector<uint16_t> channelIndexes, bool apply)
{
    const CommandLock command(commandMutex);
    return updateCalibValues(CalibVcCurrentOffset, channelIndexes, apply);
}

ErrorCodes_t TavuDevice::setCalibCcVoltageGain(
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> gains, bool apply)
{
    const CommandLock command(commandMutex);
    return setCalibValues(CalibCcVoltageGain, channelIndexes, std::move(gains), apply);
}

ErrorCodes_t TavuDevice::updateCalibCcVoltageGain(std::vector<uint16_t> channelIndexes, bool apply)
{
    const CommandLock command(commandMutex);
    return updateCalibValues(CalibCcVoltageGain, channelIndexes, apply);
}

ErrorCodes_t TavuDevice::setCalibCcVoltageOffset(
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> offsets, bool apply)
{
    const CommandLock command(commandMutex);
    return setCalibValues(CalibCcVoltageOffset, channelIndexes, std::move(offsets), apply);
}

ErrorCodes_t TavuDevice::updateCalibCcVoltageOffset(
    std::vector<uint16_t> channelIndexes, bool apply)
{
    const CommandLock command(commandMutex);
    return updateCalibValues(CalibCcVoltageOffset, channelIndexes, apply);
}

ErrorCodes_t TavuDevice::setCalibVcVoltageGain(
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> gains, bool apply)
{
    const CommandLock command(commandMutex);
    return setCalibValues(CalibVcVoltageGain, channelIndexes, std::move(gains), apply);
}

ErrorCodes_t TavuDevice::updateCalibVcVoltageGain(std::vector<uint16_t> channelIndexes, bool apply)
{
    const CommandLock command(commandMutex);
    return updateCalibValues(CalibVcVoltageGain, channelIndexes, apply);
}

ErrorCodes_t TavuDevice::setCalibVcVoltageOffset(
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> offsets, bool apply)
{
    const CommandLock command(commandMutex);
    return setCalibValues(CalibVcVoltageOffset, channelIndexes, std::move(offsets), apply);
}

ErrorCodes_t TavuDevice::updateCalibVcVoltageOffset(
    std::vector<uint16_t> channelIndexes, bool apply)
{
    const CommandLock command(commandMutex);
    return updateCalibValues(CalibVcVoltageOffset, channelIndexes, apply);
}

ErrorCodes_t TavuDevice::setCalibCcCurrentGain(
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> gains, bool apply)
{
    const CommandLock command(commandMutex);
    return setCalibValues(CalibCcCurrentGain, channelIndexes, std::move(gains), apply);
}

ErrorCodes_t TavuDevice::updateCalibCcCurrentGain(std::vector<uint16_t> channelIndexes, bool apply)
{
    const CommandLock command(commandMutex);
    return updateCalibValues(CalibCcCurrentGain, channelIndexes, apply);
}

ErrorCodes_t TavuDevice::setCalibCcCurrentOffset(
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> offsets, bool apply)
{
    const CommandLock command(commandMutex);
    return setCalibValues(CalibCcCurrentOffset, channelIndexes, std::move(offsets), apply);
}

ErrorCodes_t TavuDevice::updateCalibCcCurrentOffset(
    std::vector<uint16_t> channelIndexes, bool apply)
{
    const CommandLock command(commandMutex);
    return updateCalibValues(CalibCcCurrentOffset, channelIndexes, apply);
}

ErrorCodes_t TavuDevice::setCalibShConductance(
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> conductances, bool apply)
{
    const CommandLock command(commandMutex);
    return setCalibValues(CalibShConductance, channelIndexes, std::move(conductances), apply);
}

ErrorCodes_t TavuDevice::updateCalibShConductance(std::vector<uint16_t> channelIndexes, bool apply)
{
    const CommandLock command(commandMutex);
    return updateCalibValues(CalibShConductance, channelIndexes, apply);
}
