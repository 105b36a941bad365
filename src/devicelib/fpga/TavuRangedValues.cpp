// The ranged values of the FPGA-board devices: holding and half values,
// gate and source voltages.
#include "devicelib/fpga/TavuRangedValues.h"

#include "devicelib/core/ChannelModel.h"

#include <algorithm>
#include <utility>

// Turns a request for one kind of value into encoded registers, a kept copy and, for channel
// values, a copy in the channel model. set has target describe the request from the device's
// current settings, and setTarget runs every check before its loop changes anything, so a refused
// request leaves no partial result. reencodeHolds is a separate path that starts from the kept
// values after a range change. The constructor copies only references, so the device, the coder
// record and the settings behind them must outlive this object.
TavuRangedValues::TavuRangedValues(
    TavuCommandLink& device, const TavuCoderRecord_t& coders, const Settings_t& settings)
    : device_(device)
    , coders_(coders)
    , settings_(settings)
{ }

void TavuRangedValues::storeAt(
    std::vector<Measurement_t>& stored, std::size_t idx, const Measurement_t& value)
{
    // Growing fills the gap with default measurements: storing at 5 in a vector of 2 makes it 6
    // long, with entries 2 to 4 default.
    if (idx >= stored.size()) {
        stored.resize(idx + 1);
    }
    stored[idx] = value;
}

const std::vector<DoubleCoder*>* TavuRangedValues::rangeCodersAt(
    const std::vector<std::vector<DoubleCoder*>>& coders, std::size_t rangeIdx)
{
    return rangeIdx < coders.size() ? &coders[rangeIdx] : nullptr;
}

TavuRangedValues::Target_t TavuRangedValues::rangeTarget(
    const std::vector<std::vector<DoubleCoder*>>& coders, uint32_t rangeIdx, ModalityRule_t rule,
    const OptionList<RangedMeasurement_t>& ranges, std::vector<Measurement_t>& stored,
    void (ChannelModel::*mirror)(Measurement_t))
{
    Target_t target;
    // Kept apart from the lookup below because setTarget answers differently: no coders for any
    // range is ErrorFeatureNotImplemented, while a selected range without coders is
    // ErrorValueOutOfRange.
    target.present = !coders.empty();
    target.coders = rangeCodersAt(coders, rangeIdx);
    target.rule = rule;
    target.range = TavuCommandLink::rangeAt(ranges.entries(), rangeIdx);
    target.stored = &stored;
    target.mirror = mirror;
    return target;
}

TavuRangedValues::Target_t TavuRangedValues::target(Value_t which) const
{
    // The const does not reach through the reference members, which is why this const method can
    // hand out writable pointers to the stored vectors.
    const Settings_t& s = settings_;
    const uint32_t vcVoltageIdx = s.vcVoltageRanges.selectedIdx();
    const uint32_t ccCurrentIdx = s.ccCurrentRanges.selectedIdx();
    const ModalityRule_t vcOnly = ModalityRule_t::VoltageClampOnly;
    const ModalityRule_t notVc = ModalityRule_t::NotVoltageClamp;
    Target_t target;
    switch (which) {
    case VoltageHold:
        target = rangeTarget(coders_.vHoldTunerCoders, vcVoltageIdx, vcOnly, s.vcVoltageRanges,
            s.voltageHolds, &ChannelModel::setVoltageHoldTuner);
        break;
    case CurrentHold:
        target = rangeTarget(coders_.cHoldTunerCoders, ccCurrentIdx, notVc, s.ccCurrentRanges,
            s.currentHolds, &ChannelModel::setCurrentHoldTuner);
        break;
    case VoltageHalf:
        target = rangeTarget(coders_.vHalfTunerCoders, vcVoltageIdx, vcOnly, s.vcVoltageRanges,
            s.voltageHalves, &ChannelModel::setVoltageHalf);
        break;
    case CurrentHalf:
        target = rangeTarget(coders_.cHalfTunerCoders, ccCurrentIdx, notVc, s.ccCurrentRanges,
            s.currentHalves, &ChannelModel::setCurrentHalf);
        break;
    case GateVoltage:
        // Board values do not depend on a selected range or modality, so rule stays Any and mirror
        // stays null.
        target.present = !coders_.gateVoltageCoders.empty();
        target.coders = &coders_.gateVoltageCoders;
        target.range = &s.gateRange;
        target.stored = &s.gateVoltages;
        target.clampToRange = true;
        break;
    case SourceVoltage:
        target.present = !coders_.sourceVoltageCoders.empty();
        target.coders = &coders_.sourceVoltageCoders;
        target.range = &s.sourceRange;
        target.stored = &s.sourceVoltages;
        break;
    }
    // The per-board values are counted by board, the others by channel.
    target.count = which == GateVoltage || which == SourceVoltage ? s.boardsNum : s.channelsNum;
    return target;
}

