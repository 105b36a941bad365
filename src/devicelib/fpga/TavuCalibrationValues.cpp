// Calibration values of the FPGA-board devices: the gains and offsets of
// every signal path (and the shunt conductance), kept per range and channel
// in the calibration store and encoded for the selected range of their signal.
#include "devicelib/fpga/TavuCalibrationValues.h"

#include <algorithm>
#include <cstddef>
#include <utility>

TavuCalibrationValues::TavuCalibrationValues(TavuCommandLink& device,
    const TavuCoderRecord_t& coders, std::mutex& ljMutex, const Bindings_t& bindings)
    : device_(device)
    , coders_(coders)
    , ljMutex_(ljMutex)
    , bindings_(bindings)
{ }

TavuCalibrationValues::Selection_t TavuCalibrationValues::selection() const
{
    return {bindings_.store.params(), bindings_.vcCurrentRanges.selectedIdx(),
        bindings_.vcVoltageRanges.selectedIdx(), bindings_.ccCurrentRanges.selectedIdx(),
        bindings_.ccVoltageRanges.selectedIdx(), bindings_.channelsNum};
}

ErrorCodes_t TavuCalibrationValues::copyParams(CalibrationParams_t& calibParams) const
{
    const std::lock_guard<std::mutex> lock(ljMutex_);
    bindings_.store.copyTablesInto(calibParams);
    return bindings_.store.loadingError();
}

ErrorCodes_t TavuCalibrationValues::takeEmptyTables(CalibrationParams_t& calibParams)
{
    const std::lock_guard<std::mutex> lock(ljMutex_);
    return bindings_.store.takeEmptyTables(calibParams);
}

ErrorCodes_t TavuCalibrationValues::fileNames(std::vector<std::string>& fileNames) const
{
    fileNames = bindings_.store.files().fileNames;
    return Success;
}

ErrorCodes_t TavuCalibrationValues::filesFlags(std::vector<std::vector<bool>>& filesFlags) const
{
    filesFlags = bindings_.store.files().okFlags;
    return Success;
}

ErrorCodes_t TavuCalibrationValues::folder(std::string& folder) const
{
    folder = bindings_.store.files().folderPath;
    return Success;
}

ErrorCodes_t TavuCalibrationValues::mappingFilePath(std::string& path) const
{
    path = bindings_.store.files().mappingFilePath;
    return Success;
}

// One calibrated quantity: its table and the row of the selected range, the
// range whose prefix its values take, and the coders of its channels for
// that row. A pointer is null where the model gives nothing.
struct TavuCalibrationValues::Access_t {
    bool present = false;
    CalibTable* table = nullptr;
    uint32_t row = 0;
    const RangedMeasurement_t* range = nullptr;
    const std::vector<DoubleCoder*>* coders = nullptr;

    // A gain: one range and one coder per channel, whatever the row.
    static Access_t gain(CalibTable& table, uint32_t row, const RangedMeasurement_t& range,
        const std::vector<DoubleCoder*>& coders)
    {
        Access_t access;
        access.present = !coders.empty();
        access.table = &table;
        access.row = row;
        access.range = &range;
        access.coders = &coders;
        return access;
    }

