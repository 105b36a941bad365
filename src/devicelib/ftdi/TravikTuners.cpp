/*
 * Turns per-channel holding values, liquid-junction voltages and calibration offsets into register
 * writes. The public operations pick the selected range and the stored vectors from records_; the
 * private overloads check the input, store it under ljMutex_, code it and send (register, word)
 * pairs. Holding voltage and liquid junction share one register pair, so both paths build their
 * code in holdingVoltageCode. Storing comes before sending: a refused send leaves the new values
 * stored, while the corrections and the channel models change after an accepted one. ljMutex_ is
 * released before each send.
 */
#include "devicelib/ftdi/TravikTuners.h"

#include "devicelib/core/ChannelModel.h"
#include "devicelib/ftdi/wire/TravikCodes.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace {

// Full scale of an offset register: the range's maximum codes as 32767.
constexpr double OffsetFullScale = 32767.0;

// value re-expressed in prefix (its unit text is kept).
Measurement_t inPrefix(Measurement_t value, int32_t prefix)
{
    // Works on the by-value parameter, so the caller's measurement keeps its own prefix.
    value.convertToPrefix(prefix);
    return value;
}

// A list of channels with its values: not empty, as many values as
// channels, every index below channelsNum.
template <typename Values>
bool channelListValid(
    const std::vector<uint16_t>& channelIndexes, const Values& values, uint16_t channelsNum)
{
    // The empty test also protects the next statement: max_element of an empty list returns end(),
    // which must not be dereferenced.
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
        // Assignment through operator[] overwrites an earlier entry: channels {2, 0, 2} with
        // values {10, 5, 7} give {0: 5, 2: 7}.
        paired[channelIndexes[i]] = values[i];
    }
    return paired;
}

// Appends four words, the low half at reg and the high half at reg + 1. Code 70000 is 1 * 65536 +
// 4464, so reg gets 4464 and reg + 1 gets 1.
void appendRegisterCode(std::vector<uint16_t>& payload, uint16_t reg, int32_t code)
{
    payload.push_back(reg);
    payload.push_back(travikLowWord(code));
    payload.push_back(static_cast<uint16_t>(reg + 1u));
    payload.push_back(travikHighWord(code));
}

} // namespace

// The pointer returned leads into ranges, so it is good only while that list lives and is not
// changed.
const RangedMeasurement_t* TravikTuners::usableRange(
    const std::vector<RangedMeasurement_t>& ranges, uint32_t idx)
{
    if (idx >= ranges.size()) {
        return nullptr;
    }
    const RangedMeasurement_t& range = ranges[idx];
    // The step is a divisor when a value is coded, so zero, negative, infinite and NaN steps make
    // the range unusable.
    return std::isfinite(range.step) && range.step > 0.0 ? &range : nullptr;
}

void TravikTuners::resetCorrections(uint16_t channelsNum)
{
    // Takes no lock itself: the caller holds ljMutex_. Earlier corrections are dropped, not
    // carried over, whatever the old size was.
    voltageCorrections_.assign(channelsNum, 0.0);
    currentCorrections_.assign(channelsNum, 0.0);
}

ErrorCodes_t TravikTuners::holdingVoltageRanges(std::vector<RangedMeasurement_t>& ranges) const
{
    if (!records_.voltageHoldImplemented) {
        return ErrorFeatureNotImplemented;
    }
    ranges = records_.vcVoltageRanges.entries();
    return Success;
}

ErrorCodes_t TravikTuners::holdingCurrentRanges(std::vector<RangedMeasurement_t>& ranges) const
{
    if (!records_.currentHoldImplemented) {
        return ErrorFeatureNotImplemented;
    }
    ranges = records_.ccCurrentRanges.entries();
    return Success;
}

// Shared by setHolding and updateLiquidJunction, so that either one rewrites the register pair
// with both parts. With a holding value of 50, a liquid junction of 5 and a step of 0.5 the code
// is 110; while the channel's procedure runs it is 10. A vector too short for channel c counts as
// 0.
int32_t TravikTuners::holdingVoltageCode(uint16_t c, const RangedMeasurement_t& range,
    const std::vector<Measurement_t>& holding,
    const std::vector<Measurement_t>& liquidJunction) const
{
    // Both values in the range's prefix: a value stored under another range
    // would otherwise be added at the wrong scale.
    const double lj
        = c < liquidJunction.size() ? inPrefix(liquidJunction[c], range.prefix).value : 0.0;
    const ChannelModel* model = link_.channelModel(c);
    if (model != nullptr && model->isCompensatingLiquidJunction()) {
        // The procedure looks for the voltage that cancels the current by
        // itself: the holding voltage is left out meanwhile.
        return travikCode(lj, range.step);
    }
    const double hold = c < holding.size() ? inPrefix(holding[c], range.prefix).value : 0.0;
    return travikCode(hold + lj, range.step);
}

