#ifndef TAVU_DEVICELIB_FTDI_TRAVIKTUNERS_H
#define TAVU_DEVICELIB_FTDI_TRAVIKTUNERS_H

#include "devicelib/core/CalibrationStore.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"
#include "devicelib/core/OptionList.h"
#include "devicelib/ftdi/TravikCommandSender.h"

#include <cstdint>
#include <mutex>
#include <vector>

class ChannelModel;

// What the tuners read of the device and tell it, with commandMutex held.
class TravikTunerLink : public TravikCommandSender {
public:
    // The channels the values are for (the current channels).
    virtual uint16_t tunerChannelsNum() const = 0;
    // Register of channel c = c * stride + the register of channel 0.
    virtual uint16_t tunerRegisterStride() const = 0;
    // Channel c's model, or null when it has none: whether the channel's
    // liquid-junction procedure runs, and its liquid-junction voltage as the
    // amplifier took it.
    virtual ChannelModel* channelModel(uint16_t c) const = 0;

protected:
    ~TravikTunerLink() = default;
};

// Where a model keeps the tuners' values: the registers of channel 0.
struct TravikTunerRegisters_t {
    uint16_t voltageHoldRegister = 0;
    uint16_t currentHoldRegister = 0;
    uint16_t vcCurrentOffsetRegister = 0;
    uint16_t ccVoltageOffsetRegister = 0;
};

// Where the device keeps what the tuners code their values in and keep them
// as: the ranges with their selected indexes (the voltage-clamp voltage
// ranges for the holding and liquid-junction voltages, the current-clamp
// current ranges for the holding currents, and one range list per
// calibration offset), the values, the calibration tables of the offsets,
// the model's features and the voltage channels.
struct TravikTunerRecords_t {
    const OptionList<RangedMeasurement_t>& vcVoltageRanges;
    const OptionList<RangedMeasurement_t>& ccCurrentRanges;
    const OptionList<RangedMeasurement_t>& vcCurrentRanges;
    const OptionList<RangedMeasurement_t>& ccVoltageRanges;
    std::vector<Measurement_t>& holdingVoltages;
    std::vector<Measurement_t>& holdingCurrents;
    std::vector<Measurement_t>& liquidJunctionVoltages;
    CalibrationStore& calibration;
    // The holding-voltage tuner (which the liquid-junction voltage needs),
    // the voltage-clamp current offset and the current-clamp voltage
    // offset.
    const bool& voltageHoldImplemented;
    const bool& vcCurrentOffsetImplemented;
    const bool& ccVoltageOffsetImplemented;
    // The holding-current tuner (its feature query).
    const bool& currentHoldImplemented;
    // The channels of the current-clamp voltage offset.
    const uint16_t& voltageChannelsNum;
};

// The per-channel values that an FTDI amplifier keeps in registers: the
// holding voltage and current, the liquid-junction voltage (added to the
// holding voltage in the same registers) and the two calibration offsets,
// written as (register, value) pairs with opcode 0x0802, and the holding
// values' corrections that the sample decoding adds.
//
// A value is re-expressed in the prefix of the selected range and coded in
// steps of it: a holding value as a signed 32-bit code over its register
// (low half) and the next one (high half), an offset as one 16-bit word of
// round(value * 32767 / the range's maximum). Channel lists:
// ErrorValueOutOfRange, with nothing stored or sent, for an empty list, a
// value list of another length or an index at or beyond the channels;
// values that are not finite or lie outside the range (both ends included)
// are refused the same way. A repeated channel keeps its last value;
// channels go out in ascending order.
//
// Called under the device's commandMutex. It owns no lock: the values that
// the procedure worker and the sample decoding read (the device's holding
// and liquid-junction values, the calibration offsets, the corrections)
// are written under the device's ljMutex, which it is given.
class TravikTuners {
public:
    TravikTuners(TravikTunerLink& link, std::mutex& ljMutex, const TravikTunerRecords_t& records)
        : link_(link)
        , ljMutex_(ljMutex)
        , records_(records)
    { }
    TravikTuners(const TravikTuners&) = delete;
    TravikTuners& operator=(const TravikTuners&) = delete;

    // The model's registers, which the model fills.
    TravikTunerRegisters_t& registers() { return registers_; }
    const TravikTunerRegisters_t& registers() const { return registers_; }

    // The range idx of a list, or null when the index is beyond it or its
    // step cannot code values.
    static const RangedMeasurement_t* usableRange(
        const std::vector<RangedMeasurement_t>& ranges, uint32_t idx);

    // ---- corrections (under ljMutex) --------------------------------------------

    // Per channel, what the sample decoding adds to a voltage and to a
    // current sample: the holding values the amplifier holds, or what the
    // model's readout selection makes of them.
    std::vector<double>& voltageTunerCorrections() { return voltageCorrections_; }
    std::vector<double>& currentTunerCorrections() { return currentCorrections_; }
    const std::vector<double>& voltageTunerCorrections() const { return voltageCorrections_; }
    const std::vector<double>& currentTunerCorrections() const { return currentCorrections_; }
    // Both, zeros for channelsNum channels.
    void resetCorrections(uint16_t channelsNum);

    // ---- feature queries ----------------------------------------------------------

    // The ranges of the holding voltage (the voltage-clamp voltage ranges)
    // and of the holding current (the current-clamp current ranges);
    // ErrorFeatureNotImplemented, ranges untouched, without that tuner.
    ErrorCodes_t holdingVoltageRanges(std::vector<RangedMeasurement_t>& ranges) const;
    ErrorCodes_t holdingCurrentRanges(std::vector<RangedMeasurement_t>& ranges) const;

    // ---- holding values and liquid junction -----------------------------------

