/*
 * Turns the device's getters, which fill an output argument and return a result code, into plain
 * return values for the option docks. Two local helpers take a pointer to a getter, so the range
 * and index methods differ only in the getter they pass on. Nothing is kept between calls except
 * the device pointer. How a failed read shows depends on the method: an empty optional,
 * ClampingModalitiesNum, or the start value of the local that the getter was to fill.
 */
#include "controllers/DeviceOptionReader.h"

#include "devicelib/core/MessageDispatcher.h"

namespace {

using IndexGetter = ErrorCodes_t (MessageDispatcher::*)(uint32_t&);

// The optional keeps a failed read apart from index 0, which is an ordinary answer. On Success
// with idx 0 the caller gets 0; on any other code it gets nullopt, whatever the getter wrote into
// idx.
std::optional<uint32_t> readIndex(MessageDispatcher* device, IndexGetter getter)
{
    uint32_t idx = 0;
    if ((device->*getter)(idx) != Success) {
        return std::nullopt;
    }
    return idx;
}

using RangesGetter
    = ErrorCodes_t (MessageDispatcher::*)(std::vector<RangedMeasurement_t>&, uint16_t&);

std::vector<RangedMeasurement_t> readRanges(MessageDispatcher* device, RangesGetter getter)
{
    std::vector<RangedMeasurement_t> ranges;
    // The getters insist on an output for the default index. It is dropped here, because callers
    // ask for the present selection through the matching Idx method.
    uint16_t defaultIdx = 0;
    (device->*getter)(ranges, defaultIdx);
    return ranges;
}

} // namespace

DeviceOptionReader::DeviceOptionReader(MessageDispatcher* device)
    : device_(device)
{ }

std::vector<ClampingModality_t> DeviceOptionReader::clampingModalities() const
{
    std::vector<ClampingModality_t> modalities;
    device_->getClampingModalities(modalities);
    return modalities;
}

std::vector<RangedMeasurement_t> DeviceOptionReader::vcCurrentRanges() const
{
    return readRanges(device_, &MessageDispatcher::getVCCurrentRanges);
}

std::vector<RangedMeasurement_t> DeviceOptionReader::vcVoltageRanges() const
{
    return readRanges(device_, &MessageDispatcher::getVCVoltageRanges);
}

std::vector<RangedMeasurement_t> DeviceOptionReader::ccCurrentRanges() const
{
    return readRanges(device_, &MessageDispatcher::getCCCurrentRanges);
}

std::vector<RangedMeasurement_t> DeviceOptionReader::ccVoltageRanges() const
{
    return readRanges(device_, &MessageDispatcher::getCCVoltageRanges);
}

std::vector<Measurement_t> DeviceOptionReader::vcVoltageFilters() const
{
    std::vector<Measurement_t> filters;
    device_->getVoltageStimulusFilters(filters);
    return filters;
}

std::vector<Measurement_t> DeviceOptionReader::ccCurrentFilters() const
{
    std::vector<Measurement_t> filters;
    device_->getCurrentStimulusFilters(filters);
    return filters;
}

std::vector<Measurement_t> DeviceOptionReader::samplingRates() const
{
    std::vector<Measurement_t> rates;
    device_->getSamplingRates(rates);
    return rates;
}

uint32_t DeviceOptionReader::maxDownsamplingRatio() const
{
    uint32_t ratio = 0;
    // A failure answers 0 explicitly, so a number that a failing getter may have written does not
    // get out.
    if (device_->getMaxDownsamplingRatio(ratio) != Success) {
        return 0;
    }
    return ratio;
}

std::vector<CustomOptionList> DeviceOptionReader::customOptions() const
{
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> texts;
    // Needed for the call only; CustomOptionList gets the name and the texts.
    std::vector<uint16_t> defaults;
    std::vector<CustomOptionList> options;
    // Leaving before the loop keeps lists that were filled only in part from being offered as
    // options.
    if (device_->getCustomOptions(names, texts, defaults) != Success) {
        return options;
    }
    // Every option keeps its position, which is its index for the device;
    // one without texts gets no group.
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The bounds check covers a text list shorter than the names: three names with two text
        // lists still give three options, the third with no texts, so index 2 keeps its meaning.
        options.push_back({names[i], i < texts.size() ? texts[i] : std::vector<std::string>()});
    }
    return options;
}

std::vector<CustomDoubleValue> DeviceOptionReader::customDoubles() const
{
    std::vector<std::string> names;
    std::vector<RangedMeasurement_t> ranges;
    std::vector<double> defaults;
    std::vector<CustomDoubleValue> values;
    if (device_->getCustomDoubles(names, ranges, defaults) != Success) {
        return values;
    }
    // Only entries the device describes completely; the ones it does keep
    // their positions.
    for (std::size_t i = 0; i < names.size() && i < ranges.size() && i < defaults.size(); ++i) {
        values.push_back({names[i], ranges[i], defaults[i]});
    }
    return values;
}

ClampingModality_t DeviceOptionReader::clampingModality() const
{
    // ClampingModalitiesNum stands for "not known", so callers must check for it before they treat
    // the answer as a modality.
    ClampingModality_t modality = ClampingModalitiesNum;
    if (device_->getClampingModality(modality) != Success) {
        return ClampingModalitiesNum;
    }
    return modality;
}

std::optional<uint32_t> DeviceOptionReader::clampingModalityIdx() const
{
    return readIndex(device_, &MessageDispatcher::getClampingModalityIdx);
}

std::optional<uint32_t> DeviceOptionReader::vcCurrentRangeIdx() const
{
    return readIndex(device_, &MessageDispatcher::getVCCurrentRangeIdx);
}

std::optional<uint32_t> DeviceOptionReader::vcVoltageRangeIdx() const
{
    return readIndex(device_, &MessageDispatcher::getVCVoltageRangeIdx);
}

std::optional<uint32_t> DeviceOptionReader::ccCurrentRangeIdx() const
{
    return readIndex(device_, &MessageDispatcher::getCCCurrentRangeIdx);
}

std::optional<uint32_t> DeviceOptionReader::ccVoltageRangeIdx() const
{
    return readIndex(device_, &MessageDispatcher::getCCVoltageRangeIdx);
}

std::optional<uint32_t> DeviceOptionReader::vcVoltageFilterIdx() const
{
    return readIndex(device_, &MessageDispatcher::getVoltageStimulusFilterIdx);
}

std::optional<uint32_t> DeviceOptionReader::ccCurrentFilterIdx() const
{
    return readIndex(device_, &MessageDispatcher::getCurrentStimulusFilterIdx);
}

std::optional<uint32_t> DeviceOptionReader::samplingRateIdx() const
{
    return readIndex(device_, &MessageDispatcher::getSamplingRateIdx);
}

Measurement_t DeviceOptionReader::samplingRate() const
{
    Measurement_t rate;
    device_->getSamplingRate(rate);
    return rate;
}

uint32_t DeviceOptionReader::downsamplingRatio() const
{
    // Starts at 1, the ratio that leaves the sampling rate unchanged, so a getter that writes
    // nothing does not hand a divisor of 0 to the caller.
    uint32_t ratio = 1;
    device_->getDownsamplingRatio(ratio);
    return ratio;
}
