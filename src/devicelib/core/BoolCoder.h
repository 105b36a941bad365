#ifndef TAVU_DEVICELIB_CORE_BOOLCODER_H
#define TAVU_DEVICELIB_CORE_BOOLCODER_H

#include "devicelib/core/CommandCoder.h"

#include <cstdint>
#include <vector>

// A field that takes an integer: a switch, a bit per channel, an option
// index. The subclasses decide which bit pattern an integer becomes.
class BoolCoder : public CommandCoder {
public:
    struct CoderConfig_t {
        uint16_t initialWord = 0;
        uint16_t initialBit = 0;
        uint16_t bitsNum = 0;
    };

    explicit BoolCoder(CoderConfig_t config);

    // Writes the pattern of value into the field and widens the changed-word
    // window [startWord, endWord) to cover it.
    virtual void encode(uint32_t value, std::vector<uint16_t>& txWords, uint16_t& startWord,
        uint16_t& endWord) const = 0;

protected:
    CoderConfig_t config;
};

#endif
