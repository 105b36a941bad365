#include "devicelib/core/CommandCoder.h"

#include <algorithm>

CommandCoder::CommandCoder(uint16_t initialWord, uint16_t initialBit, uint16_t bitsNum)
    // A first bit of 16 or more names a bit of a later word.
    : initialWord(static_cast<uint16_t>(initialWord + (initialBit >> 4)))
    , bitsNum(bitsNum)
    , wordsNum(
          static_cast<uint16_t>(((initialBit & 15u) + static_cast<uint32_t>(bitsNum) + 15) >> 4))
{
    initialBit &= 15u;
    bitOffsets.reserve(wordsNum);
    bitMasks.reserve(wordsNum);
    uint32_t offset = initialBit;
    uint32_t remaining = bitsNum;
    for (uint16_t i = 0; i < wordsNum; ++i) {
        // The bits of this word: from the offset up to the end of the field
        // or of the word, whichever comes first.
        const uint32_t bits = std::min<uint32_t>(offset + remaining, 16) - offset;
        bitOffsets.push_back(static_cast<uint16_t>(offset));
        bitMasks.push_back(static_cast<uint16_t>(((1u << bits) - 1u) << offset));
        offset = 0;
        remaining -= bits;
    }
}

CommandCoder::~CommandCoder() = default;

void CommandCoder::encodeUint(
    uint32_t value, std::vector<uint16_t>& txWords, uint16_t& startWord, uint16_t& endWord) const
{
    const std::size_t fieldEnd = static_cast<std::size_t>(initialWord) + wordsNum;
    if (wordsNum == 0 || fieldEnd > txWords.size()) {
        return;
    }
    if (initialWord < startWord) {
        startWord = initialWord;
    }
    if (endWord < fieldEnd) {
        endWord = static_cast<uint16_t>(fieldEnd);
    }
    for (uint16_t i = 0; i < wordsNum; ++i) {
        uint16_t& word = txWords[initialWord + i];
        const uint16_t mask = bitMasks[i];
        word = static_cast<uint16_t>((word & ~mask) | ((value << bitOffsets[i]) & mask));
        // The offset is below 16, so the shift is 1 to 16 bits.
        value >>= (16 - bitOffsets[i]);
    }
}
