#include "devicelib/fpga/FrameParser.h"

#include "devicelib/core/SampleConversion.h"

#include <cstring>
#include <limits>

namespace {

// wordsNum big-endian words from contiguous bytes.
inline void copyContiguous(const uint8_t* src, int16_t* dst, uint32_t wordsNum)
{
    copyBigEndianRun(src, dst, wordsNum);
}

} // namespace

RxFrameFormat::RxFrameFormat()
{
    typeWords.fill(RxFrameTypeAbsent);
    lengths.fill(0);
}

uint32_t RxFrameFormat::payloadWords(RxFrameKind_t kind) const
{
    const uint32_t length = kind < RxFrameKindsNum ? lengths[kind] : 0;
    const uint32_t total = static_cast<uint32_t>(voltageChannels) + currentChannels;
    switch (kind) {
    case RxFrameKindDataBlocked:
        return total == 0 ? 0 : length / total * total;
    case RxFrameKindDataCurrentOnly:
        return currentChannels == 0 ? 0 : length / currentChannels * currentChannels;
    case RxFrameKindVoltageOnly:
        return voltageChannels;
    default:
        return length;
    }
}

void copyBigEndianWords(
    const uint8_t* ring, uint32_t mask, uint32_t pos, int16_t* dst, uint32_t wordsNum)
{
    const uint64_t ringBytes = static_cast<uint64_t>(mask) + 1;
    while (wordsNum > 0) {
        pos &= mask;
        const uint64_t bytesToEnd = ringBytes - pos;
        const uint32_t contiguous
            = static_cast<uint32_t>(std::min<uint64_t>(wordsNum, bytesToEnd / 2));
        copyContiguous(ring + pos, dst, contiguous);
        dst += contiguous;
        wordsNum -= contiguous;
        pos += 2 * contiguous;
        if (wordsNum > 0 && bytesToEnd % 2 == 1) {
            // A word that straddles the end of the ring.
            *dst++ = static_cast<int16_t>(readBigEndian16(ring, mask, pos));
            --wordsNum;
            pos += 2;
        }
    }
}

FrameParser::FrameParser()
{
    reset();
}

FrameParser::FrameParser(const RxFrameFormat& frameFormat)
    : format(frameFormat)
{
    if (format.syncBytes != 4) {
        format.syncBytes = 2;
        format.syncWord &= 0xFFFFu;
    }
    for (uint16_t k = 0; k < RxFrameKindsNum; ++k) {
        expectedWords[k] = format.payloadWords(static_cast<RxFrameKind_t>(k));
    }
    reset();
}

void FrameParser::reset()
{
    seeking = true;
    lost = std::numeric_limits<int32_t>::min();
}

RxFrameKind_t FrameParser::kindOf(uint16_t typeWord) const
{
    for (uint16_t k = 0; k < RxFrameKindsNum; ++k) {
        if (format.typeWords[k] == RxFrameTypeAbsent || format.typeWords[k] != typeWord) {
            continue;
        }
        if (k == RxFrameKindDataBlocked && !format.blockedDataKind) {
            continue;
        }
        return static_cast<RxFrameKind_t>(k);
    }
    return RxFrameKindsNum;
}

void FrameParser::countLoss()
{
    if (lost < std::numeric_limits<int32_t>::max()) {
        ++lost;
    }
}

bool FrameParser::nextFrame(const uint8_t* ring, uint32_t mask, uint32_t& readOffset,
    uint32_t& bytesToParse, RxFrame& frame)
{
    const uint32_t syncBytes = format.syncBytes;
    const auto syncAt = [&](uint32_t pos) {
        return syncBytes == 4 ? readBigEndian32(ring, mask, pos) == format.syncWord
                              : readBigEndian16(ring, mask, pos) == format.syncWord;
    };
    const auto consume = [&](uint32_t bytes) {
        readOffset = (readOffset + bytes) & mask;
        bytesToParse -= bytes;
    };

    for (;;) {
        if (seeking) {
            if (bytesToParse < syncBytes) {
                return false;
            }
            if (syncAt(readOffset)) {
                consume(syncBytes);
                seeking = false;
            } else {
                consume(1);
                countLoss();
            }
            continue;
        }

        // At a type word, right after a sync word.
        if (bytesToParse < 4) {
            return false;
        }
        const uint16_t typeWord = readBigEndian16(ring, mask, readOffset);
        const uint32_t length = readBigEndian16(ring, mask, readOffset + 2);
        const uint32_t payloadBytes = 2 * length;
        if (payloadBytes > format.maxPayloadBytes) {
            // Not a frame header after all: search on from here.
            seeking = true;
            continue;
        }
        if (bytesToParse < 4 + payloadBytes + syncBytes) {
            return false;
        }
        if (!syncAt(readOffset + 4 + payloadBytes)) {
            seeking = true;
            countLoss();
            continue;
        }
        // A frame: the losses before it are reported here, whether or not
        // its words are taken.
        frame.lostBefore = lost;
        lost = 0;
        frame.payloadOffset = (readOffset + 4) & mask;
        const RxFrameKind_t kind = kindOf(typeWord);
        if (kind < RxFrameKindsNum && length == expectedWords[kind]) {
            // Its kind's words, then past the next frame's sync word: at its
            // type word.
            frame.kind = kind;
            frame.payloadWords = length;
            consume(4 + payloadBytes + syncBytes);
            return true;
        }
        // A frame whose words do not end where the next sync word stands.
        // Its kind's words are taken when the payload holds them (the model's
        // count, not the length field's); a payload shorter than its kind's,
        // or of no kind, gives nothing: unpacked by its kind's count it would
        // take the next frame's sync word and header as samples. The search
        // then goes on right after the words taken, so that every header is
        // read after a sync word: one read inside a payload could pass for a
        // frame.
        seeking = true;
        if (kind < RxFrameKindsNum && length > expectedWords[kind]) {
            frame.kind = kind;
            frame.payloadWords = expectedWords[kind];
            consume(4 + 2 * expectedWords[kind]);
            return true;
        }
        frame.kind = RxFrameKindsNum;
        frame.payloadWords = 0;
        consume(4);
        return true;
    }
}
