/*
 * Turns register map records into coder objects and hands plain pointers to them to the device's
 * members. The field functions only fill in records; build then checks each record, makes its
 * coders element by element, moves them into the owning list and stores their addresses through
 * the record's target. The check comes first because store casts without testing. The stored
 * pointers stay good while the owning list grows, since only its unique_ptr entries move, but they
 * must not be used once that list drops its coders.
 */
#include "devicelib/fpga/models/RegisterMap.h"

#include "devicelib/core/BoolArrayCoder.h"
#include "devicelib/core/BoolNegatedArrayCoder.h"
#include "devicelib/core/BoolRandomArrayCoder.h"
#include "devicelib/core/DoubleOffsetBinaryCoder.h"
#include "devicelib/core/DoubleTwosCompCoder.h"

#include <utility>

namespace {

bool isBoolKind(CoderKind_t kind)
{
    return kind == CoderKind_t::BoolArray || kind == CoderKind_t::BoolNegatedArray
        || kind == CoderKind_t::BoolRandomArray;
}

bool isDoubleKind(CoderKind_t kind)
{
    return kind == CoderKind_t::DoubleTwosComp || kind == CoderKind_t::DoubleOffsetBinary;
}

// Grows the vector just enough to hold index and never shrinks it: index 5 in an empty vector
// gives six entries, the first five null. Storing to an index twice replaces the pointer, while
// the earlier coder stays in the owning list.
template <typename T> void storeAt(std::vector<T*>& v, uint16_t index, T* coder)
{
    if (v.size() <= index) {
        v.resize(static_cast<std::size_t>(index) + 1, nullptr);
    }
    v[index] = coder;
}

CoderField_t makeField(
    CoderTarget_t target, CoderKind_t kind, uint16_t word, uint16_t bit, uint16_t bits)
{
    CoderField_t f;
    f.target = target;
    f.kind = kind;
    f.word = word;
    f.bit = bit;
    f.bits = bits;
    return f;
}

CoderField_t makeDoubleField(CoderTarget_t target, CoderKind_t kind, uint16_t word, uint16_t bit,
    uint16_t bits, double resolution, double minValue, double maxValue)
{
    CoderField_t f = makeField(target, kind, word, bit, bits);
    f.resolution = resolution;
    f.minValue = minValue;
    f.maxValue = maxValue;
    return f;
}

} // namespace

// ---- targets --------------------------------------------------------------------

bool CoderTarget_t::accepts(CoderKind_t kind) const
{
    switch (shape_) {
    case Shape_t::None:
        // With no member to fill there is no type to match, so every kind fits, MultiRange
        // included.
        return true;
    case Shape_t::Bool:
    case Shape_t::BoolVector:
        return isBoolKind(kind);
    case Shape_t::Double:
    case Shape_t::DoubleVector:
    case Shape_t::DoubleTable:
        return isDoubleKind(kind);
    case Shape_t::MultiRangeVector:
        return kind == CoderKind_t::MultiRange;
    }
    return false;
}

// The casts are unchecked, so the coder must be of a kind that accepts allowed for this target.
// The single-member shapes ignore range and index, so a repeated record would leave only its last
// element there.
void CoderTarget_t::store(CommandCoder* coder, uint16_t range, uint16_t index) const
{
    switch (shape_) {
    case Shape_t::None:
        break;
    case Shape_t::Bool:
        *bool_ = static_cast<BoolCoder*>(coder);
        break;
    case Shape_t::Double:
        *double_ = static_cast<DoubleCoder*>(coder);
        break;
    case Shape_t::BoolVector:
        storeAt(*boolVector_, index, static_cast<BoolCoder*>(coder));
        break;
    case Shape_t::DoubleVector:
        storeAt(*doubleVector_, index, static_cast<DoubleCoder*>(coder));
        break;
    case Shape_t::DoubleTable:
        // Rows are added before the element: range 2 in an empty table gives three rows, of which
        // rows 0 and 1 stay empty vectors rather than rows of nulls.
        if (doubleTable_->size() <= range) {
            doubleTable_->resize(static_cast<std::size_t>(range) + 1);
        }
        storeAt((*doubleTable_)[range], index, static_cast<DoubleCoder*>(coder));
        break;
    case Shape_t::MultiRangeVector:
        storeAt(*multiRangeVector_, index, static_cast<MultiRangeCoder*>(coder));
        break;
    }
}

