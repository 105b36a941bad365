#ifndef TAVU_DEVICELIB_CORE_BOOLNEGATEDARRAYCODER_H
#define TAVU_DEVICELIB_CORE_BOOLNEGATEDARRAYCODER_H

#include "devicelib/core/BoolArrayCoder.h"

// Writes the complement of the value's low bits: for a switch whose hardware
// line is active low, 1 (on) writes 0.
class BoolNegatedArrayCoder : public BoolArrayCoder {
public:
    explicit BoolNegatedArrayCoder(CoderConfig_t config);

    void encode(uint32_t value, std::vector<uint16_t>& txWords, uint16_t& startWord,
        uint16_t& endWord) const override;
};

#endif