    // The holding voltages, in the selected voltage-clamp voltage range
    // (ErrorFeatureNotImplemented without a usable one), stored and sent
    // with each channel's liquid-junction voltage (alone while the
    // channel's liquid-junction procedure runs). The values stay stored
    // when the send fails (its code is answered); the corrections follow
    // only an accepted value.
    ErrorCodes_t setHoldingVoltages(
        const std::vector<uint16_t>& channelIndexes, const std::vector<Measurement_t>& values);
    // The holding currents (the selected current-clamp current range).
    ErrorCodes_t setHoldingCurrents(
        const std::vector<uint16_t>& channelIndexes, const std::vector<Measurement_t>& values);
    // Sends channel c's holding-voltage registers again with its
    // liquid-junction voltage, re-expressed in the selected voltage-clamp
    // voltage range's prefix and stored so.
    ErrorCodes_t updateLiquidJunction(uint16_t c);
    // Entry by entry, in list order: ErrorFeatureNotImplemented without the
    // holding-voltage tuner or a usable voltage-clamp voltage range;
    // ErrorValueOutOfRange for a channel beyond the channels or a value the
    // range does not hold. Such an entry ends the list (the entries before
    // it stay applied); a refused send does not, and the first refusal is
    // answered. The device is told of each value the amplifier accepted.
    // An empty list answers Success; lists of different lengths change
    // nothing.
    ErrorCodes_t setLiquidJunctions(
        const std::vector<uint16_t>& channelIndexes, const std::vector<Measurement_t>& values);

    // ---- calibration offsets ----------------------------------------------------

    // The voltage-clamp current offset (current channels) and the
    // current-clamp voltage offset (voltage channels), each kept per range
    // in the calibration store's table and coded in the selected range.
    enum Offset_t { VcCurrentOffset, CcVoltageOffset };
    // The set operation stores the values in the selected range's table
    // (kept when the send fails), then sends like the update operation,
    // which sends the table's entries of the listed channels.
    // ErrorFeatureNotImplemented without the model's offset, or without a
    // usable range.
    ErrorCodes_t setCalibOffsets(Offset_t offset, const std::vector<uint16_t>& channelIndexes,
        const std::vector<Measurement_t>& values)
    {
        return setCalibOffsets(calibOffset(offset), channelIndexes, values);
    }
    ErrorCodes_t updateCalibOffsets(Offset_t offset, const std::vector<uint16_t>& channelIndexes)
    {
        return updateCalibOffsets(calibOffset(offset), channelIndexes);
    }

private:
    // The selected range of a list, or null when none is usable.
    static const RangedMeasurement_t* selectedRange(const OptionList<RangedMeasurement_t>& ranges)
    {
        return usableRange(ranges.entries(), ranges.selectedIdx());
    }

    // The operations with the range they code in and the values they keep.
    ErrorCodes_t setHoldingVoltages(const std::vector<uint16_t>& channelIndexes,
        const std::vector<Measurement_t>& values, const RangedMeasurement_t* range,
        std::vector<Measurement_t>& holding, const std::vector<Measurement_t>& liquidJunction);
    ErrorCodes_t setHoldingCurrents(const std::vector<uint16_t>& channelIndexes,
        const std::vector<Measurement_t>& values, const RangedMeasurement_t* range,
        std::vector<Measurement_t>& holding);
    ErrorCodes_t updateLiquidJunction(uint16_t c, const RangedMeasurement_t* range,
        const std::vector<Measurement_t>& holding, std::vector<Measurement_t>& liquidJunction);
    ErrorCodes_t setLiquidJunctions(const std::vector<uint16_t>& channelIndexes,
        const std::vector<Measurement_t>& values, bool implemented,
        const RangedMeasurement_t* range, const std::vector<Measurement_t>& holding,
        std::vector<Measurement_t>& liquidJunction);

    // One kind of calibration offset: whether the model has it, the channels
    // it applies to, the selected range index in its range list, its
    // calibration table (per range, one entry per channel) and its register
    // for channel 0.
    struct CalibOffset_t {
        bool implemented;
        uint16_t channelsNum;
        uint32_t rangeIdx;
        const std::vector<RangedMeasurement_t>& ranges;
        std::vector<std::vector<Measurement_t>>& table;
        uint16_t offsetRegister;
    };
    CalibOffset_t calibOffset(Offset_t offset);
    ErrorCodes_t setCalibOffsets(const CalibOffset_t& kind,
        const std::vector<uint16_t>& channelIndexes, const std::vector<Measurement_t>& values);
    ErrorCodes_t updateCalibOffsets(
        const CalibOffset_t& kind, const std::vector<uint16_t>& channelIndexes);

    // Channel c's holding-voltage code in steps of range: the holding voltage
    // plus the liquid-junction voltage, or the latter alone while the
    // channel's liquid-junction procedure runs.
    int32_t holdingVoltageCode(uint16_t c, const RangedMeasurement_t& range,
        const std::vector<Measurement_t>& holding,
        const std::vector<Measurement_t>& liquidJunction) const;
    // The work of both holding setters; liquidJunction null for currents.
    ErrorCodes_t setHolding(const std::vector<uint16_t>& channelIndexes,
        const std::vector<Measurement_t>& values, const RangedMeasurement_t* range,
        std::vector<Measurement_t>& holding, uint16_t holdRegister,
        std::vector<double>& corrections, const std::vector<Measurement_t>* liquidJunction);

    TravikTunerLink& link_;
    // The device's ljMutex (see the class comment).
    std::mutex& ljMutex_;
    TravikTunerRecords_t records_;
    TravikTunerRegisters_t registers_;
    // One per channel; written and read under ljMutex.
    std::vector<double> voltageCorrections_;
    std::vector<double> currentCorrections_;
};

#endif
