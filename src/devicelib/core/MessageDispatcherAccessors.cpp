// The non-virtual accessors of MessageDispatcher: copies of what the device
// offers and of its board and channel models.
#include "devicelib/core/MessageDispatcher.h"

#include <algorithm>
#include <utility>

namespace {

// Copies list into out; an empty list means the device lacks the feature.
template <typename T> ErrorCodes_t copyList(const std::vector<T>& list, std::vector<T>& out)
{
    if (list.empty()) {
        return ErrorFeatureNotImplemented;
    }
    out = list;
    return Success;
}

// Entry idx of list; an empty list means the device lacks the feature, an
// index beyond it is a bad request.
template <typename T> ErrorCodes_t copyEntry(const std::vector<T>& list, std::size_t idx, T& out)
{
    if (list.empty()) {
        return ErrorFeatureNotImplemented;
    }
    if (idx >= list.size()) {
        return ErrorValueOutOfRange;
    }
    out = list[idx];
    return Success;
}

template <typename T>
ErrorCodes_t copyIndex(const std::vector<T>& list, uint32_t idx, uint32_t& out)
{
    if (list.empty()) {
        return ErrorFeatureNotImplemented;
    }
    out = idx;
    return Success;
}

// The per-channel procedure queries: one entry of list per requested
// channel, in the order of the request.
template <typename T>
ErrorCodes_t copyPerChannel(const std::vector<T>& list, uint16_t channelsNum,
    const std::vector<uint16_t>& channels, std::vector<T>& out)
{
    if (list.empty()) {
        return ErrorFeatureNotImplemented;
    }
    if (channels.empty()) {
        return ErrorValueOutOfRange;
    }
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

// Channels and boards.

ErrorCodes_t MessageDispatcher::getChannelsNumber(
    uint32_t& voltageChannels, uint32_t& currentChannels)
{
    voltageChannels = voltageChannelsNum;
    currentChannels = currentChannelsNum;
    return Success;
}

ErrorCodes_t MessageDispatcher::getBoardsNumber(uint32_t& boards)
{
    boards = totalBoardsNum;
    return Success;
}

ErrorCodes_t MessageDispatcher::getBoardModels(std::vector<BoardModel*>& boards)
{
    boards = channelGrid.boardModels();
    return Success;
}

ErrorCodes_t MessageDispatcher::getChannelModels(std::vector<ChannelModel*>& channels)
{
    channels = channelGrid.channelModels();
    return Success;
}

ErrorCodes_t MessageDispatcher::getBoardChannels(
    uint16_t boardIdx, std::vector<ChannelModel*>& channels)
{
    return channelGrid.getBoardChannels(boardIdx, totalBoardsNum, channels);
}

ErrorCodes_t MessageDispatcher::getRowChannels(
    uint16_t rowIdx, std::vector<ChannelModel*>& channels)
{
    return channelGrid.getRowChannels(rowIdx, channelsPerBoard, channels);
}

ErrorCodes_t MessageDispatcher::setChannelsInBigPlot(
    std::vector<uint16_t> channelIndexes, std::vector<bool> values)
{
    return channelGrid.setChannelsInBigPlot(channelIndexes, values, currentChannelsNum);
}

ErrorCodes_t MessageDispatcher::setChannelSelected(uint16_t channelIdx, bool selected)
{
    return channelGrid.setChannelSelected(channelIdx, selected, currentChannelsNum);
}

ErrorCodes_t MessageDispatcher::setAllChannelsSelected(bool selected)
{
    channelGrid.setAllChannelsSelected(selected);
    return Success;
}

ErrorCodes_t MessageDispatcher::getSelectedChannels(std::vector<bool>& selected)
{
    channelGrid.getSelectedChannels(selected);
    return Success;
}

ErrorCodes_t MessageDispatcher::getSelectedChannelsIndexes(std::vector<uint16_t>& channelIndexes)
{
    channelGrid.getSelectedChannelsIndexes(channelIndexes);
    return Success;
}

// Clamping modality.

ErrorCodes_t MessageDispatcher::getClampingModalities(std::vector<ClampingModality_t>& modalities)
{
    return copyList(clampingModalitiesArray, modalities);
}

ErrorCodes_t MessageDispatcher::getClampingModality(ClampingModality_t& modality)
{
    if (clampingModalitiesArray.empty()) {
        modality = ClampingModalitiesNum;
        return ErrorFeatureNotImplemented;
    }
    modality = selectedClampingModality;
    return Success;
}

ErrorCodes_t MessageDispatcher::getClampingModalityIdx(uint32_t& idx)
{
    return copyIndex(clampingModalitiesArray, selectedClampingModalityIdx, idx);
}

ErrorCodes_t MessageDispatcher::setClampingModality(
    ClampingModality_t modality, bool apply, bool stopProtocolFirst)
{
    const bool offersModalities = !clampingModalitiesArray.empty();
    const ClampingModality_t present
        = offersModalities ? selectedClampingModality : ClampingModalitiesNum;
    if (modality == present) {
        return offersModalities ? Success : ErrorFeatureNotImplemented;
    }
    const auto it
        = std::find(clampingModalitiesArray.begin(), clampingModalitiesArray.end(), modality);
    if (it == clampingModalitiesArray.end()) {
        return ErrorValueOutOfRange;
    }
    const uint32_t idx = static_cast<uint32_t>(it - clampingModalitiesArray.begin());
    return setClampingModalityByIndex(idx, apply, stopProtocolFirst);
}

// Ranges, filters and sampling rates.

ErrorCodes_t MessageDispatcher::getVCCurrentRanges(
    std::vector<RangedMeasurement_t>& ranges, uint16_t& defaultIdx)
{
    const ErrorCodes_t result = copyList(vcCurrentRangesArray, ranges);
    if (result == Success) {
        defaultIdx = defaultVcCurrentRangeIdx;
    }
    return result;
}

ErrorCodes_t MessageDispatcher::getVCCurrentRange(RangedMeasurement_t& range)
{
    return copyEntry(vcCurrentRangesArray, selectedVcCurrentRangeIdx, range);
}

ErrorCodes_t MessageDispatcher::getVCCurrentRangeIdx(uint32_t& idx)
{
    return copyIndex(vcCurrentRangesArray, selectedVcCurrentRangeIdx, idx);
}

ErrorCodes_t MessageDispatcher::getMaxVCCurrentRange(RangedMeasurement_t& range, uint32_t& idx)
{
    if (vcCurrentRangesArray.empty()) {
        return ErrorFeatureNotImplemented;
    }
    uint32_t largest = 0;
    for (uint32_t i = 1; i < vcCurrentRangesArray.size(); ++i) {
        if (vcCurrentRangesArray[largest].getMax() < vcCurrentRangesArray[i].getMax()) {
            largest = i;
        }
    }
    range = vcCurrentRangesArray[largest];
    idx = largest;
    return Success;
}

ErrorCodes_t MessageDispatcher::getVCVoltageRanges(
    std::vector<RangedMeasurement_t>& ranges, uint16_t& defaultIdx)
{
    const ErrorCodes_t result = copyList(vcVoltageRangesArray, ranges);
    if (result == Success) {
        defaultIdx = defaultVcVoltageRangeIdx;
    }
    return result;
}

ErrorCodes_t MessageDispatcher::getVCVoltageRange(RangedMeasurement_t& range)
{
    return copyEntry(vcVoltageRangesArray, selectedVcVoltageRangeIdx, range);
}

ErrorCodes_t MessageDispatcher::getVCVoltageRangeIdx(uint32_t& idx)
{
    return copyIndex(vcVoltageRangesArray, selectedVcVoltageRangeIdx, idx);
}

ErrorCodes_t MessageDispatcher::getVCVoltageRangeAt(uint16_t idx, RangedMeasurement_t& range)
{
    return copyEntry(vcVoltageRangesArray, idx, range);
}

ErrorCodes_t MessageDispatcher::getCCCurrentRanges(
    std::vector<RangedMeasurement_t>& ranges, uint16_t& defaultIdx)
{
    const ErrorCodes_t result = copyList(ccCurrentRangesArray, ranges);
    if (result == Success) {
        defaultIdx = defaultCcCurrentRangeIdx;
    }
    return result;
}

ErrorCodes_t MessageDispatcher::getCCCurrentRange(RangedMeasurement_t& range)
{
    return copyEntry(ccCurrentRangesArray, selectedCcCurrentRangeIdx, range);
}

ErrorCodes_t MessageDispatcher::getCCCurrentRangeIdx(uint32_t& idx)
{
    return copyIndex(ccCurrentRangesArray, selectedCcCurrentRangeIdx, idx);
}

ErrorCodes_t MessageDispatcher::getCCCurrentRangeAt(uint16_t idx, RangedMeasurement_t& range)
{
    return copyEntry(ccCurrentRangesArray, idx, range);
}

ErrorCodes_t MessageDispatcher::getCCVoltageRanges(
    std::vector<RangedMeasurement_t>& ranges, uint16_t& defaultIdx)
{
    const ErrorCodes_t result = copyList(ccVoltageRangesArray, ranges);
    if (result == Success) {
        defaultIdx = defaultCcVoltageRangeIdx;
    }
    return result;
}

ErrorCodes_t MessageDispatcher::getCCVoltageRange(RangedMeasurement_t& range)
{
    return copyEntry(ccVoltageRangesArray, selectedCcVoltageRangeIdx, range);
}

ErrorCodes_t MessageDispatcher::getCCVoltageRangeIdx(uint32_t& idx)
{
    return copyIndex(ccVoltageRangesArray, selectedCcVoltageRangeIdx, idx);
}

ErrorCodes_t MessageDispatcher::getVoltageStimulusFilters(std::vector<Measurement_t>& filters)
{
    return copyList(vcVoltageFiltersArray, filters);
}

ErrorCodes_t MessageDispatcher::getVoltageStimulusFilterIdx(uint32_t& idx)
{
    return copyIndex(vcVoltageFiltersArray, selectedVcVoltageFilterIdx, idx);
}

ErrorCodes_t MessageDispatcher::getCurrentStimulusFilters(std::vector<Measurement_t>& filters)
{
    return copyList(ccCurrentFiltersArray, filters);
}

ErrorCodes_t MessageDispatcher::getCurrentStimulusFilterIdx(uint32_t& idx)
{
    return copyIndex(ccCurrentFiltersArray, selectedCcCurrentFilterIdx, idx);
}

ErrorCodes_t MessageDispatcher::getSamplingRates(std::vector<Measurement_t>& samplingRates)
{
    return copyList(samplingRatesArray, samplingRates);
}

ErrorCodes_t MessageDispatcher::getSamplingRate(Measurement_t& rate)
{
    return copyEntry(samplingRatesArray, selectedSamplingRateIdx, rate);
}

ErrorCodes_t MessageDispatcher::getSamplingRateIdx(uint32_t& idx)
{
    return copyIndex(samplingRatesArray, selectedSamplingRateIdx, idx);
}

ErrorCodes_t MessageDispatcher::getVoltageRange(RangedMeasurement_t& range)
{
    range = voltageRange;
    return Success;
}

ErrorCodes_t MessageDispatcher::getCurrentRange(RangedMeasurement_t& range)
{
    range = currentRange;
    return Success;
}

// Protocols.

ErrorCodes_t MessageDispatcher::getProtocolTimeRange(RangedMeasurement_t& range)
{
    range = protocolTimeRange;
    return Success;
}

ErrorCodes_t MessageDispatcher::getProtocolFrequencyRange(RangedMeasurement_t& range)
{
    range = protocolFrequencyRange;
    return Success;
}

ErrorCodes_t MessageDispatcher::getMaxProtocolItemsNum(int32_t& itemsNum)
{
    if (protocolMaxItemsNum < 1) {
        return ErrorFeatureNotImplemented;
    }
    itemsNum = static_cast<int32_t>(protocolMaxItemsNum);
    return Success;
}

ErrorCodes_t MessageDispatcher::hasProtocols()
{
    return protocolMaxItemsNum != 0 ? Success : ErrorFeatureNotImplemented;
}

ErrorCodes_t MessageDispatcher::hasProtocolStepFeature()
{
    return voltageProtocolStepImplemented || currentProtocolStepImplemented
        ? Success
        : ErrorFeatureNotImplemented;
}

ErrorCodes_t MessageDispatcher::hasProtocolRampFeature()
{
    return voltageProtocolRampImplemented || currentProtocolRampImplemented
        ? Success
        : ErrorFeatureNotImplemented;
}

ErrorCodes_t MessageDispatcher::hasProtocolSinFeature()
{
    return voltageProtocolSinImplemented || currentProtocolSinImplemented
        ? Success
        : ErrorFeatureNotImplemented;
}

// Model-defined controls, identity, downsampling, compensations.

ErrorCodes_t MessageDispatcher::getCustomOptions(std::vector<std::string>& names,
    std::vector<std::vector<std::string>>& options, std::vector<uint16_t>& defaults)
{
    if (customOptionsNum == 0) {
        return ErrorFeatureNotImplemented;
    }
    names = customOptionsNames;
    options = customOptionsDescriptions;
    defaults = customOptionsDefault;
    return Success;
}

ErrorCodes_t MessageDispatcher::getCustomDoubles(std::vector<std::string>& names,
    std::vector<RangedMeasurement_t>& ranges, std::vector<double>& defaults)
{
    if (customDoublesNum == 0) {
        return ErrorFeatureNotImplemented;
    }
    names = customDoublesNames;
    ranges = customDoublesRanges;
    defaults = customDoublesDefault;
    return Success;
}

ErrorCodes_t MessageDispatcher::getDeviceId(std::string& id)
{
    id = deviceId;
    return Success;
}

std::string MessageDispatcher::getDeviceName()
{
    return deviceName;
}

ErrorCodes_t MessageDispatcher::getDownsamplingRatio(uint32_t& ratio)
{
    ratio = selectedDownsamplingRatio;
    return Success;
}

ErrorCodes_t MessageDispatcher::getMaxDownsamplingRatio(uint32_t& ratio)
{
    ratio = maxDownsamplingRatio;
    return Success;
}

ErrorCodes_t MessageDispatcher::hasCompensationControl(CompensationUserParams_t parameter)
{
    // A parameter number beyond the table has no descriptors.
    if (parameter >= CompensationUserParamsNum) {
        return ErrorFeatureNotImplemented;
    }
    const std::vector<CompensationControl_t>& controls = compensationControls[parameter];
    if (controls.empty() || !controls.front().implemented) {
        return ErrorFeatureNotImplemented;
    }
    return Success;
}

ErrorCodes_t MessageDispatcher::getCompValueMatrix(std::vector<std::vector<double>>& matrix)
{
    return copyList(compValueMatrix, matrix);
}

// Per-channel procedure results.

ErrorCodes_t MessageDispatcher::getOffsetRecalibStatuses(
    std::vector<uint16_t> channelIndexes, std::vector<ProcedureStatus_t>& statuses)
{
    const std::lock_guard<std::mutex> lock(ljMutex);
    return copyPerChannel(
        procedures.offsetRecalibStatuses(), currentChannelsNum, channelIndexes, statuses);
}

ErrorCodes_t MessageDispatcher::getLiquidJunctionStatuses(
    std::vector<uint16_t> channelIndexes, std::vector<ProcedureStatus_t>& statuses)
{
    const std::lock_guard<std::mutex> lock(ljMutex);
    return copyPerChannel(
        procedures.liquidJunctionStatuses(), currentChannelsNum, channelIndexes, statuses);
}

ErrorCodes_t MessageDispatcher::getLiquidJunctionVoltages(
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t>& voltages)
{
    // The procedure worker writes these voltages under ljMutex.
    const std::lock_guard<std::mutex> lock(ljMutex);
    return copyPerChannel(
        selectedLiquidJunctionVector, currentChannelsNum, channelIndexes, voltages);
}