ErrorCodes_t TavuRangedValues::set(Value_t which, const std::vector<uint16_t>& indexes,
    std::vector<Measurement_t> values, bool apply)
{
    // The target is built anew on each call because the selected ranges may have changed since the
    // last one.
    return setTarget(target(which), indexes, std::move(values), apply);
}

ErrorCodes_t TavuRangedValues::setTarget(const Target_t& target,
    const std::vector<uint16_t>& indexes, std::vector<Measurement_t> values, bool apply)
{
    if (!target.present) {
        return ErrorFeatureNotImplemented;
    }
    // The order matters: the null tests must come before codersCover dereferences the coders, and
    // the loop below indexes them without a check of its own.
    if (TavuCommandLink::checkIndexes(indexes, target.count, values.size()) != Success
        || target.coders == nullptr || target.range == nullptr
        || !TavuCommandLink::codersCover(*target.coders, indexes)) {
        return ErrorValueOutOfRange;
    }
    const bool voltageClamp = settings_.modality == VoltageClamp;
    if ((target.rule == ModalityRule_t::VoltageClampOnly && !voltageClamp)
        || (target.rule == ModalityRule_t::NotVoltageClamp && voltageClamp)) {
        return ErrorWrongClampModality;
    }

    // Cuts off any values beyond the last index, so that an unused one can cause neither an error
    // nor a clipping warning.
    values.resize(indexes.size());
    // The clamp below would not stop a NaN: comparisons with it are false, so std::max and
    // std::min would pass it on.
    if (!TavuCommandLink::allFinite(values)) {
        return ErrorValueOutOfRange;
    }
    // The range report looks at the values as the caller gave them.
    const std::vector<Measurement_t> requested = values;
    const RangedMeasurement_t& range = *target.range;
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        const uint16_t idx = indexes[i];
        Measurement_t& value = values[i];
        // Must come before the clamp, since range.min and range.max are plain numbers in the
        // range's prefix.
        value.convertToPrefix(range.prefix);
        // For a range of -500 to 500 in milli, a request of 0.7 without prefix has become 700 and
        // is cut to 500 here; the untouched copy in requested still brings the warning.
        if (target.clampToRange) {
            value.value = std::min(std::max(value.value, range.min), range.max);
        }
        // Keeps the answer of encodeDouble instead of the request, so the stored value and the
        // channel model agree.
        value.value = device_.encodeDouble((*target.coders)[idx], value.value);
        storeAt(*target.stored, idx, value);
        // For gate and source values idx counts boards, so no channel model may be looked up with
        // it; their null mirror prevents that.
        ChannelModel* model = target.mirror != nullptr ? device_.channelModelAt(idx) : nullptr;
        if (model != nullptr) {
            (model->*target.mirror)(value);
        }
    }
    // apply matters only from here on: the values are already encoded, stored and mirrored whether
    // or not they are to be queued.
    const ErrorCodes_t sent = device_.queueIfApplied(apply);
    if (sent != Success) {
        return sent;
    }
    // Reached only when queueing succeeded, so a queueing error takes precedence over the clipping
    // warning.
    return allInRange(requested, range.getMin(), range.getMax()) ? Success : WarningValueClipped;
}

void TavuRangedValues::reencodeHolds(Value_t which, uint32_t rangeIdx)
{
    // Any value other than VoltageHold is handled as CurrentHold.
    const bool voltage = which == VoltageHold;
    const std::vector<DoubleCoder*>* coders
        = rangeCodersAt(voltage ? coders_.vHoldTunerCoders : coders_.cHoldTunerCoders, rangeIdx);
    if (coders == nullptr) {
        return;
    }
    // The selector checked the index against the ranges.
    const RangedMeasurement_t& range
        = (voltage ? settings_.vcVoltageRanges : settings_.ccCurrentRanges).entries()[rangeIdx];
    std::vector<Measurement_t>& stored = voltage ? settings_.voltageHolds : settings_.currentHolds;
    // The stored vector grows only as far as the highest index set, so it may be shorter than the
    // channel count: with 8 channels and 5 kept values, 5 are visited.
    const std::size_t n = std::min<std::size_t>(settings_.channelsNum, stored.size());
    for (std::size_t ch = 0; ch < n; ++ch) {
        const DoubleCoder* coder = TavuCommandLink::coderAt(*coders, ch);
        if (coder == nullptr) {
            continue;
        }
        // A value kept in the old range's prefix means something else in
        // the new one.
        stored[ch].convertToPrefix(range.prefix);
        // The coder takes a bare number, so the conversion has to come first: 0.05 kept without
        // prefix reaches a coder of a milli range as 50.
        device_.encodeDouble(coder, stored[ch].value);
    }
}
