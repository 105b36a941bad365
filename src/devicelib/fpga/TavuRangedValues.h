#ifndef TAVU_DEVICELIB_FPGA_TAVURANGEDVALUES_H
#define TAVU_DEVICELIB_FPGA_TAVURANGEDVALUES_H

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/DoubleCoder.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"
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
// target the device's command hands it.
class TavuRangedValues {
public:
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

    explicit TavuRangedValues(TavuCommandLink& device);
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
    // WarningValueClipped when a requested value lay outside the range.
    ErrorCodes_t set(const Target_t& target, ClampingModality_t modality,
        const std::vector<uint16_t>& indexes, std::vector<Measurement_t> values, bool apply);
    // Encodes the stored values of the first channelsNum channels again
    // through the coders of range rangeIdx, each first re-expressed (in
    // place) in that range's prefix. Channels without a stored value or a
    // coder are skipped.
    void reencode(const std::vector<std::vector<DoubleCoder*>>& rangeCoders, uint32_t rangeIdx,
        const RangedMeasurement_t& range, std::size_t channelsNum,
        std::vector<Measurement_t>& stored);

private:
    TavuCommandLink& device_;
};

#endif