// ---- holding values --------------------------------------------------------------

ErrorCodes_t TravikTuners::setHolding(const std::vector<uint16_t>& channelIndexes,
    const std::vector<Measurement_t>& values, const RangedMeasurement_t* range,
    std::vector<Measurement_t>& holding, uint16_t holdRegister, std::vector<double>& corrections,
    const std::vector<Measurement_t>* liquidJunction)
{
    const uint16_t channelsNum = link_.tunerChannelsNum();
    // The checks run before anything is stored, so a refused call leaves the holding values, the
    // corrections and the amplifier as they were.
    if (!channelListValid(channelIndexes, values, channelsNum)) {
        return ErrorValueOutOfRange;
    }
    if (range == nullptr) {
        return ErrorFeatureNotImplemented;
    }
    if (!valuesFit(values, *range)) {
        return ErrorValueOutOfRange;
    }
    // With repeated channels merged here, the loops below store, send and correct each channel
    // once.
    const std::map<uint16_t, Measurement_t> paired = lastValuePerChannel(channelIndexes, values);
    std::vector<uint16_t> payload;
    {
        // Covers the stored values only; the scope ends before the send, so a reader waiting for
        // ljMutex_ does not wait for the command too.
        const std::lock_guard<std::mutex> lock(ljMutex_);
        // Grows the vector but never shrinks it. New entries are zero in the range's prefix and
        // unit, so channels not in the list have a defined value.
        if (holding.size() < channelsNum) {
            holding.resize(channelsNum, Measurement_t(0.0, range->prefix, range->unit));
        }
        for (const auto& [c, value] : paired) {
            holding[c] = inPrefix(value, range->prefix);
        }
    }
    const uint16_t stride = link_.tunerRegisterStride();
    for (const auto& entry : paired) {
        const uint16_t c = entry.first;
        // A null liquidJunction marks the current path, where the holding value is coded alone.
        const int32_t code = liquidJunction != nullptr
            ? holdingVoltageCode(c, *range, holding, *liquidJunction)
            : travikCode(holding[c].value, range->step);
        // Channel 2 with a stride of 10 and a channel 0 register of 100 writes registers 120 and
        // 121.
        appendRegisterCode(payload, static_cast<uint16_t>(c * stride + holdRegister), code);
    }
    // All the channels go out in one command with four words per channel, so three channels make a
    // payload of 12 words.
    const ErrorCodes_t result
        = link_.sendCommandHeld(TravikOpRegisters, payload, static_cast<uint16_t>(payload.size()));
    if (result != Success) {
        // The values stay stored; the samples keep the corrections of the
        // values the amplifier holds.
        return result;
    }
    const std::lock_guard<std::mutex> lock(ljMutex_);
    if (corrections.size() < channelsNum) {
        corrections.resize(channelsNum, 0.0);
    }
    // The correction is the holding value without the liquid junction, in the prefix of the range
    // it was coded in. Channels outside the list keep their corrections.
    for (const auto& entry : paired) {
        corrections[entry.first] = holding[entry.first].value;
    }
    return Success;
}

ErrorCodes_t TravikTuners::setHoldingVoltages(const std::vector<uint16_t>& channelIndexes,
    const std::vector<Measurement_t>& values, const RangedMeasurement_t* range,
    std::vector<Measurement_t>& holding, const std::vector<Measurement_t>& liquidJunction)
{
    // Passing the liquid-junction vector makes setHolding code the sum, so a new holding voltage
    // does not wipe the junction voltage from the shared registers.
    return setHolding(channelIndexes, values, range, holding, registers_.voltageHoldRegister,
        voltageCorrections_, &liquidJunction);
}

ErrorCodes_t TravikTuners::setHoldingCurrents(const std::vector<uint16_t>& channelIndexes,
    const std::vector<Measurement_t>& values, const RangedMeasurement_t* range,
    std::vector<Measurement_t>& holding)
{
    // The null argument selects coding without a liquid junction: the current registers hold the
    // holding current alone.
    return setHolding(channelIndexes, values, range, holding, registers_.currentHoldRegister,
        currentCorrections_, nullptr);
}

