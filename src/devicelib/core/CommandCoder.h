#ifndef TAVU_DEVICELIB_CORE_COMMANDCODER_H
#define TAVU_DEVICELIB_CORE_COMMANDCODER_H

#include <cstdint>
#include <vector>

// A bit field of a device's transmit register image: bitsNum bits starting at
// bit initialBit of word initialWord, running on through as many consecutive
// 16-bit words as it needs. The per-word offsets and masks are worked out
// once here, so encoding is a few masked word writes.
//
// Every coder is owned by its device through a CommandCoder pointer, so the
// destructor is virtual.
class CommandCoder {
public:
    CommandCoder(uint16_t initialWord, uint16_t initialBit, uint16_t bitsNum);
    virtual ~CommandCoder();

    // Writes the low bitsNum bits of value into the field, leaving the other
    // bits of the touched words as they were, and widens the changed-word
    // window [startWord, endWord) to cover the field. A field that does not
    // lie inside txWords writes nothing and leaves the window alone.
    void encodeUint(uint32_t value, std::vector<uint16_t>& txWords, uint16_t& startWord,
        uint16_t& endWord) const;

protected:
    uint16_t initialWord;
    uint16_t bitsNum;
    // Number of words the field touches: (initialBit + bitsNum + 15) / 16.
    uint16_t wordsNum;
    // Per touched word, the bit where the field's bits start in it (initialBit
    // in the first word, 0 in the others) and the mask of the field's bits.
    std::vector<uint16_t> bitOffsets;
    std::vector<uint16_t> bitMasks;
};

#endif
