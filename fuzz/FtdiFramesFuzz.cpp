// Fuzz target: the FTDI amplifiers' frame state machine (TravikFrameParser)
// over a small byte ring that the stream wraps around many times.
//
// Input: 4 bytes that choose the ring, the largest payload, the feeding and
// what the owner does with each frame, then the stream. Every frame the
// parser hands out is checked against the stream itself: the sync bytes
// before it, both CRCs, a length within the largest payload, and the frame
// built again from its fields equal to the bytes it came from. A damaged
// payload must really be damaged, the loss count of a frame can never exceed
// the bytes dropped before it, and a parser that stops taking bytes while
// the ring is full is a failure as well.

#include "devicelib/ftdi/wire/TravikFrame.h"
#include "devicelib/ftdi/wire/TravikFrameParser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::size_t HeaderBytes = 4;

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

uint16_t streamWord(const uint8_t* s, std::size_t pos)
{
    return static_cast<uint16_t>(s[pos] | (s[pos + 1] << 8));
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

    // A ring of 64 bytes to 2 KiB, always with room for the longest frame.
    const uint32_t ringBytes = 64u << (h[0] % 6);
    const uint32_t mask = ringBytes - 1;
    const uint32_t maxWords
        = std::min<uint32_t>(h[1] % 128, (ringBytes - TravikFrameOverheadBytes) / 2);
    const uint32_t chunk = 1 + (h[0] >> 3);
    // Bit k (mod 8) of h[2] and h[3]: what the owner does with the k-th
    // frame (accept, reject, or leave it to the next call).
    const uint8_t rejects = h[2];
    const uint8_t leaves = h[3];

    TravikFrameParser parser(maxWords);
    std::vector<uint8_t> ring(ringBytes);
    uint32_t readPos = 0;
    uint32_t unparsed = 0;
    std::size_t fed = 0;
    // Stream position after the last frame taken, and whether one was.
    std::size_t lastFrameEnd = 0;
    bool anyTaken = false;
    unsigned frames = 0;

    while (true) {
        // Feed one chunk behind the unparsed bytes, leaving what the parser
        // still holds untouched.
        const uint32_t held = parser.heldBytes();
        check(unparsed + held <= ringBytes);
        const std::size_t room = ringBytes - unparsed - held;
        const std::size_t n = std::min<std::size_t>({chunk, room, streamBytes - fed});
        for (std::size_t i = 0; i < n; ++i) {
            ring[(readPos + unparsed + i) & mask] = stream[fed + i];
        }
        fed += n;
        unparsed += static_cast<uint32_t>(n);

        bool progress = n > 0;
        while (true) {
            const uint32_t before = unparsed;
            TravikFrameParser::Frame_t frame;
            const TravikFrameParser::Result_t result
                = parser.next(ring.data(), mask, readPos, unparsed, frame);
            if (result == TravikFrameParser::NeedMoreBytes) {
                progress = progress || unparsed != before;
                break;
            }
            progress = true;
            check(frame.words <= maxWords);
            const std::size_t payloadBytes = 2u * frame.words;
            if (result == TravikFrameParser::PayloadCorrupt) {
                // The search resumed at the message id byte.
                const std::size_t msgIdPos = fed - unparsed;
                check(((frame.payloadPos - 8) & mask) == readPos);
                check(msgIdPos >= 2 && msgIdPos + 10 + payloadBytes <= fed);
                check(stream[msgIdPos - 2] == TravikSyncBytes[0]
                    && stream[msgIdPos - 1] == TravikSyncBytes[1]);
                const uint16_t headerCrc = TravikCrc::compute(stream + msgIdPos, 6);
                check(streamWord(stream, msgIdPos + 6) == headerCrc);
                const uint16_t payloadCrc
                    = TravikCrc::compute(stream + msgIdPos + 8, payloadBytes, headerCrc);
                check(streamWord(stream, msgIdPos + 8 + payloadBytes) != payloadCrc);
                continue;
            }

            // A frame: its header was taken, its payload was not.
            const std::size_t payloadPos = fed - unparsed;
            check(frame.payloadPos == readPos);
            check(payloadPos >= TravikFrameHeaderBytes && payloadPos + payloadBytes + 2 <= fed);
            const std::size_t start = payloadPos - TravikFrameHeaderBytes;
            const std::size_t end = payloadPos + payloadBytes + 2;
            check(start >= lastFrameEnd);
            std::vector<uint16_t> payload(frame.words);
            for (std::size_t w = 0; w < frame.words; ++w) {
                // The ring still holds the bytes of the stream.
                check(readLittleEndian16(ring.data(), mask, readPos + 2 * static_cast<uint32_t>(w))
                    == streamWord(stream, payloadPos + 2 * w));
                payload[w] = streamWord(stream, payloadPos + 2 * w);
            }
            // Sync bytes, fields and both CRCs, as the builder writes them.
            const std::vector<uint8_t> built
                = TravikFrameBuilder::build(frame.msgId, frame.opcode, payload);
            check(built.size() == end - start);
            check(std::equal(built.begin(), built.end(), stream + start));

            const unsigned bit = frames++ % 8;
            if ((leaves >> bit) & 1) {
                // The next call takes it as it is.
                lastFrameEnd = end;
                anyTaken = true;
                continue;
            }
            if ((rejects >> bit) & 1) {
                parser.reject(mask, readPos, unparsed);
                check(fed - unparsed == start + 2);
                continue;
            }
            const int32_t lost = parser.accept(mask, readPos, unparsed);
            check(fed - unparsed == end);
            // Every loss counted is a byte dropped since the last frame.
            if (anyTaken) {
                check(lost >= 0 && static_cast<std::size_t>(lost) <= start - lastFrameEnd);
            }
            check(parser.lossCount() == 0);
            lastFrameEnd = end;
            anyTaken = true;
        }
        // A full ring must always let the parser move on.
        if (!progress) {
            check(fed == streamBytes);
            break;
        }
    }
    return 0;
}
