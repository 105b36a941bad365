#ifndef TAVU_VIEW_PANELDEVICESOURCE_H
#define TAVU_VIEW_PANELDEVICESOURCE_H

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/CompensationTypes.h"
#include "devicelib/core/CompensationUserParams.h"
#include "devicelib/core/Measurement.h"

#include <cstdint>
#include <string>
#include <vector>

// What the board, compensation and single-channel docks read of the
// connected device: counts, the ranges of the settings they offer, channel
// names and the channels selected. It is read-only: a dock tells what the
// user chose through its signals, never through the source. The controller
// that builds a dock gives it a source over the connected device.
//
// A query answering bool tells whether the device offers the setting; when
// it does not, the outputs keep what the caller put in.
class PanelDeviceSource {
public:
    virtual ~PanelDeviceSource() = default;

    // Counts; zero when the device cannot tell.
    virtual uint32_t boardsNumber() const = 0;
    virtual uint32_t voltageChannelsNumber() const = 0;
    virtual uint32_t currentChannelsNumber() const = 0;

    // Gate and source voltages, one range for every board.
    virtual bool gateVoltagesFeatures(RangedMeasurement_t& range) const = 0;
    virtual bool sourceVoltagesFeatures(RangedMeasurement_t& range) const = 0;

    // The texts of a compensation's options, in the device's order.
    virtual bool compensationOptions(
        CompensationTypes_t type, std::vector<std::string>& options) const = 0;
    // One range for every current channel (a shorter list is grown to the
    // channel count) and the value the parameter starts with.
    virtual bool compensationFeatures(CompensationUserParams_t parameter,
        std::vector<RangedMeasurement_t>& perChannelRanges, double& value) const = 0;
    // ClampingModalitiesNum for a device that cannot tell.
    virtual ClampingModality_t clampingModality() const = 0;

    // Ranges of the per-channel settings, in the device's order.
    virtual bool holdingVoltageTunerFeatures(std::vector<RangedMeasurement_t>& ranges) const = 0;
    virtual bool holdingCurrentTunerFeatures(std::vector<RangedMeasurement_t>& ranges) const = 0;
    virtual bool liquidJunctionFeatures(std::vector<RangedMeasurement_t>& ranges) const = 0;
    virtual bool voltageStimHalfFeatures(std::vector<RangedMeasurement_t>& ranges) const = 0;
    virtual bool vcCurrentRanges(std::vector<RangedMeasurement_t>& ranges) const = 0;
    virtual bool ccVoltageRanges(std::vector<RangedMeasurement_t>& ranges) const = 0;
    virtual bool hasStimHalf() const = 0;

    // The channels' names, in channel order; empty without a channel
    // mapping.
    virtual std::vector<std::string> channelsNames() const = 0;
    // One flag per channel; empty when the device cannot tell.
    virtual std::vector<bool> selectedChannels() const = 0;
};

#endif
