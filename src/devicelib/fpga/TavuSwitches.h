#ifndef TAVU_DEVICELIB_FPGA_TAVUSWITCHES_H
#define TAVU_DEVICELIB_FPGA_TAVUSWITCHES_H

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/fpga/TavuCoders.h"
#include "devicelib/fpga/TavuCommandLink.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The per-channel switches of an FPGA-board device: the stimulus, channel,
// calibration-resistor, reader and current-stimulus switches, the
// voltage-clamp switch of the channels' clamping modality, and the digital
// offset compensation bit the offset-recalibration and liquid-junction
// procedures switch. Each writes one bit per channel through the coders of
// the device's coder record and, where the channel model keeps the state,
// mirrors it there.
//
// Called under the device's commandMutex; owns no lock and no state but
// where its coders are.
class TavuSwitches {
public:
    // The per-channel switches of the turn...OnOff commands.
    enum Switch_t {
        StimulusSwitch,
        ChannelSwitch,
        CalibResistorSwitch,
        VcCurrentReaderSwitch,
        CcVoltageReaderSwitch,
        CcCurrentStimulusSwitch
    };

    TavuSwitches(TavuCommandLink& device, const TavuCoderRecord_t& coders);
    TavuSwitches(const TavuSwitches&) = delete;
    TavuSwitches& operator=(const TavuSwitches&) = delete;

    // Flag i through the switch's coder of channel i (of channelsNum),
    // mirrored into the channel's model for the stimulus and channel
    // switches; queued when applied. ErrorFeatureNotImplemented without
    // the switch's coders; ErrorValueOutOfRange, encoding nothing, for a
    // channel index, or a count of flags, the coders do not cover.
    ErrorCodes_t turn(Switch_t which, std::size_t channelsNum,
        const std::vector<uint16_t>& channelIndexes, const std::vector<bool>& onValues, bool apply);
    // The per-channel voltage-clamp switch: on for VoltageClamp, off for
    // the zero-current and current clamps; DynamicClamp (or
    // ClampingModalitiesNum) answers ErrorFeatureNotImplemented at once,
    // leaving the channels before it encoded and nothing queued; larger
    // values are skipped. Refuses as turn does.
    ErrorCodes_t setClampingModalities(std::size_t channelsNum,
        const std::vector<uint16_t>& channelIndexes,
        const std::vector<ClampingModality_t>& modalities, bool apply);
    // Whether the channels' digital offset compensation bits exist
    // (ErrorFeatureNotImplemented if not) and cover the listed channels and
    // flags (ErrorValueOutOfRange if not); Success when a procedure may be
    // switched on them.
    ErrorCodes_t checkProcedureChannels(std::size_t channelsNum,
        const std::vector<uint16_t>& channelIndexes, std::size_t valuesNum) const;
    // Writes one channel's digital offset compensation bit for the
    // liquid-junction procedure or the offset recalibration, and mirrors it
    // into the channel's model as that procedure's state. The channel is
    // one checkProcedureChannels accepted.
    void switchProcedureChannel(uint16_t channelIdx, bool on, bool liquidJunction);

private:
    const std::vector<BoolCoder*>& codersOf(Switch_t which) const;

    TavuCommandLink& device_;
    const TavuCoderRecord_t& coders_;
};

#endif
