/*
 * Translates clicks and lists of per-channel values into calls on the device, keeping nothing
 * itself but the facade pointer. The clamping modality is read anew for each command that depends
 * on it, and picks between the voltage-clamp setter and its current-clamp counterpart. The
 * selection lives in the device too, so a click that replaces it must clear first and select
 * afterwards. The two read-backs go the other way and return what the device holds.
 */
#include "controllers/SingleChannelCommands.h"

#include "devicelib/core/MessageDispatcher.h"
#include "pipeline/DeviceFacade.h"

#include <algorithm>
#include <map>

namespace {

// The start value is the enumeration's count, not a modality. If the device leaves it untouched,
// offsetReadBack finds no table, and the setters that choose by modality take their path for
// everything but voltage clamp.
ClampingModality_t modalityOf(MessageDispatcher* device)
{
    ClampingModality_t modality = ClampingModalitiesNum;
    device->getClampingModality(modality);
    return modality;
}

} // namespace

SingleChannelCommands::SingleChannelCommands(DeviceFacade* deviceFacade)
    : deviceFacade_(deviceFacade)
{ }

// Asked of the facade at each use rather than kept, so the pointer is as current as the facade's
// own.
MessageDispatcher* SingleChannelCommands::device() const
{
    return deviceFacade_->getDevice();
}

// With channels 3 and 5 selected, a plain left click on 7 leaves only 7, a left click on 5 with
// Ctrl leaves only 3, and a click on 5 with another button also leaves 3, whether or not Ctrl is
// held.
void SingleChannelCommands::clickOnChannel(uint16_t chIdx, bool leftButton, bool ctrlHeld)
{
    if (!leftButton) {
        device()->setChannelSelected(chIdx, false);
    } else if (!ctrlHeld) {
        device()->setAllChannelsSelected(false);
        device()->setChannelSelected(chIdx, true);
    } else {
        const std::vector<uint16_t> selected = deviceFacade_->getSelectedChannelsIndexes();
        const bool wasSelected
            = std::find(selected.begin(), selected.end(), chIdx) != selected.end();
        device()->setChannelSelected(chIdx, !wasSelected);
    }
}

void SingleChannelCommands::clickOnGroup(Group group, uint16_t index, bool newState, bool ctrlHeld)
{
    // Runs before the group is selected, since clearing afterwards would wipe the group as well.
    // If the group has no visible channels, the selection ends up empty.
    if (newState && !ctrlHeld) {
        device()->setAllChannelsSelected(false);
    }
    std::vector<int> channels;
    switch (group) {
    case Group::Board:
        channels = deviceFacade_->getVisibleChannelsOfBoard(index);
        break;
    case Group::Row:
        channels = deviceFacade_->getVisibleChannelsOfRow(index);
        break;
    case Group::All:
        channels = deviceFacade_->getVisibleChannelsIndexes();
        break;
    }
    // Every channel of the group gets the same state, and a channel listed twice appears once.
    // Channels outside the group are not in the map.
    std::map<int, bool> selection;
    for (int channel : channels) {
        selection[channel] = newState;
    }
    deviceFacade_->selectChannels(selection);
}

// Everything but voltage clamp, zero-current clamp included, goes to the current setter.
void SingleChannelCommands::applyHoldValues(
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> values)
{
    if (modalityOf(device()) == VoltageClamp) {
        device()->setHoldingVoltageTuner(channelIndexes, values, true);
    } else {
        device()->setHoldingCurrentTuner(channelIndexes, values, true);
    }
}

// The offset belongs to the measured quantity, so the choice is the reverse of applyHoldValues: a
// current offset in voltage clamp, a voltage offset otherwise.
void SingleChannelCommands::applyOffsetRecalibration(
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> values)
{
    if (modalityOf(device()) == VoltageClamp) {
        device()->setCalibVcCurrentOffset(channelIndexes, values, true);
    } else {
        device()->setCalibCcVoltageOffset(channelIndexes, values, true);
    }
}

void SingleChannelCommands::applyStimHalfValues(
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> values)
{
    if (modalityOf(device()) == VoltageClamp) {
        device()->setVoltageStimHalf(channelIndexes, values, true);
    } else {
        device()->setCurrentStimHalf(channelIndexes, values, true);
    }
}

void SingleChannelCommands::applyLiquidJunctionValues(
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> values)
{
    if (modalityOf(device()) == VoltageClamp) {
        device()->setLiquidJunctionVoltage(channelIndexes, values, true);
    }
}

void SingleChannelCommands::turnStimulusOnOff(
    std::vector<uint16_t> channelIndexes, std::vector<bool> onValues)
{
    modalityOf(device());
    device()->turnStimulusOnOff(channelIndexes, onValues, true);
}

void SingleChannelCommands::turnDocOnOff(
    std::vector<uint16_t> channelIndexes, std::vector<bool> onValues)
{
    modalityOf(device());
    device()->turnDocOnOff(channelIndexes, onValues, true);
}

// The range index and the table have to be of the same quantity, so the modality picks both
// together: current range with current offsets, voltage range with voltage offsets. An index of 2
// with only tables 0 and 1 gives no result.
std::optional<std::vector<Measurement_t>> SingleChannelCommands::offsetReadBack()
{
    const ClampingModality_t modality = modalityOf(device());
    CalibrationParams_t calibration;
    device()->getCalibParams(calibration);
    uint32_t rangeIdx = 0;
    const std::vector<std::vector<Measurement_t>>* table = nullptr;
    if (modality == VoltageClamp) {
        device()->getVCCurrentRangeIdx(rangeIdx);
        table = &calibration.vcCurrentOffsets;
    } else if (modality == ZeroCurrentClamp || modality == CurrentClamp) {
        device()->getCCVoltageRangeIdx(rangeIdx);
        table = &calibration.ccVoltageOffsets;
    } else {
        return std::nullopt;
    }
    // A device without calibration, or without a table for the range.
    if (rangeIdx >= table->size()) {
        return std::nullopt;
    }
    // table points into the local calibration, so the offsets are copied out before it goes away.
    return (*table)[rangeIdx];
}

// Asks for channels 0 to channelsNum - 1 by explicit index. The indexes are 16 bits wide, so the
// cast is exact up to index 65535.
std::vector<Measurement_t> SingleChannelCommands::liquidJunctionReadBack()
{
    const int channelsNum = deviceFacade_->getCurrentChannelsNum();
    std::vector<uint16_t> channels;
    for (int i = 0; i < channelsNum; ++i) {
        channels.push_back(static_cast<uint16_t>(i));
    }
    std::vector<Measurement_t> voltages;
    device()->getLiquidJunctionVoltages(channels, voltages);
    return voltages;
}