    // An offset or the shunt conductance: a range and coders per row.
    static Access_t perRange(CalibTable& table, uint32_t row,
        const std::vector<RangedMeasurement_t>& ranges,
        const std::vector<std::vector<DoubleCoder*>>& coders)
    {
        Access_t access;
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

TavuCalibrationValues::Access_t TavuCalibrationValues::access(
    TavuCalibQuantity_t quantity, const Selection_t& selection) const
{
    Access_t access;
    CalibrationParams_t& c = selection.tables;
    const Ranges_t& r = ranges_;
    switch (quantity) {
    case CalibVcCurrentGain:
        access = Access_t::gain(c.vcCurrentGains, selection.vcCurrentRangeIdx,
            r.calibVcCurrentGainRange, coders_.calibVcCurrentGainCoders);
        break;
    case CalibVcCurrentOffset:
        access = Access_t::perRange(c.vcCurrentOffsets, selection.vcCurrentRangeIdx,
            r.calibVcCurrentOffsetRanges, coders_.calibVcCurrentOffsetCoders);
        break;
    case CalibCcVoltageGain:
        access = Access_t::gain(c.ccVoltageGains, selection.ccVoltageRangeIdx,
            r.calibCcVoltageGainRange, coders_.calibCcVoltageGainCoders);
        break;
    case CalibCcVoltageOffset:
        access = Access_t::perRange(c.ccVoltageOffsets, selection.ccVoltageRangeIdx,
            r.calibCcVoltageOffsetRanges, coders_.calibCcVoltageOffsetCoders);
        break;
    case CalibVcVoltageGain:
        access = Access_t::gain(c.vcVoltageGains, selection.vcVoltageRangeIdx,
            r.calibVcVoltageGainRange, coders_.calibVcVoltageGainCoders);
        break;
    case CalibVcVoltageOffset:
        access = Access_t::perRange(c.vcVoltageOffsets, selection.vcVoltageRangeIdx,
            r.calibVcVoltageOffsetRanges, coders_.calibVcVoltageOffsetCoders);
        break;
    case CalibCcCurrentGain:
        access = Access_t::gain(c.ccCurrentGains, selection.ccCurrentRangeIdx,
            r.calibCcCurrentGainRange, coders_.calibCcCurrentGainCoders);
        break;
    case CalibCcCurrentOffset:
        access = Access_t::perRange(c.ccCurrentOffsets, selection.ccCurrentRangeIdx,
            r.calibCcCurrentOffsetRanges, coders_.calibCcCurrentOffsetCoders);
        break;
    case CalibShConductance:
        access = Access_t::perRange(c.shCalibration, selection.vcCurrentRangeIdx,
            r.calibShConductanceRanges, coders_.calibShConductanceCoders);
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

CalibrationLimits_t TavuCalibrationValues::limits(const SignalRanges_t& signals) const
{
    CalibrationLimits_t l;
    const Ranges_t& r = ranges_;
    l.vcCurrentGains = gainSpans(
        r.calibVcCurrentGainRange, coders_.calibVcCurrentGainCoders, signals.vcCurrentRangesNum);
    l.vcCurrentOffsets = rowSpans(r.calibVcCurrentOffsetRanges, coders_.calibVcCurrentOffsetCoders);
    l.vcVoltageGains = gainSpans(
        r.calibVcVoltageGainRange, coders_.calibVcVoltageGainCoders, signals.vcVoltageRangesNum);
    l.vcVoltageOffsets = rowSpans(r.calibVcVoltageOffsetRanges, coders_.calibVcVoltageOffsetCoders);
    l.ccVoltageGains = gainSpans(
        r.calibCcVoltageGainRange, coders_.calibCcVoltageGainCoders, signals.ccVoltageRangesNum);
    l.ccVoltageOffsets = rowSpans(r.calibCcVoltageOffsetRanges, coders_.calibCcVoltageOffsetCoders);
    l.ccCurrentGains = gainSpans(
        r.calibCcCurrentGainRange, coders_.calibCcCurrentGainCoders, signals.ccCurrentRangesNum);
    l.ccCurrentOffsets = rowSpans(r.calibCcCurrentOffsetRanges, coders_.calibCcCurrentOffsetCoders);
    l.shCalibration = rowSpans(r.calibShConductanceRanges, coders_.calibShConductanceCoders);
    // The access-resistance value is added to the liquid-junction voltage
    // and encoded with it: it can be no larger than the widest
    // liquid-junction range holds.
    const std::vector<RangedMeasurement_t>& ljRanges = *signals.liquidJunctionRanges;
    if (!coders_.liquidJunctionVoltageCoders.empty() && !ljRanges.empty()) {
        CalibrationSpan_t widest = baseUnitSpan(ljRanges.front());
        for (const RangedMeasurement_t& range : ljRanges) {
            const CalibrationSpan_t span = baseUnitSpan(range);
            widest.min = std::min(widest.min, span.min);
            widest.max = std::max(widest.max, span.max);
        }
        l.rsCalibration.assign(signals.vcCurrentRangesNum, widest);
    }
    return l;
}

// ---- set and update --------------------------------------------------------

ErrorCodes_t TavuCalibrationValues::set(TavuCalibQuantity_t quantity, const Selection_t& selection,
    const std::vector<uint16_t>& channelIndexes, std::vector<Measurement_t> values, bool apply)
{
    const Access_t access = this->access(quantity, selection);
    if (!access.present) {
        return ErrorFeatureNotImplemented;
    }
    if (TavuCommandLink::checkIndexes(channelIndexes, selection.channelsNum, values.size())
            != Success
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
    if (!TavuCommandLink::allFinite(values)) {
        return ErrorValueOutOfRange;
    }
    {
        // The procedure worker reads the offsets under ljMutex.
        const std::lock_guard<std::mutex> lock(ljMutex_);
        std::vector<Measurement_t>& row = (*access.table)[access.row];
        for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
            row[channelIndexes[i]] = std::move(values[i]);
        }
    }
    // The values are stored whatever the update answers.
    update(quantity, selection, channelIndexes, apply);
    return Success;
}

ErrorCodes_t TavuCalibrationValues::update(TavuCalibQuantity_t quantity,
    const Selection_t& selection, const std::vector<uint16_t>& channelIndexes, bool apply)
{
    const Access_t access = this->access(quantity, selection);
    if (!access.present) {
        return ErrorFeatureNotImplemented;
    }
    if (TavuCommandLink::checkIndexes(channelIndexes, selection.channelsNum, channelIndexes.size())
            != Success
        || !access.covers(channelIndexes)) {
        return ErrorValueOutOfRange;
    }
    {
        const std::lock_guard<std::mutex> lock(ljMutex_);
        std::vector<Measurement_t>& row = (*access.table)[access.row];
        for (uint16_t ch : channelIndexes) {
            // Values loaded in base units take the range's prefix the first
            // time their row is encoded, and keep it. The coder's clamped
            // value is not stored: the table keeps the value as set.
            Measurement_t& value = row[ch];
            value.convertToPrefix(access.range->prefix);
            device_.encodeDouble((*access.coders)[ch], value.value);
        }
    }
    return device_.queueIfApplied(apply);
}

ErrorCodes_t TavuCalibrationValues::resetShConductance(
    const Selection_t& selection, const std::vector<uint16_t>& channelIndexes)
{
    if (coders_.calibShConductanceCoders.empty()) {
        return ErrorFeatureNotImplemented;
    }
    if (channelIndexes.empty()
        || selection.vcCurrentRangeIdx >= coders_.calibShConductanceCoders.size()) {
        return ErrorValueOutOfRange;
    }
    const std::vector<DoubleCoder*>& rangeCoders
        = coders_.calibShConductanceCoders[selection.vcCurrentRangeIdx];
    for (uint16_t ch : channelIndexes) {
        if (ch >= selection.channelsNum || ch >= rangeCoders.size() || rangeCoders[ch] == nullptr) {
            return ErrorValueOutOfRange;
        }
    }
    for (uint16_t ch : channelIndexes) {
        device_.encodeDouble(rangeCoders[ch], 0.0);
    }
    return Success;
}

ErrorCodes_t TavuCalibrationValues::resetShConductance(
    const std::vector<uint16_t>& channelIndexes, bool apply)
{
    const ErrorCodes_t refused = resetShConductance(selection(), channelIndexes);
    return refused != Success ? refused : device_.queueIfAppliedThenStatus(apply);
}

void TavuCalibrationValues::load(CalibrationStore& store, const std::string& serial,
    uint16_t channelsNum, uint16_t boardsNum, const SignalRanges_t& signals) const
{
    CalibrationManager manager(serial, channelsNum, boardsNum,
        static_cast<uint16_t>(signals.vcCurrentRangesNum),
        static_cast<uint16_t>(signals.vcVoltageRangesNum),
        static_cast<uint16_t>(signals.ccVoltageRangesNum),
        static_cast<uint16_t>(signals.ccCurrentRangesNum));
    manager.setValueLimits(limits(signals));
    uint32_t error = Success;
    CalibrationParams_t params = manager.loadCalibrations(error);
    CalibrationFiles_t files;
    files.fileNames = manager.getCalibrationFileNames();
    files.okFlags = manager.getCalibrationFilesFlags();
    files.folderPath = manager.getCalibrationFolder();
    files.mappingFilePath = manager.getMappingFilePath();
    store.setLoaded(std::move(params), static_cast<ErrorCodes_t>(error), std::move(files));
}

void TavuCalibrationValues::load() const
{
    load(bindings_.store, bindings_.serial, bindings_.channelsNum, bindings_.boardsNum,
        {bindings_.vcCurrentRanges.count(), bindings_.vcVoltageRanges.count(),
            bindings_.ccCurrentRanges.count(), bindings_.ccVoltageRanges.count(),
            &bindings_.liquidJunctionRanges.entries()});
}
