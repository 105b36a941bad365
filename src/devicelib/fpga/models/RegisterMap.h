#ifndef TAVU_DEVICELIB_FPGA_MODELS_REGISTERMAP_H
#define TAVU_DEVICELIB_FPGA_MODELS_REGISTERMAP_H

// The register map of an FPGA-board model as data: one record per row of
// the model's map, with the map's own numbers (word, first bit, bit count,
// resolution, limits), and one builder that turns the records into coders.
//
// A model constructor applies its model record (TavuModelRecord.h) first,
// then hands its map, a list of records written beside the model record, to
// RegisterMap::build together with the list that owns its coders
// (TavuCoders::owned()); the records name the members of the device's coder
// record (dc, TavuCoders::record()):
//
//     const RangedMeasurement_t& v = vcVoltageRangesArray[0];
//     TavuCoderRecord_t& dc = coders.record();
//     RegisterMap::build(coders.owned(), {
//         boolField(&dc.samplingRateCoder, 0, 1, 4),
//         boolField(&dc.digitalOffsetCompensationCoders, 0, 5, 1).repeat(currentChannelsNum, 0, 1),
//         twosCompField(&dc.vHoldTunerCoders, 254, 0, 16, v).inRange(0).repeat(currentChannelsNum, 1, 0),
//     });
//
// A record names the member it fills by address (the constructor takes the
// address of its own member), so the builder needs no access to the device
// and model classes may fill members of their own as well.
//
// Repetition. Per-channel, per-board and per-item fields are one record:
// element i (channel, board or item i) lies i * wordStride words and
// i * bitStride bits after element 0, a bit number past 15 running on into
// the following words. So "channel c at word W + c / 16, bit c % 16" is
// repeat(n, 0, 1), "two per word, channel c at bit 8 (c % 2)" is
// repeat(n, 0, 8), "one word per channel" repeat(n, 1, 0) and "item j from
// word 14 + 16 j" repeat(15, 16, 0).
//
// Every coder is created in record order (element by element, a
// multi-range element as its selector, then its value coders, then the
// multi-range coder) and appended to `coders`, which owns it. Records may
// share bits (a voltage-clamp and a current-clamp coder on the same word):
// the builder does not police overlaps; the models' tests do.

#include "devicelib/core/BoolCoder.h"
#include "devicelib/core/CommandCoder.h"
#include "devicelib/core/DoubleCoder.h"
#include "devicelib/core/Measurement.h"
#include "devicelib/core/MultiRangeCoder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The coder class a record builds.
enum class CoderKind_t : uint8_t {
    BoolArray, // BoolArrayCoder: the value's own bits
    BoolNegatedArray, // BoolNegatedArrayCoder: the complement (active-low lines)
    BoolRandomArray, // BoolRandomArrayCoder: option i written as patterns[i]
    DoubleTwosComp, // DoubleTwosCompCoder
    DoubleOffsetBinary, // DoubleOffsetBinaryCoder
    MultiRange // MultiRangeCoder: a range selector and one value coder per range
};

// The member a record fills: a single coder, a vector indexed by channel,
// board, item or range, or a per-range table of such vectors
// ([range][index]). Empty: the coders are only owned (for example the
// selector of a multi-range coder).
class CoderTarget_t {
public:
    enum class Shape_t : uint8_t {
        None,
        Bool,
        Double,
        BoolVector,
        DoubleVector,
        DoubleTable,
        MultiRangeVector
    };

    CoderTarget_t() = default;
    CoderTarget_t(std::nullptr_t) { }
    CoderTarget_t(BoolCoder** member)
        : shape_(Shape_t::Bool)
        , bool_(member)
    { }
    CoderTarget_t(DoubleCoder** member)
        : shape_(Shape_t::Double)
        , double_(member)
    { }
    CoderTarget_t(std::vector<BoolCoder*>* member)
        : shape_(Shape_t::BoolVector)
        , boolVector_(member)
    { }
    CoderTarget_t(std::vector<DoubleCoder*>* member)
        : shape_(Shape_t::DoubleVector)
        , doubleVector_(member)
    { }
    CoderTarget_t(std::vector<std::vector<DoubleCoder*>>* member)
        : shape_(Shape_t::DoubleTable)
        , doubleTable_(member)
    { }
    CoderTarget_t(std::vector<MultiRangeCoder*>* member)
        : shape_(Shape_t::MultiRangeVector)
        , multiRangeVector_(member)
    { }

