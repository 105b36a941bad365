#ifndef TAVU_DEVICELIB_FPGA_MODELS_TAVUZQ3CFAMILY_H
#define TAVU_DEVICELIB_FPGA_MODELS_TAVUZQ3CFAMILY_H

#include "devicelib/core/BoolCoder.h"
#include "devicelib/core/MultiRangeCoder.h"
#include "devicelib/fpga/models/RegisterMap.h"
#include "devicelib/fpga/models/TavuHarvelFamily.h"

#include <cstdint>
#include <string>
#include <vector>

// Where the blocks of a ZQ3c register map begin. The boards built on
// revision c of the ZQ3 chip write the same fields in the same order of
// blocks; a model states the first word of each block and the family
// builds the map from it (TavuZq3cFamily::zq3cRegisterMap). Per-channel
// blocks follow one rule whatever the channel count: a switch bit array
// puts channel c at word W + c / 16, bit c % 16; a value block at word
// W + c; compensation values two per word at bit 8 (c % 2); the pipette and
// membrane range selections 2 bits each, eight per word; the time-constant
// range selection one bit per channel; the Rs-correction bandwidths four per
// word at bit 4 (c % 4). Protocol item j occupies the 16 words from
// protocolItems + 16 j.
struct TavuZq3cMapWords_t {
    // ---- per-channel switches
    uint16_t digitalOffsetCompensation = 0;
    uint16_t stimulusOnOff = 0;
    uint16_t channelOnOff = 0;
    uint16_t calibResistor = 0;
    uint16_t vcReadoutSelect = 0;
    uint16_t vcCurrentReaderOnOff = 0;
    uint16_t ccVoltageReaderOnOff = 0;
    uint16_t ccStimulusOnOff = 0;
    // ---- protocols: id, item count, sweep count and rest value, then the
    // items
    uint16_t protocolHeader = 0;
    uint16_t protocolItems = 0;
    // ---- one word per channel
    uint16_t holdTuner = 0;
    uint16_t halfTuner = 0;
    // ---- the eight device-wide offsets, two 7-bit fields per word
    uint16_t offsets = 0;
    // ---- one word per channel
    uint16_t calibShConductance = 0;
    uint16_t stimulusGain = 0;
    uint16_t stimulusOffset = 0;
    uint16_t readoutGain = 0;
    uint16_t readoutOffset = 0;
    // ---- compensations
    uint16_t pipetteCapEnable = 0;
    uint16_t pipetteCapValue = 0;
    uint16_t pipetteCapRange = 0;
    uint16_t membraneCapEnable = 0;
    uint16_t membraneCapValue = 0;
    uint16_t membraneCapRange = 0;
    uint16_t membraneTauValue = 0;
    uint16_t membraneTauRange = 0;
    uint16_t rsCorrEnable = 0;
    uint16_t rsCorrValue = 0;
    uint16_t rsCorrBandwidth = 0;
    uint16_t rsPredEnable = 0;
    uint16_t rsPredGain = 0;
    uint16_t rsPredTau = 0;
    // ---- one word per channel
    uint16_t liquidJunction = 0;
    // The protocol reset, word 4 bit 14.
    bool protocolReset = false;
};

// The boards built on revision c of the ZQ3 amplifier chip: the 384-channel
// patch-clamp amplifier and the single-chip test benches. They keep the
// Harvel family's compensation switches, options and descriptors, and
// differ from it in what follows.
//
// - The pipette capacitance goes to its field as the user sets it: no base
//   of a membrane range is added in voltage clamp (selectCslowRange is 0),
//   its compensable limits are the whole span of the pipette ranges, the
//   membrane capacitance has no limit derived from the pipette, and setting
//   the membrane capacitance re-encodes the membrane capacitance and the
//   time constant only.
// - The clamping switch is device-wide: two bits of word 0 that every
//   channel's voltage-clamp switch coder writes, so the last channel
//   written decides.
// - Every channel has a readout-select bit: switching the voltage-clamp
//   current reader on sets all of them, switching the current-clamp voltage
//   reader on clears all of them.
// - A "Clock Divider" option and eight device-wide "Offset" values of 7
//   bits (code = value + 64 mV).
class TavuZq3cFamily : public TavuHarvelFamily {
public:
    ~TavuZq3cFamily() override;

    // No membrane range base rides on the pipette capacitance: 0.
    double selectCslowRange(double membraneCapacitance, bool enabled,
        MultiRangeCoder::MultiRangeConfig_t config) override;

protected:
    explicit TavuZq3cFamily(std::string deviceId);

    // The family's reader switches, run with the command lock held;
    // switching a reader on also writes every channel's readout-select bit
    // (1 for the voltage-clamp current reader, 0 for the current-clamp
    // voltage reader), encoded before the calibration is queued so that it
    // travels in the same message.
    ErrorCodes_t turnCcVoltageReaderOnHeld(bool on, bool apply) override;
    ErrorCodes_t turnVcCurrentReaderOnHeld(bool on, bool apply) override;

    bool pipetteFollowsMembrane() const override { return false; }

    // The family's register map with its blocks at `words`, on the tables
    // the record filled; it fills vcReadoutSelectCoders too.
    std::vector<CoderField_t> zq3cRegisterMap(const TavuZq3cMapWords_t& words);

    // The readout-select bit of every channel; the coders are owned by
    // `coders`.
    std::vector<BoolCoder*> vcReadoutSelectCoders;

private:
    // Writes value into every channel's readout-select bit.
    void encodeReadoutSelect(uint32_t value);
};

// The thresholds between consecutive ranges of a ZQ3c multi-range coder:
// the first value above each range but the last (its maximum plus its
// step).
std::vector<double> firstValuesAbove(const std::vector<RangedMeasurement_t>& ranges);

#endif