// ---- records --------------------------------------------------------------------

CoderField_t& CoderField_t::repeat(uint16_t elements, uint16_t wordStep, uint16_t bitStep)
{
    // A count of 0 is valid and makes build create nothing for the record.
    count = elements;
    wordStride = wordStep;
    bitStride = bitStep;
    return *this;
}

CoderField_t& CoderField_t::inRange(uint16_t rangeIdx)
{
    range = rangeIdx;
    return *this;
}

CoderField_t& CoderField_t::startingAt(uint16_t index)
{
    firstIndex = index;
    return *this;
}

CoderField_t boolField(CoderTarget_t target, uint16_t word, uint16_t bit, uint16_t bits)
{
    return makeField(target, CoderKind_t::BoolArray, word, bit, bits);
}

CoderField_t negatedField(CoderTarget_t target, uint16_t word, uint16_t bit, uint16_t bits)
{
    return makeField(target, CoderKind_t::BoolNegatedArray, word, bit, bits);
}

CoderField_t randomField(CoderTarget_t target, uint16_t word, uint16_t bit, uint16_t bits,
    std::vector<uint32_t> patterns)
{
    CoderField_t f = makeField(target, CoderKind_t::BoolRandomArray, word, bit, bits);
    f.patterns = std::move(patterns);
    return f;
}

CoderField_t twosCompField(CoderTarget_t target, uint16_t word, uint16_t bit, uint16_t bits,
    double resolution, double minValue, double maxValue)
{
    return makeDoubleField(
        target, CoderKind_t::DoubleTwosComp, word, bit, bits, resolution, minValue, maxValue);
}

CoderField_t twosCompField(CoderTarget_t target, uint16_t word, uint16_t bit, uint16_t bits,
    const RangedMeasurement_t& range)
{
    return twosCompField(target, word, bit, bits, range.step, range.min, range.max);
}

CoderField_t offsetBinaryField(CoderTarget_t target, uint16_t word, uint16_t bit, uint16_t bits,
    double resolution, double minValue, double maxValue)
{
    return makeDoubleField(
        target, CoderKind_t::DoubleOffsetBinary, word, bit, bits, resolution, minValue, maxValue);
}

CoderField_t offsetBinaryField(CoderTarget_t target, uint16_t word, uint16_t bit, uint16_t bits,
    const RangedMeasurement_t& range)
{
    return offsetBinaryField(target, word, bit, bits, range.step, range.min, range.max);
}

// No check is made here; valid does that later. The record's own bits stays 0, which is allowed
// for this kind because position and width come from the parts.
CoderField_t multiRangeField(CoderTarget_t target, CoderField_t selector,
    std::vector<CoderField_t> values, std::vector<double> thresholds)
{
    CoderField_t f;
    f.target = target;
    f.kind = CoderKind_t::MultiRange;
    f.parts.reserve(values.size() + 1);
    f.parts.push_back(std::move(selector));
    for (CoderField_t& v : values) {
        f.parts.push_back(std::move(v));
    }
    f.thresholds = std::move(thresholds);
    return f;
}

// ---- the builder ----------------------------------------------------------------

uint16_t RegisterMap::elementWord(const CoderField_t& field, uint16_t i)
{
    // Kept in 32 bits because the product can pass 65535. For a field at word 13, bit 12 with
    // bitStride 8, element 1 has bit 20, so it starts in word 14 here and at bit 4 in elementBit.
    const uint32_t bit
        = static_cast<uint32_t>(field.bit) + static_cast<uint32_t>(i) * field.bitStride;
    return static_cast<uint16_t>(
        field.word + static_cast<uint32_t>(i) * field.wordStride + bit / 16);
}

uint16_t RegisterMap::elementBit(const CoderField_t& field, uint16_t i)
{
    const uint32_t bit
        = static_cast<uint32_t>(field.bit) + static_cast<uint32_t>(i) * field.bitStride;
    return static_cast<uint16_t>(bit % 16);
}