    Shape_t shape() const { return shape_; }
    // Whether coders of this kind fit the member.
    bool accepts(CoderKind_t kind) const;
    // Stores coder as element index of range (range only for tables); the
    // vectors grow as needed, holding null where nothing was stored.
    void store(CommandCoder* coder, uint16_t range, uint16_t index) const;

private:
    Shape_t shape_ = Shape_t::None;
    BoolCoder** bool_ = nullptr;
    DoubleCoder** double_ = nullptr;
    std::vector<BoolCoder*>* boolVector_ = nullptr;
    std::vector<DoubleCoder*>* doubleVector_ = nullptr;
    std::vector<std::vector<DoubleCoder*>>* doubleTable_ = nullptr;
    std::vector<MultiRangeCoder*>* multiRangeVector_ = nullptr;
};

// One row of a register map.
struct CoderField_t {
    CoderTarget_t target;
    CoderKind_t kind = CoderKind_t::BoolArray;
    // Element 0: first word, first bit (0 = least significant), bit count.
    uint16_t word = 0;
    uint16_t bit = 0;
    uint16_t bits = 0;
    // Double kinds: the resolution (step) and the limits of the value.
    double resolution = 1.0;
    double minValue = 0.0;
    double maxValue = 0.0;
    // BoolRandomArray: the bit pattern of each option, option 0 first.
    std::vector<uint32_t> patterns;
    // Repetition (see the file comment) and where the elements go in the
    // member: indexes firstIndex .. firstIndex + count - 1, and for a
    // per-range table the range row.
    uint16_t count = 1;
    uint16_t wordStride = 0;
    uint16_t bitStride = 0;
    uint16_t firstIndex = 0;
    uint16_t range = 0;
    // MultiRange: parts[0] is the range selector (a bool kind), parts[1..]
    // the value coder of each range (double kinds), each with its own
    // position and strides; element i of the multi-range coder takes
    // element i of every part. thresholds separate the ranges (one fewer
    // than the value parts).
    std::vector<CoderField_t> parts;
    std::vector<double> thresholds;

    // count elements, each wordStride words and bitStride bits after the
    // one before.
    CoderField_t& repeat(uint16_t elements, uint16_t wordStep, uint16_t bitStep);
    // The range row of a per-range table ([range][index]) this record
    // fills.
    CoderField_t& inRange(uint16_t rangeIdx);
    // The first element goes to this index of the member (of a vector
    // indexed by range, such as the protocol rest coders, the range).
    CoderField_t& startingAt(uint16_t index);
};

// Records of the bool kinds.
CoderField_t boolField(CoderTarget_t target, uint16_t word, uint16_t bit, uint16_t bits);
CoderField_t negatedField(CoderTarget_t target, uint16_t word, uint16_t bit, uint16_t bits);
CoderField_t randomField(CoderTarget_t target, uint16_t word, uint16_t bit, uint16_t bits,
    std::vector<uint32_t> patterns);
// Records of the double kinds, with resolution and limits given or taken
// from a range (its step, min and max).
CoderField_t twosCompField(CoderTarget_t target, uint16_t word, uint16_t bit, uint16_t bits,
    double resolution, double minValue, double maxValue);
CoderField_t twosCompField(CoderTarget_t target, uint16_t word, uint16_t bit, uint16_t bits,
    const RangedMeasurement_t& range);
CoderField_t offsetBinaryField(CoderTarget_t target, uint16_t word, uint16_t bit, uint16_t bits,
    double resolution, double minValue, double maxValue);
CoderField_t offsetBinaryField(CoderTarget_t target, uint16_t word, uint16_t bit, uint16_t bits,
    const RangedMeasurement_t& range);
// A multi-range record: its selector, its value parts and thresholds. The
// element count and the member indexes are the multi-range record's own
// (repeat, startingAt); the parts give only positions and strides.
CoderField_t multiRangeField(CoderTarget_t target, CoderField_t selector,
    std::vector<CoderField_t> values, std::vector<double> thresholds);

class RegisterMap {
public:
    // Builds the coders of every record, in order, appends each to coders
    // (which owns them) and stores them in the records' members. A record
    // that does not make sense (no bits, more than 32, a kind its member
    // cannot hold, a multi-range record without a bool selector, with a
    // value part of a bool kind or with a number of thresholds other than
    // its value parts less one) builds nothing, so the feature stays absent;
    // answers false when any record was refused.
    static bool build(std::vector<std::unique_ptr<CommandCoder>>& coders,
        const std::vector<CoderField_t>& fields);

    // Where element i of a field starts: its word, and its first bit (0-15).
    static uint16_t elementWord(const CoderField_t& field, uint16_t i);
    static uint16_t elementBit(const CoderField_t& field, uint16_t i);

private:
    static bool valid(const CoderField_t& field);
    // The coder of element i of a bool or double record.
    static std::unique_ptr<CommandCoder> makeCoder(const CoderField_t& field, uint16_t i);
};

#endif