ErrorCodes_t TravikTuners::setHoldingVoltages(
    const std::vector<uint16_t>& channelIndexes, const std::vector<Measurement_t>& values)
{
    return setHoldingVoltages(channelIndexes, values, selectedRange(records_.vcVoltageRanges),
        records_.holdingVoltages, records_.liquidJunctionVoltages);
}

ErrorCodes_t TravikTuners::setHoldingCurrents(
    const std::vector<uint16_t>& channelIndexes, const std::vector<Measurement_t>& values)
{
    return setHoldingCurrents(
        channelIndexes, values, selectedRange(records_.ccCurrentRanges), records_.holdingCurrents);
}

// ---- liquid junction ---------------------------------------------------------------

ErrorCodes_t TravikTuners::updateLiquidJunction(uint16_t c)
{
    return updateLiquidJunction(c, selectedRange(records_.vcVoltageRanges),
        records_.holdingVoltages, records_.liquidJunctionVoltages);
}

ErrorCodes_t TravikTuners::setLiquidJunctions(
    const std::vector<uint16_t>& channelIndexes, const std::vector<Measurement_t>& values)
{
    return setLiquidJunctions(channelIndexes, values, records_.voltageHoldImplemented,
        selectedRange(records_.vcVoltageRanges), records_.holdingVoltages,
        records_.liquidJunctionVoltages);
}

// Writes the whole register pair from the stored values, so it also serves to put the holding
// voltage back once the channel's procedure has ended. The holding vector is read, not changed,
// and the corrections stay as they are.
ErrorCodes_t TravikTuners::updateLiquidJunction(uint16_t c, const RangedMeasurement_t* range,
    const std::vector<Measurement_t>& holding, std::vector<Measurement_t>& liquidJunction)
{
    const uint16_t channelsNum = link_.tunerChannelsNum();
    if (c >= channelsNum) {
        return ErrorValueOutOfRange;
    }
    if (range == nullptr) {
        return ErrorFeatureNotImplemented;
    }
    {
        const std::lock_guard<std::mutex> lock(ljMutex_);
        if (liquidJunction.size() < channelsNum) {
            liquidJunction.resize(channelsNum, Measurement_t(0.0, range->prefix, range->unit));
        }
        // Converts the stored entry in place. This matters after a range change, and for a value
        // that setLiquidJunctions stored in the caller's prefix.
        liquidJunction[c].convertToPrefix(range->prefix);
    }
    std::vector<uint16_t> payload;
    appendRegisterCode(payload,
        static_cast<uint16_t>(c * link_.tunerRegisterStride() + registers_.voltageHoldRegister),
        holdingVoltageCode(c, *range, holding, liquidJunction));
    return link_.sendCommandHeld(TravikOpRegisters, payload, static_cast<uint16_t>(payload.size()));
}

// Sends one command per entry, unlike setHolding, so a list can be partly applied. With four
// channels, the list {0, 9, 1} sets channel 0, stops at 9 with ErrorValueOutOfRange and leaves
// channel 1 alone. A repeated channel is sent each time it occurs.
ErrorCodes_t TravikTuners::setLiquidJunctions(const std::vector<uint16_t>& channelIndexes,
    const std::vector<Measurement_t>& values, bool implemented, const RangedMeasurement_t* range,
    const std::vector<Measurement_t>& holding, std::vector<Measurement_t>& liquidJunction)
{
    if (values.size() != channelIndexes.size()) {
        return ErrorValueOutOfRange;
    }
    const uint16_t channelsNum = link_.tunerChannelsNum();
    ErrorCodes_t firstFailure = Success;
    // An empty list skips the loop and answers Success, even when the tuner is not implemented.
    for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
        const uint16_t c = channelIndexes[i];
        ErrorCodes_t refusal = Success;
        if (!implemented || range == nullptr) {
            refusal = ErrorFeatureNotImplemented;
        } else if (c >= channelsNum || !valuesFit({values[i]}, *range)) {
            // The index test comes first and the value is wrapped in a one-element list to reuse
            // valuesFit. This refusal happens before channel c is used as an index below.
            refusal = ErrorValueOutOfRange;
        }
        if (refusal != Success) {
            // The rest of the list is not applied.
            return firstFailure != Success ? firstFailure : refusal;
        }
        {
            // The scope must close before updateLiquidJunction, which locks the same non-recursive
            // mutex.
            const std::lock_guard<std::mutex> lock(ljMutex_);
            if (liquidJunction.size() < channelsNum) {
                liquidJunction.resize(channelsNum, Measurement_t(0.0, range->prefix, range->unit));
            }
            liquidJunction[c] = values[i];
        }
        const ErrorCodes_t result = updateLiquidJunction(c, range, holding, liquidJunction);
        if (result != Success) {
            // The next channels still get their values; the first refusal
            // is answered.
            if (firstFailure == Success) {
                firstFailure = result;
            }
            continue;
        }
        // Reached after an accepted send only, so the model never gets a refused value. By now
        // updateLiquidJunction has converted the entry to the range's prefix.
        if (ChannelModel* model = link_.channelModel(c)) {
            model->setLiquidJunctionVoltage(liquidJunction[c]);
        }
    }
    return firstFailure;
}

