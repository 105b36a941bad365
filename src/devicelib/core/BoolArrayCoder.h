/*
 * Declares the plain integer coder, from which the negating and pattern-mapping coders derive to
 * override encode.
 */
#ifndef TAVU_DEVICELIB_CORE_BOOLARRAYCODER_H
#define TAVU_DEVICELIB_CORE_BOOLARRAYCODER_H

#include "devicelib/core/BoolCoder.h"

// Writes the value's own low bits.
class BoolArrayCoder : public BoolCoder {
public:
    explicit BoolArrayCoder(CoderConfig_t config);

    void encode(uint32_t value, std::vector<uint16_t>& txWords, uint16_t& startWord,
        uint16_t& endWord) const override;
};

#endif
