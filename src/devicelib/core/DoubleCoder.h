#ifndef TAVU_DEVICELIB_CORE_DOUBLECODER_H
#define TAVU_DEVICELIB_CORE_DOUBLECODER_H

#include "devicelib/core/CommandCoder.h"

#include <cstdint>
#include <vector>

// A field that takes a real number: the value is clamped to [minValue,
// maxValue], divided by the resolution and rounded (halves away from zero)
// into an integer code.
//
// A NaN has no code: encode writes nothing, leaves the window as it was and
// answers NaN, so the field keeps what it held. An infinite value is clamped
// like any other value beyond a limit.
//
// A code is held within what the field holds (lowestCode .. highestCode):
// a range may reach further than its field, and the low bits of a code
// beyond the field would stand for a value at its other end (the largest
// positive offset written as the largest negative one). The answer is the
// value of the code written.
//
// A configuration whose minimum lies above its maximum, or whose resolution
// is negative, describes a field whose sign is reversed on the device: the
// limits are stored in order, the resolution as its magnitude, and inverted
// is set.
class DoubleCoder : public CommandCoder {
public:
    struct CoderConfig_t {
        uint16_t initialWord = 0;
        uint16_t initialBit = 0;
        uint16_t bitsNum = 0;
        double resolution = 1.0;
        double minValue = 0.0;
        double maxValue = 0.0;
    };

    explicit DoubleCoder(CoderConfig_t config);

    // Writes the code of value into the field, widens the changed-word
    // window [startWord, endWord) and answers the value the code stands for
    // (clamped and quantised), in the caller's sign. NaN: nothing written,
    // NaN answered.
    virtual double encode(double value, std::vector<uint16_t>& txWords, uint16_t& startWord,
        uint16_t& endWord) const = 0;

protected:
    // value clamped into [minValue, maxValue]; the infinities give the
    // limits. Not for NaN, which encode turns away first.
    double clamp(double value) const;
    // steps rounded to the nearest integer, halves away from zero, and held
    // within [lowest, highest] (integers that an int64_t holds), so that a
    // code is never converted from a double beyond its type's range; NaN
    // gives 0.
    static int64_t roundedCode(double steps, double lowest, double highest);

    CoderConfig_t config;
    double resolution;
    double minValue;
    double maxValue;
    bool inverted = false;
    // The codes the field holds, set by the subclass for its code form.
    double lowestCode = 0.0;
    double highestCode = 0.0;
};

#endif
