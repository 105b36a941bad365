#ifndef TAVU_CONTROLLERS_SINGLECHANNELCOMMANDS_H
#define TAVU_CONTROLLERS_SINGLECHANNELCOMMANDS_H

#include "devicelib/core/Measurement.h"

#include <cstdint>
#include <optional>
#include <vector>

class DeviceFacade;
class MessageDispatcher;

// What the single-channel controller does, without widgets: the channel
// selection rules for clicks on the channel overview, the per-channel
// values sent by clamping modality, and the read-backs after the offset and
// liquid-junction procedures.
//
// The selection is the selected flag of each channel model in the device.
// A click without Ctrl replaces the selection, with Ctrl it toggles one
// channel or adds a group; deselecting a group never touches other
// channels; a group is only the channels the mapping shows.
class SingleChannelCommands {
public:
    enum class Group { Board, Row, All };

    explicit SingleChannelCommands(DeviceFacade* deviceFacade);

    // leftButton: the click's button was the left one.
    void clickOnChannel(uint16_t chIdx, bool leftButton, bool ctrlHeld);
    // index is the board or row index (unused for All).
    void clickOnGroup(Group group, uint16_t index, bool newState, bool ctrlHeld);

    // Each reads the modality first and sends with apply true; the result is
    // not examined.
    void applyHoldValues(std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> values);
    void applyOffsetRecalibration(
        std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> values);
    void applyStimHalfValues(
        std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> values);
    // Outside voltage clamp nothing is sent.
    void applyLiquidJunctionValues(
        std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> values);
    void turnStimulusOnOff(std::vector<uint16_t> channelIndexes, std::vector<bool> onValues);
    void turnDocOnOff(std::vector<uint16_t> channelIndexes, std::vector<bool> onValues);

    // The calibration offsets of the range in use (voltage-clamp current
    // offsets in voltage clamp, current-clamp voltage offsets in
    // zero-current and current clamp); none in any other modality or when
    // the calibration holds no table for the range.
    std::optional<std::vector<Measurement_t>> offsetReadBack();
    // The device's liquid-junction voltage of every current channel; what
    // the device delivers, possibly fewer entries.
    std::vector<Measurement_t> liquidJunctionReadBack();

private:
    MessageDispatcher* device() const;

    DeviceFacade* deviceFacade_;
};

#endif