bool RegisterMap::valid(const CoderField_t& field)
{
    if (!field.target.accepts(field.kind)) {
        return false;
    }
    if (field.kind != CoderKind_t::MultiRange) {
        return field.bits > 0 && field.bits <= 32 && field.parts.empty();
    }
    // Three value parts and the selector make four parts and need two thresholds, 2 + 2 = 4. A
    // single value part needs none.
    if (field.parts.size() < 2 || field.thresholds.size() + 2 != field.parts.size()) {
        return false;
    }
    for (std::size_t p = 0; p < field.parts.size(); ++p) {
        const CoderField_t& part = field.parts[p];
        const bool kindFits = p == 0 ? isBoolKind(part.kind) : isDoubleKind(part.kind);
        // The kind test comes first, so a MultiRange part is refused before valid is called again
        // and the recursion goes one level deep.
        if (!kindFits || !valid(part)) {
            return false;
        }
    }
    return true;
}

// Elements of a record differ only in position; width, limits and patterns are shared. The field
// must have passed valid.
std::unique_ptr<CommandCoder> RegisterMap::makeCoder(const CoderField_t& field, uint16_t i)
{
    const uint16_t word = elementWord(field, i);
    const uint16_t bit = elementBit(field, i);
    const BoolCoder::CoderConfig_t boolConfig{word, bit, field.bits};
    DoubleCoder::CoderConfig_t doubleConfig;
    doubleConfig.initialWord = word;
    doubleConfig.initialBit = bit;
    doubleConfig.bitsNum = field.bits;
    doubleConfig.resolution = field.resolution;
    doubleConfig.minValue = field.minValue;
    doubleConfig.maxValue = field.maxValue;
    switch (field.kind) {
    case CoderKind_t::BoolArray:
        return std::make_unique<BoolArrayCoder>(boolConfig);
    case CoderKind_t::BoolNegatedArray:
        return std::make_unique<BoolNegatedArrayCoder>(boolConfig);
    case CoderKind_t::BoolRandomArray: {
        auto coder = std::make_unique<BoolRandomArrayCoder>(boolConfig);
        for (uint32_t pattern : field.patterns) {
            coder->addMapItem(pattern);
        }
        return coder;
    }
    case CoderKind_t::DoubleTwosComp:
        return std::make_unique<DoubleTwosCompCoder>(doubleConfig);
    case CoderKind_t::DoubleOffsetBinary:
        return std::make_unique<DoubleOffsetBinaryCoder>(doubleConfig);
    case CoderKind_t::MultiRange:
        // build assembles multi-range coders itself, because they need pointers to parts already
        // made.
        break;
    }
    return nullptr;
}

bool RegisterMap::build(
    std::vector<std::unique_ptr<CommandCoder>>& coders, const std::vector<CoderField_t>& fields)
{
    bool allBuilt = true;
    for (const CoderField_t& field : fields) {
        // A refused record is skipped whole before anything is created, and the records after it
        // are still built.
        if (!valid(field)) {
            allBuilt = false;
            continue;
        }
        for (uint16_t i = 0; i < field.count; ++i) {
            // firstIndex moves only the place in the member, not the register position: with
            // firstIndex 2, element 0 goes to index 2 but still lies at the record's own word and
            // bit.
            const uint16_t index = static_cast<uint16_t>(field.firstIndex + i);
            if (field.kind != CoderKind_t::MultiRange) {
                coders.push_back(makeCoder(field, i));
                field.target.store(coders.back().get(), field.range, index);
                continue;
            }
            // The multi-range coder points at its parts, which coders owns
            // like every other coder.
            MultiRangeCoder::MultiRangeConfig_t config;
            // The parts follow this record's i and index; their own count and firstIndex are not
            // read. Their range is, so each value coder can fill a different row of a table.
            coders.push_back(makeCoder(field.parts[0], i));
            config.rangeCoder = static_cast<BoolCoder*>(coders.back().get());
            field.parts[0].target.store(config.rangeCoder, field.parts[0].range, index);
            for (std::size_t p = 1; p < field.parts.size(); ++p) {
                coders.push_back(makeCoder(field.parts[p], i));
                auto* value = static_cast<DoubleCoder*>(coders.back().get());
                field.parts[p].target.store(value, field.parts[p].range, index);
                // config is new for every element, so this list holds just this element's value
                // coders, in range order.
                config.doubleCoders.push_back(value);
            }
            config.thresholds = field.thresholds;
            coders.push_back(std::make_unique<MultiRangeCoder>(config));
            field.target.store(coders.back().get(), field.range, index);
        }
    }
    return allBuilt;
}
