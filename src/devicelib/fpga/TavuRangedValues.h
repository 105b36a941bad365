#ifndef TAVU_DEVICELIB_FPGA_TAVURANGEDVALUES_H
#define TAVU_DEVICELIB_FPGA_TAVURANGEDVALUES_H

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/DoubleCoder.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"
#include "devicelib/core/OptionList.h"
#include "devicelib/fpga/TavuCoders.h"
#include "devicelib/fpga/TavuCommandLink.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class ChannelModel;

// The ranged values of an FPGA-board device: the per-channel holding and
// half values of the selected range and the per-board gate and source
// voltages. Each value is checked, re-expressed in the prefix of its range,
// encoded through its coder, kept where the device's accessors read it and
// mirrored into the channel's model; a range change encodes the kept values
// again through the new range's coders.
//
// Called under the device's commandMutex; owns no lock. Works on the
// device's settings it is bound to when it is built.
class TavuRangedValues {
public:
    // The values the setters set: per channel the holding and half values
    // of the selected range (the voltages in voltage clamp only, the
    // currents outside it), per board the gate and source voltages.
    enum Value_t { VoltageHold, CurrentHold, VoltageHalf, CurrentHalf, GateVoltage, SourceVoltage };

    // Where the device keeps what the setters work on: its selected
    // modality, its channel and board counts, the ranges the values are
    // expressed in (the selected voltage-clamp voltage and current-clamp
    // current ranges, the gate and source ranges), and the values applied,
    // which its accessors read.
    struct Settings_t {
        const ClampingModality_t& modality;
        const uint16_t& channelsNum;
        const uint16_t& boardsNum;
        const OptionList<RangedMeasurement_t>& vcVoltageRanges;
        const OptionList<RangedMeasurement_t>& ccCurrentRanges;
        const RangedMeasurement_t& gateRange;
        const RangedMeasurement_t& sourceRange;
        std::vector<Measurement_t>& voltageHolds;
        std::vector<Measurement_t>& currentHolds;
        std::vector<Measurement_t>& voltageHalves;
        std::vector<Measurement_t>& currentHalves;
        std::vector<Measurement_t>& gateVoltages;
        std::vector<Measurement_t>& sourceVoltages;
    };

    TavuRangedValues(
        TavuCommandLink& device, const TavuCoderRecord_t& coders, const Settings_t& settings);
    TavuRangedValues(const TavuRangedValues&) = delete;
    TavuRangedValues& operator=(const TavuRangedValues&) = delete;

    // Stores value at idx, growing the vector when the model left it
    // shorter.
    static void storeAt(
        std::vector<Measurement_t>& stored, std::size_t idx, const Measurement_t& value);
    // The coders of one range, or null when the range has none.
    static const std::vector<DoubleCoder*>* rangeCodersAt(
        const std::vector<std::vector<DoubleCoder*>>& coders, std::size_t rangeIdx);

    // Body of the value setters, in the device's selected modality: checks,
    // re-expresses each value in the range's prefix, encodes it, stores and
    // mirrors the value applied, queues when applied, and answers
    // WarningValueClipped when a requested value lay outside the range (the
    // clamped value is applied all the same). A gate voltage is first
    // clamped to the gate range: the gate coders' upper bound may lie beyond
    // their field, which would wrap a larger request to a large negative
    // voltage.
    ErrorCodes_t set(Value_t which, const std::vector<uint16_t>& indexes,
        std::vector<Measurement_t> values, bool apply);
    // After range rangeIdx of the voltage-clamp voltages (VoltageHold) or
    // the current-clamp currents (CurrentHold) was selected: encodes the
    // kept holding values of every channel again through that range's
    // coders, each first re-expressed (in place) in the range's prefix.
    // Channels without a kept value or a coder are skipped.
    void reencodeHolds(Value_t which, uint32_t rangeIdx);

private:
    // Which clamping modalities a value setter accepts.
    enum class ModalityRule_t { Any, VoltageClampOnly, NotVoltageClamp };

    // What a per-channel or per-board value setter works on.
    struct Target_t {
        // The model created coders for the value.
        bool present = false;
        // The coders of the selected range, one per channel or board (null:
        // the selected range has none).
        const std::vector<DoubleCoder*>* coders = nullptr;
        // The number of channels or boards.
        std::size_t count = 0;
        ModalityRule_t rule = ModalityRule_t::Any;
        // The range the values are expressed in and checked against.
        const RangedMeasurement_t* range = nullptr;
        // Where the applied values are kept, by channel or board.
        std::vector<Measurement_t>* stored = nullptr;
        // The channel model's setter of the value, if any.
        void (ChannelModel::*mirror)(Measurement_t) = nullptr;
        // Clamp each value to the range before its coder sees it (else the
        // coder's own limits clamp it).
        bool clampToRange = false;
    };

    // The target of a value in the selected range.
    Target_t target(Value_t which) const;
    // The target of a per-channel value of range rangeIdx.
    static Target_t rangeTarget(const std::vector<std::vector<DoubleCoder*>>& coders,
        uint32_t rangeIdx, ModalityRule_t rule, const OptionList<RangedMeasurement_t>& ranges,
        std::vector<Measurement_t>& stored, void (ChannelModel::*mirror)(Measurement_t));
    // The checks, encoding, storing and mirroring of set.
    ErrorCodes_t setTarget(const Target_t& target, const std::vector<uint16_t>& indexes,
        std::vector<Measurement_t> values, bool apply);

    TavuCommandLink& device_;
    const TavuCoderRecord_t& coders_;
    Settings_t settings_;
};

#endif
