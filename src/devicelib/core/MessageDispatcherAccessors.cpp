// The non-virtual accessors of MessageDispatcher: copies of what the device
// offers and of its board and channel models.
#include "devicelib/core/MessageDispatcher.h"

#include <algorithm>
#include <utility>

// Channels and boards.

ErrorCodes_t MessageDispatcher::getChannelsNumber(
    uint32_t& voltageChannels, uint32_t& currentChannels)
{
    // Both counts are those applyModelTables took from the model's record; they may differ, so a
    // caller should not use one for the other.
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
    // The caller's vector is overwritten with pointers to the grid's models, not with copies of
    // them; destroyChannelData clears that grid.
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
    // createChannelData sets channelsPerBoard to the whole quotient of currentChannelsNum and
    // totalBoardsNum: 64 channels on 4 boards give 16. Without boards it is 0.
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

ErrorCodes_t MessageDispatcher::getClampingModality(ClampingModality_t& modality)
{
    // With no modalities offered, the output is still written: ClampingModalitiesNum stands for
    // "none" beside the error code.
    if (clampingModalities.entries().empty()) {
        modality = ClampingModalitiesNum;
        return ErrorFeatureNotImplemented;
    }
    modality = selectedClampingModality;
    return Success;
}

ErrorCodes_t MessageDispatcher::setClampingModality(
    ClampingModality_t modality, bool apply, bool stopProtocolFirst)
{
    const std::vector<ClampingModality_t>& offered = clampingModalities.entries();
    // The same answer getClampingModality gives, so that the comparison below also covers a device
    // that offers no modality.
    const ClampingModality_t present
        = offered.empty() ? ClampingModalitiesNum : selectedClampingModality;
    // Asking for the present modality ends here: nothing is sent even with apply set, and
    // stopProtocolFirst has no effect. On an empty list only ClampingModalitiesNum gets
    // ErrorFeatureNotImplemented; any other value falls through to ErrorValueOutOfRange.
    if (modality == present) {
        return offered.empty() ? ErrorFeatureNotImplemented : Success;
    }
    const auto it = std::find(offered.begin(), offered.end(), modality);
    if (it == offered.end()) {
        return ErrorValueOutOfRange;
    }
    // The index is the position in the offered list, not the enum's value: if the list is
    // {CurrentClamp, VoltageClamp}, VoltageClamp gives 1.
    const uint32_t idx = static_cast<uint32_t>(it - offered.begin());
    return setClampingModalityByIndex(idx, apply, stopProtocolFirst);
}

// Ranges.

ErrorCodes_t MessageDispatcher::getMaxVCCurrentRange(RangedMeasurement_t& range, uint32_t& idx)
{
    const std::vector<RangedMeasurement_t>& ranges = vcCurrentRanges.entries();
    // Unlike getClampingModality, this leaves both outputs as the caller passed them when there is
    // nothing to report.
    if (ranges.empty()) {
        return ErrorFeatureNotImplemented;
    }
    uint32_t largest = 0;
    for (uint32_t i = 1; i < ranges.size(); ++i) {
        // The strict comparison keeps the first of equal maxima: maxima of 10, 200 and 200 give
        // index 1. The list therefore need not be sorted.
        if (ranges[largest].getMax() < ranges[i].getMax()) {
            largest = i;
        }
    }
    range = ranges[largest];
    idx = largest;
    return Success;
}

ErrorCodes_t MessageDispatcher::getVoltageRange(RangedMeasurement_t& range)
{
    // Until something changes it, this is the range applyModelTables took from the default
    // voltage-clamp index.
    range = voltageRange;
    return Success;
}

ErrorCodes_t MessageDispatcher::getCurrentRange(RangedMeasurement_t& range)
{
    range = currentRange;
    return Success;
}

// Model-defined controls, identity, downsampling, compensations.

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

ErrorCodes_t MessageDispatcher::getCompValueMatrix(std::vector<std::vector<double>>& matrix)
{
    // An empty matrix means there are no compensation values to give, and the caller's matrix is
    // left untouched.
    if (compValueMatrix.empty()) {
        return ErrorFeatureNotImplemented;
    }
    matrix = compValueMatrix;
    return Success;
}
