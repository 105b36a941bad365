#ifndef TAVU_DEVICELIB_CORE_DOUBLECODER_H
#define TAVU_DEVICELIB_CORE_DOUBLECODER_H

#include "devicelib/core/CommandCoder.h"

#include <cstdint>
#include <vector>

// A field that takes a real number: the value is clamped to [minValue,
// maxValue], divided by the resolution and rounded (halves away from zero)
// into an integer code.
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
    // (clamped and quantised), in the caller's sign.
    virtual double encode(double value, std::vector<uint16_t>& txWords, uint16_t& startWord,
        uint16_t& endWord) const = 0;

protected:
    // value clamped into [minValue, maxValue]; NaN gives minValue.
    double clamp(double value) const;

    CoderConfig_t config;
    double resolution;
    double minValue;
    double maxValue;
    bool inverted = false;
};

#endif
