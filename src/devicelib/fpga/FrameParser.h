#ifndef TAVU_DEVICELIB_FPGA_FRAMEPARSER_H
#define TAVU_DEVICELIB_FPGA_FRAMEPARSER_H

// The wire format of the FPGA boards' measurement stream and the state
// machine that cuts it into frames.
//
// A frame is, every field big-endian:
//   sync word   2 bytes (Opal Kelly modules) or 4 bytes (USB data board)
//   type word   2 bytes: names the frame kind (the model's table)
//   length      2 bytes: payload length in 16-bit words
//   payload     length words
// and counts as complete only when the next frame's sync word follows its
// payload directly. There is no checksum.
//
// The parser knows nothing of threads, locks or queues: it walks a byte ring
// and answers one accepted frame at a time, so a test can run it over a
// hand-built ring.

#include <array>
#include <cstdint>

// The kinds of frame a model may define, in the order in which a frame's
// type word is matched against them.
enum RxFrameKind_t : uint16_t {
    // Whole samples: the voltage words then the current words of each.
    RxFrameKindData = 0,
    // All voltage words sample by sample, then all current words (USB data
    // board only).
    RxFrameKindDataBlocked = 1,
    // Current words only; the voltages are those of the last voltage-only
    // frame.
    RxFrameKindDataCurrentOnly = 2,
    // One word per voltage channel; stored, not queued.
    RxFrameKindVoltageOnly = 3,
    RxFrameKindHeader = 4,
    RxFrameKindTail = 5,
    RxFrameKindAuxiliary = 6,
    RxFrameKindsNum = 7
};

// Type word of a kind the model does not have.
constexpr uint16_t RxFrameTypeAbsent = 0xFFFF;

// What a parser needs to know of a model and its transport.
struct RxFrameFormat {
    // 2 or 4.
    uint32_t syncBytes = 2;
    // Compared on its low 16 bits when syncBytes is 2.
    uint32_t syncWord = 0x5AA5;
    // Whether RxFrameKindDataBlocked frames are recognised.
    bool blockedDataKind = false;
    // Longest payload accepted; a longer length field is not a frame.
    uint32_t maxPayloadBytes = 0;
    // Per kind, the type word that names it (RxFrameTypeAbsent: none) and
    // its payload length in words as the model states it.
    std::array<uint16_t, RxFrameKindsNum> typeWords;
    std::array<uint16_t, RxFrameKindsNum> lengths;
    uint16_t voltageChannels = 0;
    uint16_t currentChannels = 0;

    RxFrameFormat();

    // Words the payload of a frame of this kind holds, and so the value its
    // length field must carry: the model's length for whole-sample, header,
    // tail and auxiliary frames, whole samples of the channels a data frame
    // carries, one word per voltage channel for a voltage-only frame.
    uint32_t payloadWords(RxFrameKind_t kind) const;
};

// One frame found: a sync word, a header within the limits and the next
// sync word right after the payload.
struct RxFrame {
    // RxFrameKindsNum: a frame whose words are not taken (its type word names
    // no kind, or its payload is shorter than its kind's).
    RxFrameKind_t kind = RxFrameKindData;
    // Ring position of the first payload byte.
    uint32_t payloadOffset = 0;
    // The words the frame's kind takes from the payload (the model's count,
    // never more than the length field); 0 for a frame not taken.
    uint32_t payloadWords = 0;
    // The loss count when the frame was found: bytes stepped over while
    // seeking a sync word plus frames rejected, since the previous frame
    // found. Negative until the first frame was found, so that what
    // precedes it is never reported.
    int32_t lostBefore = 0;
};

// The big-endian word at ring position pos (positions are masked).
inline uint16_t readBigEndian16(const uint8_t* ring, uint32_t mask, uint32_t pos)
{
    return static_cast<uint16_t>((ring[pos & mask] << 8) | ring[(pos + 1) & mask]);
}

inline uint32_t readBigEndian32(const uint8_t* ring, uint32_t mask, uint32_t pos)
{
    return (static_cast<uint32_t>(readBigEndian16(ring, mask, pos)) << 16)
        | readBigEndian16(ring, mask, pos + 2);
}

// Converts wordsNum big-endian words starting at ring position pos into
// dst, one word at a time and across the end of the ring.
void copyBigEndianWords(
    const uint8_t* ring, uint32_t mask, uint32_t pos, int16_t* dst, uint32_t wordsNum);

// The frame state machine. Its state (seeking a sync word or standing at a
// frame's type word, and the loss count) carries from one pass to the next,
// so a frame may arrive in pieces.
//
// A frame is found when its length is within maxPayloadBytes and the next
// sync word follows its payload. A length beyond the limit restarts the
// search where the header was, counting nothing; a missing trailing sync
// word counts one lost frame and restarts the search there too. The search
// steps one byte at a time and counts each byte stepped over.
//
// Of a frame found, its kind's words are taken (as many as the model's table
// gives). When they fill the payload, the parser moves past the next sync
// word, to the next header. A longer payload gives its kind's words and the
// search goes on after them; a frame whose type word names no kind, or whose
// payload is shorter than its kind's, gives nothing and the search goes on
// from the start of its payload. So every header is read right after a sync
// word.
class FrameParser {
public:
    FrameParser();
    explicit FrameParser(const RxFrameFormat& format);

    // Back to seeking a sync word, with the loss count of a new stream.
    void reset();

    // Walks the ring from readOffset over at most bytesToParse bytes. Answers
    // true with the next frame found (kind RxFrameKindsNum when none of its
    // words are taken), having moved past it as described above; answers
    // false when the bytes run out, having moved only past bytes it is done
    // with (a frame whose payload has not fully arrived is looked at again
    // from its type word). Both references are kept up to date in either
    // case.
    bool nextFrame(const uint8_t* ring, uint32_t mask, uint32_t& readOffset, uint32_t& bytesToParse,
        RxFrame& frame);

private:
    // The kind named by a type word, or RxFrameKindsNum.
    RxFrameKind_t kindOf(uint16_t typeWord) const;
    void countLoss();

    RxFrameFormat format;
    std::array<uint32_t, RxFrameKindsNum> expectedWords{};
    bool seeking = true;
    int32_t lost = 0;
};

#endif
