// Fuzz target: the FPGA boards' frame state machine (FrameParser) over a
// small byte ring that the stream wraps around many times.
//
// Input: 16 bytes that choose the frame format and the feeding, then the
// stream. Every frame found is checked against the stream itself: a sync
// word before its type word, a length within the limit and the next sync
// word right after the payload it gives. A frame whose words are taken
// names its kind, gives at least the words its kind has and yields them
// word for word; a frame not taken names no kind or gives fewer. The parser
// then stands past the next sync word when the words taken fill the
// payload, else right after them. A parser that stops taking bytes while
// the ring is full is a failure as well.

#include "devicelib/fpga/FrameParser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::size_t HeaderBytes = 16;

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

uint32_t streamSync(const uint8_t* s, std::size_t pos, uint32_t width)
{
    uint32_t v = 0;
    for (uint32_t k = 0; k < width; ++k) {
        v = (v << 8) | s[pos + k];
    }
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < HeaderBytes) {
        return 0;
    }
    const uint8_t* h = data;
    const uint8_t* stream = data + HeaderBytes;
    const std::size_t streamBytes = size - HeaderBytes;

    // A ring of 64 bytes to 2 KiB.
    const uint32_t ringBytes = 64u << (h[0] % 6);
    const uint32_t mask = ringBytes - 1;

    RxFrameFormat format;
    format.syncBytes = (h[1] & 1) ? 4 : 2;
    format.syncWord = format.syncBytes == 4 ? 0x5AA55AA5u : 0x5AA5u;
    format.blockedDataKind = (h[1] & 2) != 0;
    format.voltageChannels = static_cast<uint16_t>(h[2] % 5);
    format.currentChannels = static_cast<uint16_t>(h[3] % 5);
    // Type words 0 to 15, so that short inputs name them; 15 is absent.
    for (uint16_t k = 0; k < RxFrameKindsNum; ++k) {
        const uint8_t t = static_cast<uint8_t>((h[4 + k / 2] >> (4 * (k % 2))) & 0x0F);
        format.typeWords[k] = t == 0x0F ? RxFrameTypeAbsent : t;
        format.lengths[k] = static_cast<uint16_t>(h[8 + k] % 24);
    }
    // Always room in the ring for the longest frame and both sync words.
    const uint32_t longest = ringBytes - 4 - 2 * format.syncBytes;
    format.maxPayloadBytes = std::min<uint32_t>(2u * (h[15] % 64), longest);
    const uint32_t chunk = 1 + (h[1] >> 2);

    FrameParser parser(format);
    std::vector<uint8_t> ring(ringBytes);
    uint32_t writeOffset = 0;
    uint32_t readOffset = 0;
    uint32_t available = 0;
    // Stream positions of the ring's read offset and of the next byte fed.
    std::size_t readPos = 0;
    std::size_t fed = 0;
    bool firstFrame = true;
    std::vector<int16_t> words;

    while (true) {
        // Feed one chunk, as much as the ring has room for.
        const std::size_t room = ringBytes - available;
        const std::size_t n = std::min<std::size_t>({chunk, room, streamBytes - fed});
        for (std::size_t i = 0; i < n; ++i) {
            ring[writeOffset] = stream[fed + i];
            writeOffset = (writeOffset + 1) & mask;
        }
        fed += n;
        available += static_cast<uint32_t>(n);

        uint32_t bytesToParse = available;
        const uint32_t offsetBefore = readOffset;
        RxFrame frame;
        bool any = false;
        while (true) {
            const uint32_t startOffset = readOffset;
            const uint32_t startBytes = bytesToParse;
            const bool found = parser.nextFrame(ring.data(), mask, readOffset, bytesToParse, frame);
            check(bytesToParse <= startBytes);
            check(((startOffset + (startBytes - bytesToParse)) & mask) == readOffset);
            if (!found) {
                break;
            }
            any = true;
            const std::size_t start = readPos + (available - startBytes);
            const std::size_t payload = start + ((frame.payloadOffset - startOffset) & mask);
            const uint32_t sync = format.syncBytes;
            check(frame.lostBefore >= 0 || firstFrame);
            firstFrame = false;
            // Within what was fed: sync, type and length, payload, sync.
            check(payload >= sync + 4);
            const uint16_t typeWord
                = static_cast<uint16_t>((stream[payload - 4] << 8) | stream[payload - 3]);
            const uint32_t length
                = static_cast<uint32_t>((stream[payload - 2] << 8) | stream[payload - 1]);
            check(2 * length <= format.maxPayloadBytes);
            check(payload + 2 * length + sync <= fed);
            check(streamSync(stream, payload - 4 - sync, sync) == format.syncWord);
            check(streamSync(stream, payload + 2 * length, sync) == format.syncWord);
            // Where the parser stands now, counted from the stream's start.
            const std::size_t next = start + (startBytes - bytesToParse);
            if (frame.kind == RxFrameKindsNum) {
                // Not taken: no kind of that type word, or too few words.
                check(frame.payloadWords == 0);
                for (uint16_t k = 0; k < RxFrameKindsNum; ++k) {
                    if (format.typeWords[k] != RxFrameTypeAbsent && format.typeWords[k] == typeWord
                        && (k != RxFrameKindDataBlocked || format.blockedDataKind)) {
                        check(length < format.payloadWords(static_cast<RxFrameKind_t>(k)));
                        break;
                    }
                }
                check(next == payload);
                continue;
            }
            check(format.typeWords[frame.kind] != RxFrameTypeAbsent);
            check(typeWord == format.typeWords[frame.kind]);
            check(frame.payloadWords == format.payloadWords(frame.kind));
            check(frame.payloadWords <= length);
            check(next
                == payload + 2 * frame.payloadWords + (frame.payloadWords == length ? sync : 0));
            words.assign(frame.payloadWords, 0);
            copyBigEndianWords(
                ring.data(), mask, frame.payloadOffset, words.data(), frame.payloadWords);
            for (uint32_t w = 0; w < frame.payloadWords; ++w) {
                const uint16_t expected = static_cast<uint16_t>(
                    (stream[payload + 2 * w] << 8) | stream[payload + 2 * w + 1]);
                check(static_cast<uint16_t>(words[w]) == expected);
            }
        }
        const uint32_t consumed = available - bytesToParse;
        check(((offsetBefore + consumed) & mask) == readOffset);
        readPos += consumed;
        available = bytesToParse;
        // A full ring must always let the parser move on.
        check(available < ringBytes || consumed > 0 || any);
        if (fed == streamBytes && n == 0 && consumed == 0) {
            break;
        }
    }
    return 0;
}
