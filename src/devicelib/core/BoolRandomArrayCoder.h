#ifndef TAVU_DEVICELIB_CORE_BOOLRANDOMARRAYCODER_H
#define TAVU_DEVICELIB_CORE_BOOLRANDOMARRAYCODER_H

#include "devicelib/core/BoolArrayCoder.h"

#include <cstdint>
#include <vector>

// Maps an option index to an arbitrary bit pattern. The model adds the
// patterns right after building the coder, option i being the i-th pattern
// added. An index beyond the map writes the first pattern.
class BoolRandomArrayCoder : public BoolArrayCoder {
public:
    explicit BoolRandomArrayCoder(CoderConfig_t config);

    void addMapItem(uint32_t pattern);

    // With an empty map the field is written as 0.
    void encode(uint32_t value, std::vector<uint16_t>& txWords, uint16_t& startWord,
        uint16_t& endWord) const override;

protected:
    std::vector<uint32_t> valueMap;
    uint32_t valueMapNum = 0;
};

#endif
