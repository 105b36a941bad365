#ifndef TAVU_DEVICELIB_CORE_DOUBLETWOSCOMPCODER_H
#define TAVU_DEVICELIB_CORE_DOUBLETWOSCOMPCODER_H

#include "devicelib/core/DoubleCoder.h"

// Signed code in two's complement: the field receives round(value /
// resolution), held within the bitsNum-bit signed range. An inverted coder
// encodes the negated value.
class DoubleTwosCompCoder : public DoubleCoder {
public:
    explicit DoubleTwosCompCoder(CoderConfig_t config);

    double encode(double value, std::vector<uint16_t>& txWords, uint16_t& startWord,
        uint16_t& endWord) const override;
};

#endif
