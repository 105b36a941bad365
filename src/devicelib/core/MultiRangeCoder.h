#ifndef TAVU_DEVICELIB_CORE_MULTIRANGECODER_H
#define TAVU_DEVICELIB_CORE_MULTIRANGECODER_H

#include "devicelib/core/BoolCoder.h"
#include "devicelib/core/CommandCoder.h"
#include "devicelib/core/DoubleCoder.h"

#include <cstdint>
#include <vector>

// A value with several ranges on the device: a range-selection field plus
// one numeric coder per range. The thresholds separate the ranges (range i
// holds the values below thresholds[i] and at or above thresholds[i - 1]),
// so there is one more range than thresholds. The range follows the value
// unless a fixed range was chosen with setEncodingRange.
//
// The sub-coders are not owned here: the device owns every coder it made.
class MultiRangeCoder : public CommandCoder {
public:
    struct MultiRangeConfig_t {
        BoolCoder* rangeCoder = nullptr;
        std::vector<DoubleCoder*> doubleCoders;
        std::vector<double> thresholds;
    };

    explicit MultiRangeCoder(MultiRangeConfig_t config);

    // Writes the range index and the value's code, widening the changed-word
    // window with both, and answers what the value's coder answers. A range
    // without a coder writes nothing and answers the value unchanged; so
    // does NaN, which selects no range.
    double encode(
        double value, std::vector<uint16_t>& txWords, uint16_t& startWord, uint16_t& endWord) const;

    // 0 .. rangesNum fixes that range; any other number returns to choosing
    // the range from the value.
    void setEncodingRange(int32_t range);

    void getConfig(MultiRangeConfig_t& out) const;

protected:
    BoolCoder* rangeCoder;
    std::vector<DoubleCoder*> doubleCoders;
    std::vector<double> thresholds;
    bool fixedRange = false;
    int32_t selectedRange = 0;
    // The number of thresholds; ranges are 0 .. rangesNum.
    int32_t rangesNum;
};

#endif
