#ifndef TAVU_DEVICELIB_FPGA_TAVULIQUIDJUNCTION_H
#define TAVU_DEVICELIB_FPGA_TAVULIQUIDJUNCTION_H

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"
#include "devicelib/core/OptionList.h"
#include "devicelib/fpga/TavuCoders.h"
#include "devicelib/fpga/TavuCommandLink.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

// The liquid-junction voltages of an FPGA-board device: per channel a
// voltage kept in the selected liquid-junction range, applied on the board
// through the range's coders in voltage clamp (plus the channel's
// access-resistance calibration while its series-resistance correction is
// on), and outside voltage clamp applied as 0 on the board and subtracted
// from the voltage samples instead, as an offset counted in steps of the
// current-clamp voltage range.
//
// Called under the device's commandMutex; owns no lock. Works on the
// device's settings it is bound to when it is built. The kept voltages, the
// selected range and the sample offsets are written under the device's
// ljMutex, which the part is given, since the procedure worker and the
// conversion of the samples read them under it: commandMutex, then ljMutex.
class TavuLiquidJunction {
public:
    // Where the device keeps what the operations work on: the kept
    // voltages and their sample offsets, the range options with the copy of
    // the selected range and its step, the channels and the list of all of
    // them, the selected modality, the series-resistance correction flags
    // and the access-resistance calibration [range][channel], and the
    // voltage-clamp current and current-clamp voltage ranges whose
    // selections the encoding reads.
    struct Bindings_t {
        std::vector<Measurement_t>& voltages;
        std::vector<int16_t>& ccOffsets;
        OptionList<RangedMeasurement_t>& ranges;
        RangedMeasurement_t& range;
        double& resolution;
        const uint16_t& channelsNum;
        const std::vector<uint16_t>& allChannels;
        const ClampingModality_t& modality;
        const std::vector<bool>& rsCorrection;
        const std::vector<std::vector<Measurement_t>>& rsCalibration;
        const OptionList<RangedMeasurement_t>& vcCurrentRanges;
        const OptionList<RangedMeasurement_t>& ccVoltageRanges;
    };

    TavuLiquidJunction(TavuCommandLink& device, const TavuCoderRecord_t& coders,
        std::mutex& ljMutex, const Bindings_t& bindings);
    TavuLiquidJunction(const TavuLiquidJunction&) = delete;
    TavuLiquidJunction& operator=(const TavuLiquidJunction&) = delete;

    // Whether the model created the liquid-junction coders.
    bool present() const { return !coders_.liquidJunctionVoltageCoders.empty(); }

    // Voltage clamp only: keeps the voltages of the listed channels,
    // encodes each (update), mirrors it into the channel's model and queues
    // when applied. WarningValueClipped when a value lay outside the range.
    ErrorCodes_t set(const std::vector<uint16_t>& channelIndexes,
        std::vector<Measurement_t> voltages, bool apply)
    {
        return set(settings(), channelIndexes, std::move(voltages), apply);
    }
    // Encodes one channel's kept voltage in the selected range (0 outside
    // voltage clamp; plus the channel's access-resistance calibration while
    // its series-resistance correction is on) and keeps the value applied;
    // queued when applied.
    ErrorCodes_t update(uint16_t channelIdx, bool apply)
    {
        return update(settings(), channelIdx, apply);
    }
    // Selects range rangeIdx and applies every kept voltage in it again;
    // always queues (whatever that answers, Success).
    ErrorCodes_t selectRange(uint16_t rangeIdx);
    // The device changed to voltage clamp: the voltages are applied on the
    // board again and no longer subtracted from the voltage samples.
    void followVoltageClamp();
    // The device left voltage clamp: the board gets 0 and the voltage
    // samples are corrected by the kept voltages instead.
    void followCurrentClamp();
    // update for every channel, queuing nothing: after a change of what
    // the encoding depends on (the modality, the voltage-clamp current
    // range).
    void encodeAll() { encodeAll(settings()); }

private:
    // What an operation works on: the device's liquid-junction settings,
    // which its accessors read, and what encoding them depends on.
    struct Settings_t {
        // Per channel: the kept voltages, and their offsets for the voltage
        // samples outside voltage clamp.
        std::vector<Measurement_t>& voltages;
        std::vector<int16_t>& ccOffsets;
        // The range options (their count as the model states it) with the
        // selected index, the copy of the selected range and its step.
        OptionList<RangedMeasurement_t>& ranges;
        RangedMeasurement_t& range;
        double& resolution;
        // The channels, and the list of all of them that a range change
        // applies again.
        std::size_t channelsNum = 0;
        const std::vector<uint16_t>& allChannels;
        ClampingModality_t modality = ClampingModalitiesNum;
        // The channels' series-resistance correction flags, and the
        // access-resistance calibration [range][channel] of the selected
        // voltage-clamp current range.
        const std::vector<bool>& rsCorrection;
        const std::vector<std::vector<Measurement_t>>& rsCalibration;
        uint32_t vcCurrentRangeIdx = 0;
        // The selected current-clamp voltage range (null: none).
        const RangedMeasurement_t* ccVoltageRange = nullptr;
    };

    // The settings of an operation, from the bindings.
    Settings_t settings() const;
    ErrorCodes_t set(const Settings_t& s, const std::vector<uint16_t>& channelIndexes,
        std::vector<Measurement_t> voltages, bool apply);
    ErrorCodes_t update(const Settings_t& s, uint16_t channelIdx, bool apply);
    void encodeAll(const Settings_t& s);

    TavuCommandLink& device_;
    const TavuCoderRecord_t& coders_;
    std::mutex& ljMutex_;
    Bindings_t bindings_;
};

#endif
