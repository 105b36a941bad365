#ifndef TAVU_DEVICELIB_CORE_DOUBLEOFFSETBINARYCODER_H
#define TAVU_DEVICELIB_CORE_DOUBLEOFFSETBINARYCODER_H

#include "devicelib/core/DoubleCoder.h"

// Unsigned code counted in resolution steps from the lower end of the range,
// held within 0 .. 2^bitsNum - 1; an inverted coder counts from the upper
// end as the value falls, so code 0 stands for maxValue.
class DoubleOffsetBinaryCoder : public DoubleCoder {
public:
    explicit DoubleOffsetBinaryCoder(CoderConfig_t config);

    double encode(double value, std::vector<uint16_t>& txWords, uint16_t& startWord,
        uint16_t& endWord) const override;
};

#endif
