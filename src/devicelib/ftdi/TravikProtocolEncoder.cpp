#include "devicelib/ftdi/TravikProtocolEncoder.h"

#include "devicelib/ftdi/wire/TravikCodes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

namespace {

// The filler of the unused words of a step item.
constexpr uint16_t FillerA = 0xF00D;
constexpr uint16_t FillerB = 0xBAAD;

// Whether values can be coded in steps of range.
bool usable(const RangedMeasurement_t& range)
{
    return std::isfinite(range.step) && range.step > 0.0;
}

// value expressed in the prefix of range (its unit text is not compared).
double inPrefixOf(Measurement_t value, const RangedMeasurement_t& range)
{
    value.convertToPrefix(range.prefix);
    return value.value;
}

// A value in range's prefix passes with half a step of tolerance on either
// side; NaN never passes.
bool passes(double x, const RangedMeasurement_t& range)
{
    const double half = range.step / 2.0;
    return x >= range.min - half && x <= range.max + half;
}

// The value in steps of range, rounded half away from zero.
int32_t codeOf(double x, const RangedMeasurement_t& range)
{
    return travikCode(x, range.step);
}

// A code as two words, low word first (two's complement).
void appendCode(std::vector<uint16_t>& words, int32_t code)
{
    appendTravikCode(words, code);
}

bool allFinite(std::initializer_list<double> values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The words of an item after its value words: index, next index,
// repetitions, whether the steps apply per repetition.
void appendItemTail(std::vector<uint16_t>& words, uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps)
{
    words.push_back(itemIdx);
    words.push_back(nextItemIdx);
    words.push_back(loopReps);
    words.push_back(applySteps ? 1 : 0);
}

// The words of a ramp or sine item: its three values, each followed by a
// zero code, then the tail.
void setSwingItemWords(std::vector<uint16_t>& words, const std::array<int32_t, 3>& codes,
    uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps, bool applySteps)
{
    words.clear();
    words.reserve(TravikProtocolEncoder::ItemWords);
    for (int32_t code : codes) {
        appendCode(words, code);
        appendCode(words, 0);
    }
    appendItemTail(words, itemIdx, nextItemIdx, loopReps, applySteps);
}

} // namespace

// ---- structure --------------------------------------------------------------------

ErrorCodes_t TravikProtocolEncoder::checkStructure(uint16_t itemsNum, uint32_t maxItemsNum,
    const RangedMeasurement_t* restRange, const Measurement_t& rest)
{
    if (itemsNum > maxItemsNum) {
        return ErrorValueOutOfRange;
    }
    if (restRange == nullptr || !usable(*restRange)) {
        return ErrorFeatureNotImplemented;
    }
    // The rest value comes from a protocol file: one the amplifier could not
    // hold is refused before anything is sent.
    const double restValue = inPrefixOf(rest, *restRange);
    if (!std::isfinite(restValue) || !passes(restValue, *restRange)) {
        return ErrorValueOutOfRange;
    }
    return Success;
}

std::vector<uint16_t> TravikProtocolEncoder::beginProtocol(uint16_t protocolId, uint16_t itemsNum,
    uint16_t sweepsNum, const Measurement_t& rest, const RangedMeasurement_t& restRange)
{
    lastSweepIdx_ = static_cast<double>(sweepsNum) - 1.0;
    itemsNum_ = itemsNum;
    itemsSet_ = 0;
    std::vector<uint16_t> words{protocolId, itemsNum, sweepsNum};
    appendCode(words, codeOf(inPrefixOf(rest, restRange), restRange));
    return words;
}

// ---- items ----------------------------------------------------------------------------

ErrorCodes_t TravikProtocolEncoder::encodeStepItem(const RangedMeasurement_t* valueRange,
    const RangedMeasurement_t& times, uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps,
    bool applySteps, const Measurement_t& x0, const Measurement_t& xStep, const Measurement_t& t0,
    const Measurement_t& tStep, std::vector<uint16_t>& words) const
{
    if (valueRange == nullptr || !usable(*valueRange) || !usable(times)) {
        return ErrorFeatureNotImplemented;
    }
    const RangedMeasurement_t& values = *valueRange;
    const double first = inPrefixOf(x0, values);
    const double step = inPrefixOf(xStep, values);
    const double duration = inPrefixOf(t0, times);
    const double durationStep = inPrefixOf(tStep, times);
    // The steps taken by the last sweep (and, when they apply per
    // repetition, by the last repetition), counted in doubles so that no
    // count overflows.
    const double n = (applySteps ? static_cast<double>(loopReps) - 1.0 : 0.0) + lastSweepIdx_;
    if (!allFinite({first, step, duration, durationStep}) || !passes(first, values)
        || !passes(first + n * step, values) || !passes(duration, times)
        || !passes(duration + n * durationStep, times) || itemIdx >= itemsNum_) {
        return ErrorValueOutOfRange;
    }
    words.clear();
    words.reserve(ItemWords);
    appendCode(words, codeOf(first, values));
    appendCode(words, codeOf(step, values));
    appendCode(words, codeOf(duration, times));
    appendCode(words, codeOf(durationStep, times));
    words.insert(words.end(), {FillerA, FillerB, FillerA, FillerB});
    appendItemTail(words, itemIdx, nextItemIdx, loopReps, applySteps);
    return Success;
}

ErrorCodes_t TravikProtocolEncoder::encodeRampItem(const RangedMeasurement_t* valueRange,
    const RangedMeasurement_t& times, uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps,
    bool applySteps, const Measurement_t& x0, const Measurement_t& xFinal, const Measurement_t& t0,
    std::vector<uint16_t>& words) const
{
    if (valueRange == nullptr || !usable(*valueRange) || !usable(times)) {
        return ErrorFeatureNotImplemented;
    }
    const RangedMeasurement_t& values = *valueRange;
    const double first = inPrefixOf(x0, values);
    const double last = inPrefixOf(xFinal, values);
    const double duration = inPrefixOf(t0, times);
    if (!allFinite({first, last, duration}) || !passes(first, values) || !passes(last, values)
        || !passes(duration, times) || itemIdx >= itemsNum_) {
        return ErrorValueOutOfRange;
    }
    setSwingItemWords(words, {codeOf(first, values), codeOf(last, values), codeOf(duration, times)},
        itemIdx, nextItemIdx, loopReps, applySteps);
    return Success;
}

ErrorCodes_t TravikProtocolEncoder::encodeSineItem(const RangedMeasurement_t* valueRange,
    const RangedMeasurement_t& frequencies, uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, const Measurement_t& x0, const Measurement_t& xAmp,
    const Measurement_t& freq, std::vector<uint16_t>& words) const
{
    if (valueRange == nullptr || !usable(*valueRange) || !usable(frequencies)) {
        return ErrorFeatureNotImplemented;
    }
    const RangedMeasurement_t& values = *valueRange;
    const double offset = inPrefixOf(x0, values);
    const double amplitude = inPrefixOf(xAmp, values);
    const double frequency = inPrefixOf(freq, frequencies);
    const double half = values.step / 2.0;
    // The whole swing stays within the range.
    if (!allFinite({offset, amplitude, frequency}) || !(amplitude >= 0.0)
        || !(offset - amplitude >= values.min - half) || !(offset + amplitude <= values.max + half)
        || !passes(frequency, frequencies) || itemIdx >= itemsNum_) {
        return ErrorValueOutOfRange;
    }
    setSwingItemWords(words,
        {codeOf(offset, values), codeOf(amplitude, values), codeOf(frequency, frequencies)},
        itemIdx, nextItemIdx, loopReps, applySteps);
    return Success;
}

ErrorCodes_t TravikProtocolEncoder::acceptItem(uint16_t nextItemIdx)
{
    ++itemsSet_;
    // A loop goes back to an item already accepted, or on to the item right
    // after this one, never further.
    if (nextItemIdx > itemsSet_) {
        return ErrorInvalidProtocolLoop;
    }
    return Success;
}

Measurement_t TravikProtocolEncoder::restWithin(
    Measurement_t rest, const RangedMeasurement_t* range)
{
    if (range == nullptr || !usable(*range)) {
        return rest;
    }
    const double value = inPrefixOf(rest, *range);
    if (std::isfinite(value) && passes(value, *range)) {
        return rest;
    }
    // A rest value the selected range no longer holds (it was taken under
    // another range) is brought to the nearest end of the range.
    const double held = std::isnan(value) ? 0.0 : std::min(std::max(value, range->min), range->max);
    return Measurement_t(held, range->prefix, range->unit);
}

// ---- output triggers ----------------------------------------------------------------

ErrorCodes_t TravikProtocolEncoder::encodeOutputTriggerEvent(uint16_t eventIdx, bool flagA,
    bool flagB, uint16_t selector, const Measurement_t& time, const TriggerLimits_t& limits,
    const RangedMeasurement_t& times, std::vector<uint16_t>& words)
{
    if (eventIdx >= limits.eventsNum || selector >= limits.outputsNum) {
        return ErrorValueOutOfRange;
    }
    if (!usable(times)) {
        return ErrorFeatureNotImplemented;
    }
    const double t = inPrefixOf(time, times);
    if (!std::isfinite(t)) {
        return ErrorValueOutOfRange;
    }
    words
        = {eventIdx, static_cast<uint16_t>((flagA ? 0x8000 : 0) + (flagB ? 0x100 : 0) + selector)};
    appendCode(words, codeOf(t, times));
    return Success;
}

ErrorCodes_t TravikProtocolEncoder::encodeRepetitiveOutputTrigger(uint16_t repetitions, bool flagA,
    bool flagB, uint16_t selector, const Measurement_t& t0, const Measurement_t& t1,
    const Measurement_t& t2, const Measurement_t& t3, const TriggerLimits_t& limits,
    const RangedMeasurement_t& times, std::vector<uint16_t>& words)
{
    if (!limits.repetitiveAvailable || selector >= limits.outputsNum) {
        return ErrorValueOutOfRange;
    }
    if (!usable(times)) {
        return ErrorFeatureNotImplemented;
    }
    const double start = inPrefixOf(t0, times);
    double from = inPrefixOf(t1, times);
    const double to = inPrefixOf(t2, times);
    const double period = inPrefixOf(t3, times);
    if (!allFinite({start, from, to, period})) {
        return ErrorValueOutOfRange;
    }
    if (from >= to) {
        from = to - times.step;
    }
    if (period < -times.step / 2.0) {
        // As many repetitions as fit between the two times; a quotient that
        // is not positive allows none.
        flagB = false;
        const double fit = std::floor((to - from) / period);
        repetitions = fit <= 0.0
            ? 0
            : static_cast<uint16_t>(std::min<double>(repetitions, std::min(fit, 65535.0)));
    }
    words = {
        repetitions, static_cast<uint16_t>((flagA ? 0 : 0x8000) + (flagB ? 0x100 : 0) + selector)};
    appendCode(words, codeOf(start, times));
    appendCode(words, codeOf(to - from, times));
    appendCode(words, codeOf(period, times));
    appendCode(words, codeOf(from, times));
    return Success;
}
