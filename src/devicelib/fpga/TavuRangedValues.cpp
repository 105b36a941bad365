// The ranged values of the FPGA-board devices: holding and half values,
// gate and source voltages.
#include "devicelib/fpga/TavuRangedValues.h"

#include "devicelib/core/ChannelModel.h"

#include <algorithm>
#include <utility>

TavuRangedValues::TavuRangedValues(TavuCommandLink& device)
    : device_(device)
{ }

void TavuRangedValues::storeAt(
    std::vector<Measurement_t>& stored, std::size_t idx, const Measurement_t& value)
{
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

ErrorCodes_t TavuRangedValues::set(const Target_t& target, ClampingModality_t modality,
    const std::vector<uint16_t>& indexes, std::vector<Measurement_t> values, bool apply)
{
    if (!target.present) {
        return ErrorFeatureNotImplemented;
    }
    if (TavuCommandLink::checkIndexes(indexes, target.count, values.size()) != Success
        || target.coders == nullptr || target.range == nullptr
        || !TavuCommandLink::codersCover(*target.coders, indexes)) {
        return ErrorValueOutOfRange;
    }
    const bool voltageClamp = modality == VoltageClamp;
    if ((target.rule == ModalityRule_t::VoltageClampOnly && !voltageClamp)
        || (target.rule == ModalityRule_t::NotVoltageClamp && voltageClamp)) {
        return ErrorWrongClampModality;
    }

    values.resize(indexes.size());
    if (!TavuCommandLink::allFinite(values)) {
        return ErrorValueOutOfRange;
    }
    // The range report looks at the values as the caller gave them.
    const std::vector<Measurement_t> requested = values;
    const RangedMeasurement_t& range = *target.range;
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        const uint16_t idx = indexes[i];
        Measurement_t& value = values[i];
        value.convertToPrefix(range.prefix);
        if (target.clampToRange) {
            value.value = std::min(std::max(value.value, range.min), range.max);
        }
        value.value = device_.encodeDouble((*target.coders)[idx], value.value);
        storeAt(*target.stored, idx, value);
        ChannelModel* model = target.mirror != nullptr ? device_.channelModelAt(idx) : nullptr;
        if (model != nullptr) {
            (model->*target.mirror)(value);
        }
    }
    const ErrorCodes_t sent = device_.queueIfApplied(apply);
    if (sent != Success) {
        return sent;
    }
    return allInRange(requested, range.getMin(), range.getMax()) ? Success : WarningValueClipped;
}

void TavuRangedValues::reencode(const std::vector<std::vector<DoubleCoder*>>& rangeCoders,
    uint32_t rangeIdx, const RangedMeasurement_t& range, std::size_t channelsNum,
    std::vector<Measurement_t>& stored)
{
    const std::vector<DoubleCoder*>* coders = rangeCodersAt(rangeCoders, rangeIdx);
    if (coders == nullptr) {
        return;
    }
    const std::size_t n = std::min<std::size_t>(channelsNum, stored.size());
    for (std::size_t ch = 0; ch < n; ++ch) {
        const DoubleCoder* coder = TavuCommandLink::coderAt(*coders, ch);
        if (coder == nullptr) {
            continue;
        }
        // A value kept in the old range's prefix means something else in
        // the new one.
        stored[ch].convertToPrefix(range.prefix);
        device_.encodeDouble(coder, stored[ch].value);
    }
}
