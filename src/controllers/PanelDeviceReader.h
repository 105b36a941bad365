#ifndef TAVU_CONTROLLERS_PANELDEVICEREADER_H
#define TAVU_CONTROLLERS_PANELDEVICEREADER_H

#include "view/PanelDeviceSource.h"

class DeviceFacade;
class MessageDispatcher;

// The panel source of a connected device: every answer is read from the
// device when it is asked, so a dock sees the device's present state. Built
// over a facade, the channel counts and names come from the facade, which
// refreshes its counts as it answers; built over the bare device, there are
// no channel names.
class PanelDeviceReader : public PanelDeviceSource {
public:
    // The device (or the facade) must outlive the reader.
    explicit PanelDeviceReader(MessageDispatcher* device);
    explicit PanelDeviceReader(DeviceFacade* facade);

    uint32_t boardsNumber() const override;
    uint32_t voltageChannelsNumber() const override;
    uint32_t currentChannelsNumber() const override;
    bool gateVoltagesFeatures(RangedMeasurement_t& range) const override;
    bool sourceVoltagesFeatures(RangedMeasurement_t& range) const override;
    bool compensationOptions(
        CompensationTypes_t type, std::vector<std::string>& options) const override;
    bool compensationFeatures(CompensationUserParams_t parameter,
        std::vector<RangedMeasurement_t>& perChannelRanges, double& value) const override;
    ClampingModality_t clampingModality() const override;
    bool holdingVoltageTunerFeatures(std::vector<RangedMeasurement_t>& ranges) const override;
    bool holdingCurrentTunerFeatures(std::vector<RangedMeasurement_t>& ranges) const override;
    bool liquidJunctionFeatures(std::vector<RangedMeasurement_t>& ranges) const override;
    bool voltageStimHalfFeatures(std::vector<RangedMeasurement_t>& ranges) const override;
    bool vcCurrentRanges(std::vector<RangedMeasurement_t>& ranges) const override;
    bool ccVoltageRanges(std::vector<RangedMeasurement_t>& ranges) const override;
    bool hasStimHalf() const override;
    std::vector<std::string> channelsNames() const override;
    std::vector<bool> selectedChannels() const override;

private:
    MessageDispatcher* device_;
    DeviceFacade* facade_ = nullptr;
};

#endif
