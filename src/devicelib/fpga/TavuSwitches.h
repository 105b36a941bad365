#ifndef TAVU_DEVICELIB_FPGA_TAVUSWITCHES_H
#define TAVU_DEVICELIB_FPGA_TAVUSWITCHES_H

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/OffsetAndJunctionProcedures.h"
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
    // Starts (on) or stops (off) the listed channels' offset recalibration,
    // or with liquidJunction their liquid-junction compensation, for the
    // procedure worker (procedures): each channel's on-board digital offset
    // compensation bit is written with its flag and its channel model
    // mirrors it; queued when applied. ErrorFeatureNotImplemented without
    // the bits; ErrorValueOutOfRange for a channel index, or a count of
    // flags, they do not cover; ErrorLiquidJunctionAndRecalibration,
    // changing nothing, while the other procedure is active. The request
    // takes ljMutex and calls back to encode under it: commandMutex, then
    // ljMutex.
    ErrorCodes_t switchProcedure(OffsetAndJunctionProcedures& procedures, std::size_t channelsNum,
        bool liquidJunction, const std::vector<uint16_t>& channelIndexes,
        const std::vector<bool>& onValues, bool apply);

private:
    const std::vector<BoolCoder*>& codersOf(Switch_t which) const;

    TavuCommandLink& device_;
    const TavuCoderRecord_t& coders_;
};

#endif
