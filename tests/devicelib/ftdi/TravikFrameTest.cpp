// The frame of the FTDI family's link: CRC, frame layout and the byte parser,
// fed byte streams in one piece and in pieces.

#include "devicelib/ftdi/wire/TravikFrame.h"
#include "devicelib/ftdi/wire/TravikFrameParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes frameBytes(uint16_t msgId, uint16_t opcode, const std::vector<uint16_t>& payload)
{
    return TravikFrameBuilder::build(msgId, opcode, payload);
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(TravikFrame, CrcAndFramesMatchTheWorkedValues)
{
    const std::string digits = "123456789";
    EXPECT_EQ(
        TravikCrc::compute(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0x1C2B);

    struct Case {
        uint16_t msgId;
        uint16_t opcode;
        std::vector<uint16_t> payload;
        Bytes expected;
    };
    // clang-format off
    const Case cases[] = {
        {7, 0x0003, {},  {0xA5, 0x5A, 0x07, 0x00, 0x03, 0x00, 0x00, 0x00, 0x38, 0xAC, 0x38, 0xAC}},
        {1, 0x8001, {7}, {0xA5, 0x5A, 0x01, 0x00, 0x01, 0x80, 0x01, 0x00, 0xDA, 0xC4, 0x07, 0x00, 0x30, 0x29}},
        {0, 0x0401, {3}, {0xA5, 0x5A, 0x00, 0x00, 0x01, 0x04, 0x01, 0x00, 0xE0, 0x66, 0x03, 0x00, 0xF1, 0x09}},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(frameBytes(c.msgId, c.opcode, c.payload), c.expected) << "opcode " << c.opcode;
    }

    // A payload taken from a ring across its end gives the same frame.
    std::vector<uint16_t> ring(8, 0);
    ring[6] = 0x1111;
    ring[7] = 0x2222;
    ring[0] = 0x3333;
    Bytes fromRing(TravikFrameBuilder::frameBytes(3));
    TravikFrameBuilder::build(fromRing.data(), 9, 0x0802, ring.data(), 7, 6, 3);
    EXPECT_EQ(fromRing, frameBytes(9, 0x0802, {0x1111, 0x2222, 0x3333}));
}

// ---- the parser over byte streams ------------------------------------------------

// What the parser reported, in order: a frame (opcode, id and the loss
// count taken with it) or a damaged payload.
struct Event {
    bool corrupt = false;
    uint16_t opcode = 0;
    uint16_t msgId = 0;
    int32_t lost = 0;
    bool operator==(const Event& o) const
    {
        return corrupt == o.corrupt && opcode == o.opcode && msgId == o.msgId && lost == o.lost;
    }
};

std::ostream& operator<<(std::ostream& os, const Event& e)
{
    return os << (e.corrupt ? "corrupt " : "frame ") << std::hex << e.opcode << std::dec << " id "
              << e.msgId << " lost " << e.lost;
}

Event frameEvent(uint16_t opcode, uint16_t msgId, int32_t lost)
{
    return Event{false, opcode, msgId, lost};
}
Event corruptEvent(uint16_t opcode, uint16_t msgId)
{
    return Event{true, opcode, msgId, 0};
}

// Feeds bytes into a ring of ringBytes in pieces of `piece` bytes, parsing
// after each piece, and takes every frame whole. A loss count below zero is
// reported as -1.
std::vector<Event> parse(const Bytes& bytes, std::size_t piece, uint32_t maxPayloadWords = 26,
    uint32_t ringBytes = 256, uint32_t startPos = 0)
{
    TravikFrameParser parser(maxPayloadWords);
    Bytes ring(ringBytes, 0);
    const uint32_t mask = ringBytes - 1;
    uint32_t readPos = startPos;
    uint32_t writePos = startPos;
    uint32_t unparsed = 0;
    std::vector<Event> events;
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t n = std::min(piece, bytes.size() - done);
        // The feeder keeps off the bytes the parser is not done with.
        EXPECT_LE(unparsed + parser.heldBytes() + n, ringBytes);
        for (std::size_t i = 0; i < n; ++i) {
            ring[(writePos + i) & mask] = bytes[done + i];
        }
        writePos = (writePos + static_cast<uint32_t>(n)) & mask;
        unparsed += static_cast<uint32_t>(n);
        done += n;
        for (;;) {
            TravikFrameParser::Frame_t f;
            const TravikFrameParser::Result_t r
                = parser.next(ring.data(), mask, readPos, unparsed, f);
            if (r == TravikFrameParser::NeedMoreBytes) {
                break;
            }
            if (r == TravikFrameParser::PayloadCorrupt) {
                events.push_back(corruptEvent(f.opcode, f.msgId));
                continue;
            }
            const int32_t lost = parser.accept(mask, readPos, unparsed);
            events.push_back(frameEvent(f.opcode, f.msgId, lost < 0 ? -1 : lost));
        }
        EXPECT_EQ((readPos + unparsed) & mask, writePos);
    }
    return events;
}

// A frame whose payload CRC is damaged.
Bytes damaged(Bytes frame)
{
    frame[frame.size() - 1] ^= 0x5A;
    return frame;
}

// The bytes of a frame as the payload words of another.
std::vector<uint16_t> asWords(const Bytes& bytes)
{
    std::vector<uint16_t> words((bytes.size() + 1) / 2, 0);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return words;
}

TEST(TravikFrameParser, FindsFramesInByteStreams)
{
    const Bytes first = frameBytes(1, 0x9401, {1, 2, 3, 4});
    const Bytes second = frameBytes(2, 0x9403, {9});
    const Bytes inner = frameBytes(5, 0x9404, {0x7777});
    const Bytes damagedOuter = damaged(frameBytes(0x0102, 0x0304, asWords(inner)));
    // A header with a good CRC but a length beyond the largest payload.
    Bytes oversize = frameBytes(4, 0x9402, std::vector<uint16_t>(27, 0));
    oversize.resize(TravikFrameHeaderBytes);
    Bytes badHeader = frameBytes(6, 0x9401, {1});
    badHeader[8] ^= 0x01;
    const Bytes twoWordData = frameBytes(8, 0x9402, {0, 0});
    const Bytes ackWithFrameInside = frameBytes(9, 0x8001, asWords(inner));

    struct Case {
        const char* name;
        Bytes stream;
        std::vector<Event> expected;
    };
    const Case cases[] = {
        // Bytes before the first frame are never reported.
        {"start in the middle of a frame", Bytes(first.begin() + 5, first.end()) + second,
            {frameEvent(0x9403, 2, -1)}},
        {"frames back to back lose nothing", first + second,
            {frameEvent(0x9401, 1, -1), frameEvent(0x9403, 2, 0)}},
        // The search resumes after the damaged frame's sync bytes and finds
        // the frame inside its payload: the damaged frame and its eight
        // header bytes are lost, then the two bytes of its payload CRC.
        {"damaged payload", first + damagedOuter + second,
            {frameEvent(0x9401, 1, -1), corruptEvent(0x0304, 0x0102), frameEvent(0x9404, 5, 9),
                frameEvent(0x9403, 2, 2)}},
        // One loss for the corrupt header, eight for the bytes after it.
        {"length beyond the largest payload", first + oversize + second,
            {frameEvent(0x9401, 1, -1), frameEvent(0x9403, 2, 9)}},
        {"wrong header CRC", first + badHeader + second,
            {frameEvent(0x9401, 1, -1), frameEvent(0x9403, 2, 12)}},
        {"A5 A5 5A loses only the first byte", first + Bytes{0xA5} + second,
            {frameEvent(0x9401, 1, -1), frameEvent(0x9403, 2, 1)}},
        {"a two-word data frame is still a frame", first + twoWordData + second,
            {frameEvent(0x9401, 1, -1), frameEvent(0x9402, 8, 0), frameEvent(0x9403, 2, 0)}},
        // Taken whole: the frame in its payload is not found again.
        {"an acknowledgement is taken whole", first + ackWithFrameInside + second,
            {frameEvent(0x9401, 1, -1), frameEvent(0x8001, 9, 0), frameEvent(0x9403, 2, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.stream, c.stream.size()), c.expected);
        // Split at every byte, and across the end of a small ring.
        EXPECT_EQ(parse(c.stream, 1), c.expected);
        EXPECT_EQ(parse(c.stream, 7, 26, 128, 120), c.expected);
    }
}

TEST(TravikFrameParser, RejectingAFrameResumesAfterItsSyncBytesAndCountsALoss)
{
    const Bytes first = frameBytes(1, 0x9401, {1});
    const Bytes rejected = frameBytes(2, 0x9402, {0xAAAA, 0xBBBB, 50});
    const Bytes last = frameBytes(3, 0x9403, {9});
    const Bytes stream = first + rejected + last;
    TravikFrameParser parser(26);
    Bytes ring(stream);
    ring.resize(256);
    uint32_t readPos = 0;
    uint32_t unparsed = static_cast<uint32_t>(stream.size());
    TravikFrameParser::Frame_t f;
    ASSERT_EQ(parser.next(ring.data(), 255, readPos, unparsed, f), TravikFrameParser::FrameReady);
    parser.accept(255, readPos, unparsed);
    ASSERT_EQ(parser.next(ring.data(), 255, readPos, unparsed, f), TravikFrameParser::FrameReady);
    EXPECT_EQ(f.opcode, 0x9402);
    parser.reject(255, readPos, unparsed);
    EXPECT_EQ(readPos, first.size() + 2);
    ASSERT_EQ(parser.next(ring.data(), 255, readPos, unparsed, f), TravikFrameParser::FrameReady);
    EXPECT_EQ(f.opcode, 0x9403);
    // The rejected frame and the 16 bytes of it after its sync bytes.
    EXPECT_EQ(parser.accept(255, readPos, unparsed), 17);
    EXPECT_EQ(unparsed, 0u);
}

// Any byte stream: random bytes, truncated frames, huge lengths and wrong
// CRCs among good frames, fed in random pieces into a ring that wraps many
// times. Nothing is read outside the ring and every good frame is found.
TEST(TravikFrameParser, RandomStreamsLoseOnlyTheDamagedFrames)
{
    std::mt19937 random(20240611);
    Bytes stream;
    std::vector<uint16_t> goodIds;
    for (uint16_t id = 0; id < 400; ++id) {
        const Bytes good = frameBytes(
            id, 0x9402, std::vector<uint16_t>(random() % 27, static_cast<uint16_t>(random())));
        switch (random() % 5) {
        case 0: { // random bytes
            for (uint32_t i = random() % 40; i > 0; --i) {
                stream.push_back(static_cast<uint8_t>(random()));
            }
            break;
        }
        case 1: // a truncated frame
            stream.insert(stream.end(), good.begin(), good.begin() + random() % good.size());
            break;
        case 2: { // a huge length with a good header CRC
            Bytes huge = frameBytes(id, 0x9402, {});
            huge[6] = 0xFF;
            huge[7] = 0xFF;
            const uint16_t crc = TravikCrc::compute(huge.data() + 2, 6);
            huge[8] = static_cast<uint8_t>(crc & 0xFF);
            huge[9] = static_cast<uint8_t>(crc >> 8);
            stream = stream + huge;
            break;
        }
        case 3:
            stream = stream + damaged(good);
            break;
        default:
            break;
        }
        stream = stream + good;
        goodIds.push_back(id);
    }

    TravikFrameParser parser(26);
    const uint32_t ringBytes = 512;
    const uint32_t mask = ringBytes - 1;
    Bytes ring(ringBytes, 0);
    uint32_t readPos = 0;
    uint32_t writePos = 0;
    uint32_t unparsed = 0;
    std::vector<uint16_t> found;
    for (std::size_t done = 0; done < stream.size();) {
        const uint32_t room = ringBytes - unparsed - parser.heldBytes();
        const std::size_t n
            = std::min<std::size_t>({1 + random() % 90, stream.size() - done, room});
        for (std::size_t i = 0; i < n; ++i) {
            ring[(writePos + i) & mask] = stream[done + i];
        }
        writePos = (writePos + static_cast<uint32_t>(n)) & mask;
        unparsed += static_cast<uint32_t>(n);
        done += n;
        TravikFrameParser::Frame_t f;
        TravikFrameParser::Result_t r;
        while ((r = parser.next(ring.data(), mask, readPos, unparsed, f))
            != TravikFrameParser::NeedMoreBytes) {
            if (r == TravikFrameParser::FrameReady) {
                ASSERT_LE(f.words, 26u);
                found.push_back(f.msgId);
                parser.accept(mask, readPos, unparsed);
            }
        }
        ASSERT_LE(unparsed, ringBytes);
    }
    EXPECT_EQ(found, goodIds);
}

} // namespace
