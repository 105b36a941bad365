/*
 * Answers a panel's questions by querying the device at each call and keeping no results. The
 * yes/no methods turn the device's error code into a bool and fill the caller's output arguments,
 * while the plain getters ignore the code and return a preset value if the query writes nothing.
 * Channel counts and names take the facade when there is one; everything else goes straight to the
 * device.
 */
#include "controllers/PanelDeviceReader.h"

#include "devicelib/core/MessageDispatcher.h"
#include "pipeline/DeviceFacade.h"

#include <algorithm>

// facade_ stays null here, which is what sends the channel counts to the device and leaves the
// names empty.
PanelDeviceReader::PanelDeviceReader(MessageDispatcher* device)
    : device_(device)
{ }

// The device pointer is fetched once, so the facade must keep the same device for as long as the
// reader is used.
PanelDeviceReader::PanelDeviceReader(DeviceFacade* facade)
    : device_(facade->getDevice())
    , facade_(facade)
{ }

uint32_t PanelDeviceReader::boardsNumber() const
{
    // Preset because the error code is not looked at: a query that writes nothing then gives 0
    // boards.
    uint32_t boards = 0;
    device_->getBoardsNumber(boards);
    return boards;
}

uint32_t PanelDeviceReader::voltageChannelsNumber() const
{
    if (facade_ != nullptr) {
        // The facade's count is signed. Without the clamp, a count of -1 would turn into
        // 4294967295 channels.
        return static_cast<uint32_t>(std::max(0, facade_->getVoltageChannelsNum()));
    }
    uint32_t voltageChannels = 0;
    uint32_t currentChannels = 0;
    // One query fills both counts; the current count is needed only for the call.
    device_->getChannelsNumber(voltageChannels, currentChannels);
    return voltageChannels;
}

uint32_t PanelDeviceReader::currentChannelsNumber() const
{
    if (facade_ != nullptr) {
        return static_cast<uint32_t>(std::max(0, facade_->getCurrentChannelsNum()));
    }
    uint32_t voltageChannels = 0;
    uint32_t currentChannels = 0;
    device_->getChannelsNumber(voltageChannels, currentChannels);
    return currentChannels;
}

// As in the other bool methods, false stands for any code but Success, and the output should be
// used only after true.
bool PanelDeviceReader::gateVoltagesFeatures(RangedMeasurement_t& range) const
{
    return device_->getGateVoltagesFeatures(range) == Success;
}

bool PanelDeviceReader::sourceVoltagesFeatures(RangedMeasurement_t& range) const
{
    return device_->getSourceVoltagesFeatures(range) == Success;
}

bool PanelDeviceReader::compensationOptions(
    CompensationTypes_t type, std::vector<std::string>& options) const
{
    return device_->getCompensationOptions(type, options) == Success;
}

bool PanelDeviceReader::compensationFeatures(CompensationUserParams_t parameter,
    std::vector<RangedMeasurement_t>& perChannelRanges, double& value) const
{
    // Two outputs come from this one query: the ranges and value.
    return device_->getCompensationFeatures(parameter, perChannelRanges, value) == Success;
}

ClampingModality_t PanelDeviceReader::clampingModality() const
{
    // Returned as it is when the query writes nothing, so callers must be ready for
    // ClampingModalitiesNum.
    ClampingModality_t modality = ClampingModalitiesNum;
    device_->getClampingModality(modality);
    return modality;
}

bool PanelDeviceReader::holdingVoltageTunerFeatures(std::vector<RangedMeasurement_t>& ranges) const
{
    return device_->getHoldingVoltageTunerFeatures(ranges) == Success;
}

bool PanelDeviceReader::holdingCurrentTunerFeatures(std::vector<RangedMeasurement_t>& ranges) const
{
    return device_->getHoldingCurrentTunerFeatures(ranges) == Success;
}

bool PanelDeviceReader::liquidJunctionFeatures(std::vector<RangedMeasurement_t>& ranges) const
{
    return device_->getLiquidJunctionFeatures(ranges) == Success;
}

bool PanelDeviceReader::voltageStimHalfFeatures(std::vector<RangedMeasurement_t>& ranges) const
{
    return device_->getVoltageStimHalfFeatures(ranges) == Success;
}

bool PanelDeviceReader::vcCurrentRanges(std::vector<RangedMeasurement_t>& ranges) const
{
    // The query demands a place for the default index, which this interface does not pass on;
    // ccVoltageRanges does the same.
    uint16_t defaultIdx = 0;
    return device_->getVCCurrentRanges(ranges, defaultIdx) == Success;
}

bool PanelDeviceReader::ccVoltageRanges(std::vector<RangedMeasurement_t>& ranges) const
{
    uint16_t defaultIdx = 0;
    return device_->getCCVoltageRanges(ranges, defaultIdx) == Success;
}

bool PanelDeviceReader::hasStimHalf() const
{
    return device_->hasStimHalf() == Success;
}

std::vector<std::string> PanelDeviceReader::channelsNames() const
{
    return facade_ != nullptr ? facade_->getChannelsNames() : std::vector<std::string>();
}

std::vector<bool> PanelDeviceReader::selectedChannels() const
{
    // Stays empty if the query writes nothing, so check the size before indexing by channel.
    std::vector<bool> selected;
    device_->getSelectedChannels(selected);
    return selected;
}