// ---- calibration offsets ------------------------------------------------------------

TravikTuners::CalibOffset_t TravikTuners::calibOffset(Offset_t offset)
{
    // Collects what differs between the two offsets, so that one set and one update routine serve
    // both. The ranges and the table are references into the device's records, so writes through
    // table reach the calibration store; the index and the channel count are copies taken at this
    // call.
    CalibrationParams_t& params = records_.calibration.params();
    if (offset == VcCurrentOffset) {
        return CalibOffset_t{records_.vcCurrentOffsetImplemented, link_.tunerChannelsNum(),
            records_.vcCurrentRanges.selectedIdx(), records_.vcCurrentRanges.entries(),
            params.vcCurrentOffsets, registers_.vcCurrentOffsetRegister};
    }
    return CalibOffset_t{records_.ccVoltageOffsetImplemented, records_.voltageChannelsNum,
        records_.ccVoltageRanges.selectedIdx(), records_.ccVoltageRanges.entries(),
        params.ccVoltageOffsets, registers_.ccVoltageOffsetRegister};
}

ErrorCodes_t TravikTuners::setCalibOffsets(const CalibOffset_t& kind,
    const std::vector<uint16_t>& channelIndexes, const std::vector<Measurement_t>& values)
{
    if (!kind.implemented) {
        return ErrorFeatureNotImplemented;
    }
    if (!channelListValid(channelIndexes, values, kind.channelsNum)) {
        return ErrorValueOutOfRange;
    }
    const RangedMeasurement_t* range = usableRange(kind.ranges, kind.rangeIdx);
    // The maximum divides the value when updateCalibOffsets codes it, so it must be above zero in
    // addition to the step check.
    if (range == nullptr || range->max <= 0.0) {
        return ErrorFeatureNotImplemented;
    }
    if (!valuesFit(values, *range)) {
        return ErrorValueOutOfRange;
    }
    {
        // The procedure worker reads the table under ljMutex.
        const std::lock_guard<std::mutex> lock(ljMutex_);
        // The table is indexed by range first: with range 2 selected and an empty table, it grows
        // to three lists, and the two lower ones stay empty.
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
    // ljMutex_ is free again here. It has to be, because updateCalibOffsets locks it and a
    // std::mutex must not be locked twice by one thread.
    return updateCalibOffsets(kind, channelIndexes);
}

// Can be called without a preceding set, so it repeats the checks and grows the table itself; an
// entry never set is sent as zero.
ErrorCodes_t TravikTuners::updateCalibOffsets(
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
    const uint16_t stride = link_.tunerRegisterStride();
    std::vector<uint16_t> payload;
    {
        const std::lock_guard<std::mutex> lock(ljMutex_);
        if (kind.table.size() <= kind.rangeIdx) {
            kind.table.resize(kind.rangeIdx + 1u);
        }
        std::vector<Measurement_t>& entries = kind.table[kind.rangeIdx];
        if (entries.size() < kind.channelsNum) {
            entries.resize(kind.channelsNum, Measurement_t(0.0, range->prefix, range->unit));
        }
        // The set removes repeated channels and gives ascending order, so each register occurs
        // once in the payload.
        const std::set<uint16_t> channels(channelIndexes.begin(), channelIndexes.end());
        for (const uint16_t c : channels) {
            // The code divides by range->max, so the entry must be in the range's prefix first.
            entries[c].convertToPrefix(range->prefix);
            // With a maximum of 200, a value of 50 gives 50 * 32767 / 200 = 8191.75, sent as 8192;
            // 200 gives 32767 and -200 gives -32767.
            const int32_t code = travikCode(entries[c].value * OffsetFullScale, range->max);
            payload.push_back(static_cast<uint16_t>(c * stride + kind.offsetRegister));
            // The low word is enough: a value no larger in size than the maximum has a code that
            // fits in 16 signed bits. Each channel therefore takes two payload words, not the four
            // of a holding value.
            payload.push_back(travikLowWord(code));
        }
    }
    return link_.sendCommandHeld(TravikOpRegisters, payload, static_cast<uint16_t>(payload.size()));
}
