// The frame parser of the FPGA-board devices, run pass by pass over
// hand-built byte rings without threads.

#include "devicelib/fpga/FrameParser.h"
#include "devicelib/core/MsgTypeId.h"
#include "devicelib/fpga/FrameBytes.h"
#include "devicelib/fpga/TestModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using tavu_test::Bytes;
using tavu_test::concat;
using tavu_test::frameBytes;
using tavu_test::syncBytes;
using tavu_test::TestModel;
using tavu_test::TestModelConfig;

// A published message: its type and its words in the sample ring.
struct Message {
    uint16_t type;
    std::vector<int16_t> words;
    bool operator==(const Message& o) const { return type == o.type && words == o.words; }
};

std::ostream& operator<<(std::ostream& out, const Message& m)
{
    out << std::hex << "0x" << m.type << std::dec << "{";
    for (std::size_t i = 0; i < m.words.size(); ++i) {
        out << (i ? "," : "") << m.words[i];
    }
    return out << "}";
}

// The queued messages, oldest first, without consuming them.
std::vector<Message> published(TestModel& model)
{
    std::vector<Message> out;
    const uint32_t n = model.pendingMessages();
    for (uint32_t k = 0; k < n; ++k) {
        const RxMsgQueueEntry& e = model.queueEntries()[(model.queueReadOffset() + k) & 0xFFFF];
        Message m{e.typeId, {}};
        for (uint32_t j = 0; j < e.dataLength; ++j) {
            m.words.push_back(model.rxDataBuffer()[(e.dataStart + j) & 0xFFFFFFF]);
        }
        out.push_back(m);
    }
    return out;
}

Message data(std::vector<int16_t> words)
{
    return Message{MsgTypeIdAcquisitionData, std::move(words)};
}

Message loss(int32_t lost)
{
    return Message{MsgTypeIdAcquisitionDataLoss,
        {static_cast<int16_t>(lost & 0xFFFF), static_cast<int16_t>(lost >> 16)}};
}

// Models of the table. Small: 1 voltage and 2 current channels, so a data
// frame is 3 words. Type words (running offsets): data 0, blocked 3n,
// current-only 6n, voltage-only 6n + 2n, header, tail, auxiliary after.
TestModelConfig small(uint32_t samples = 1, uint32_t syncWidth = 2)
{
    TestModelConfig c;
    c.voltageChannels = 1;
    c.currentChannels = 2;
    c.boards = 1;
    c.samplesPerMessage = samples;
    c.syncBytes = syncWidth;
    return c;
}

// Type words of the small model with one sample per message.
constexpr uint16_t DataFrame = 0;
constexpr uint16_t BlockedFrame = 3;
constexpr uint16_t HeaderFrame = 9;
constexpr uint16_t TailFrame = 13;
constexpr uint16_t Aux = 14;

// A data frame of the small model; its values steer clear of the sync
// pattern.
Bytes d(int16_t a, int16_t b, int16_t c, uint32_t syncWidth = 2)
{
    return frameBytes(DataFrame, {a, b, c}, syncWidth);
}

// The bytes of b from index from on, and its first n bytes.
Bytes tail(const Bytes& b, std::size_t from)
{
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.end());
}
Bytes head(const Bytes& b, std::size_t n)
{
    return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
}

struct ParserCase {
    std::string name;
    TestModelConfig config;
    // Each chunk is written into the ring and followed by one pass.
    std::vector<Bytes> chunks;
    std::vector<Message> expected;
    bool lossEnabled = true;
    // Where the ring positions start (to make the byte ring wrap).
    uint32_t ringBytes = 0x10000;
    uint32_t startOffset = 0;
};

class ParserTable : public ::testing::TestWithParam<ParserCase> { };

TEST_P(ParserTable, PublishesTheExpectedMessages)
{
    const ParserCase& c = GetParam();
    TestModel model(c.config);
    model.rawRingBytes = c.ringBytes;
    ASSERT_EQ(model.allocateBuffers(), Success);
    model.setRxMessageTypeEnabled(MsgTypeIdAcquisitionDataLoss, c.lossEnabled);
    model.beginFrameParsing(c.config.syncBytes, c.config.syncBytes == 4);
    model.rawRing.setReadOffset(c.startOffset);
    model.rawRing.setWriteOffset(c.startOffset);

    for (const Bytes& chunk : c.chunks) {
        model.appendRaw(chunk);
        model.parseRxRawBufferPass();
    }
    EXPECT_EQ(published(model), c.expected);
    // Every stream of the table ends on a sync word: all of it is consumed,
    // and the read position stands where the writer does.
    EXPECT_EQ(model.rxRawBufferReadLength(), 0u);
    EXPECT_EQ(model.rxRawBufferReadOffset(), model.rxRawBufferWriteOffset());
}

// Bytes after the sync word of a data frame of the small model: type,
// length and three payload words.
constexpr int32_t FrameBodyBytes = 2 + 2 + 6;

// More frames in one pass than the parser appends to the queue at once
// (it holds entries back in batches), with a corrupt frame among them: the
// entries come out whole and in stream order, the loss where it fell.
ParserCase manyFramesInOnePass()
{
    ParserCase c{"ManyFramesInOnePassStayInOrder", small(), {}, {}};
    Bytes stream;
    const auto add = [&stream](const Bytes& b) { stream.insert(stream.end(), b.begin(), b.end()); };
    for (int16_t k = 0; k < 150; ++k) {
        if (k == 100) {
            // A frame of no kind: its payload word is stepped over.
            add(frameBytes(200, {4}));
            c.expected.push_back(loss(2));
        }
        const int16_t a = static_cast<int16_t>(3 * k);
        add(d(a, static_cast<int16_t>(a + 1), static_cast<int16_t>(-a)));
        c.expected.push_back(data({a, static_cast<int16_t>(a + 1), static_cast<int16_t>(-a)}));
    }
    add(syncBytes());
    c.chunks = {stream};
    return c;
}

INSTANTIATE_TEST_SUITE_P(Streams, ParserTable,
    ::testing::Values(
        ParserCase{"TwoFrames", small(), {concat({d(1, 2, 3), d(4, 5, 6), syncBytes()})},
            {data({1, 2, 3}), data({4, 5, 6})}},
        ParserCase{"StartsMidFrameWithoutReportingLoss", small(),
            {concat({Bytes{0x00, 0x07, 0x00, 0x08}, d(1, 2, 3), d(4, 5, 6), syncBytes()})},
            {data({1, 2, 3}), data({4, 5, 6})}},
        // The frame before the stray bytes loses its trailing sync word:
        // one for it, then one per byte stepped over (its type, length,
        // payload and the three stray bytes).
        ParserCase{"StrayBytesCostThePrecedingFrame", small(),
            {concat({d(1, 2, 3), d(4, 5, 6), Bytes{0x11, 0x22, 0x33}, d(7, 8, 9), syncBytes()})},
            {data({1, 2, 3}), loss(1 + FrameBodyBytes + 3), data({7, 8, 9})}},
        ParserCase{"StrayBytesWithLossDisabled", small(),
            {concat({d(1, 2, 3), d(4, 5, 6), Bytes{0x11, 0x22, 0x33}, d(7, 8, 9), syncBytes()})},
            {data({1, 2, 3}), data({7, 8, 9})}, false},
        // A length beyond the largest payload: not a frame; the search goes
        // on after its sync word and counts only the bytes stepped over.
        ParserCase{"OversizeLengthIsNotCountedAsAFrame", small(),
            {concat({d(1, 2, 3), frameBytes(DataFrame, {}, 2, 100), d(7, 8, 9), syncBytes()})},
            {data({1, 2, 3}), loss(4), data({7, 8, 9})}},
        // A payload shorter than its kind's is not unpacked: the kind's
        // three words would be 4, 5 and the next frame's sync word, a
        // sample that was never measured. Nothing is taken; the search goes
        // on from the start of the payload and steps over its four bytes.
        ParserCase{"ShortLengthIsNotUnpacked", small(),
            {concat({d(1, 2, 3), frameBytes(DataFrame, {4, 5}), d(7, 8, 9), syncBytes()})},
            {data({1, 2, 3}), loss(4), data({7, 8, 9})}},
        // A longer payload gives its kind's words; the search goes on after
        // them and steps over the word left.
        ParserCase{"LongerLengthGivesItsKindsWordsAndLosesTheRest", small(),
            {concat({d(1, 2, 3), frameBytes(DataFrame, {4, 5, 6, 10}), d(7, 8, 9), syncBytes()})},
            {data({1, 2, 3}), data({4, 5, 6}), loss(2), data({7, 8, 9})}},
        // A type word of no kind: nothing is taken and the search goes on
        // from the start of the payload, stepping over its bytes; an empty
        // payload costs nothing.
        ParserCase{"UnknownTypeWordIsSkipped", small(),
            {concat({d(1, 2, 3), frameBytes(200, {4}), d(7, 8, 9), syncBytes()})},
            {data({1, 2, 3}), loss(2), data({7, 8, 9})}},
        ParserCase{"EmptyFrameOfUnknownTypeCostsNothing", small(),
            {concat({d(1, 2, 3), frameBytes(200, {}), d(7, 8, 9), syncBytes()})},
            {data({1, 2, 3}), data({7, 8, 9})}},
        // A header is read only right after a sync word: the one that the
        // payload of a frame of no kind holds a sync word's width in (a
        // tail's type and length, a word, then the next frame's sync word)
        // is no frame.
        ParserCase{"HeaderInsideAPayloadIsNoFrame", small(),
            {concat({d(1, 2, 3), frameBytes(200, {0x0707, TailFrame, 1, 9}), d(10, 11, 12),
                syncBytes()})},
            {data({1, 2, 3}), loss(8), data({10, 11, 12})}},
        // The corrupt sync word belongs to the third frame, so the second
        // frame lacks its trailing sync: both go.
        ParserCase{"CorruptTrailingSync", small(),
            {concat({d(1, 2, 3), d(4, 5, 6), Bytes{0x5A, 0xA4}, tail(d(7, 8, 9), 2), d(10, 11, 12),
                syncBytes()})},
            {data({1, 2, 3}), loss(1 + FrameBodyBytes + 2 + FrameBodyBytes), data({10, 11, 12})}},
        ParserCase{"FrameSplitAcrossReads", small(),
            {head(d(1, 2, 3), 7), concat({tail(d(1, 2, 3), 7), syncBytes()})}, {data({1, 2, 3})}},
        ParserCase{"FrameSplitInItsHeader", small(),
            {head(d(1, 2, 3), 3), concat({tail(d(1, 2, 3), 3), d(4, 5, 6)}), syncBytes()},
            {data({1, 2, 3}), data({4, 5, 6})}},
        // Header, tail and auxiliary frames; the header is disabled by
        // default for none, the auxiliary for every new device.
        ParserCase{"HeaderTailAndDisabledAuxiliary", small(),
            {concat({frameBytes(HeaderFrame, {1, 2, 3, 4}), frameBytes(Aux, {9}),
                frameBytes(TailFrame, {5}), syncBytes()})},
            {Message{MsgTypeIdAcquisitionHeader, {1, 2, 3, 4}},
                Message{MsgTypeIdAcquisitionTail, {5}}}},
        // A voltage-only frame then a current-only frame of 2 samples with
        // V = 1, I = 2: the voltage is repeated in front of each sample.
        ParserCase{"VoltageOnlyThenCurrentOnly", small(2),
            {concat({frameBytes(16, {70}), frameBytes(12, {11, 12, 21, 22}), syncBytes()})},
            {data({70, 11, 12, 70, 21, 22})}},
        // Blocked frames are a USB data-board kind: with a 2-byte sync the
        // type word is unknown, and its payload is stepped over.
        ParserCase{"BlockedKindUnknownOnTwoByteSync", small(),
            {concat({d(1, 2, 3), frameBytes(BlockedFrame, {4, 5, 6}), d(7, 8, 9), syncBytes()})},
            {data({1, 2, 3}), loss(6), data({7, 8, 9})}},
        ParserCase{"BlockedKindOnFourByteSync", small(2, 4),
            {concat({frameBytes(6, {1, 2, 11, 12, 21, 22}, 4),
                frameBytes(0, {3, 31, 32, 4, 41, 42}, 4), syncBytes(4)})},
            {data({1, 11, 12, 2, 21, 22}), data({3, 31, 32, 4, 41, 42})}},
        ParserCase{"FourByteSyncStrayBytes", small(1, 4),
            {concat(
                {d(1, 2, 3, 4), d(4, 5, 6, 4), Bytes{0x11, 0x22}, d(7, 8, 9, 4), syncBytes(4)})},
            {data({1, 2, 3}), loss(1 + 2 + 2 + 6 + 2), data({7, 8, 9})}},
        // The byte ring wraps inside the second frame, at an odd position
        // so that one payload word straddles the end.
        ParserCase{"ByteRingWrap", small(), {concat({d(1, 2, 3), d(-4, 5, -6), syncBytes()})},
            {data({1, 2, 3}), data({-4, 5, -6})}, true, 64, 64 - 21},
        manyFramesInOnePass()),
    [](const ::testing::TestParamInfo<ParserCase>& info) { return info.param.name; });

TEST(FrameParser, NothingIsUnpackedUntilTheTrailingSyncArrives)
{
    TestModel model(small());
    ASSERT_EQ(model.allocateBuffers(), Success);
    model.beginFrameParsing(2, false);

    model.appendRaw(d(1, 2, 3));
    model.parseRxRawBufferPass();
    EXPECT_TRUE(published(model).empty());
    // The incomplete frame stays counted: its sync word was consumed, its
    // type word is looked at again next time.
    EXPECT_EQ(model.rxRawBufferReadLength(), 12u - 2u);

    model.appendRaw(syncBytes());
    model.parseRxRawBufferPass();
    EXPECT_EQ(published(model), std::vector<Message>{data({1, 2, 3})});
}

TEST(FrameParser, DisabledTypesStillOccupyTheSampleRing)
{
    TestModel model(small());
    ASSERT_EQ(model.allocateBuffers(), Success);
    model.setRxMessageTypeEnabled(0x1401, false);
    EXPECT_FALSE(model.isRxMessageTypeEnabled(MsgTypeIdAcquisitionHeader));
    model.beginFrameParsing(2, false);

    model.appendRaw(concat({frameBytes(HeaderFrame, {1, 2, 3, 4}), d(5, 6, 7), syncBytes()}));
    model.parseRxRawBufferPass();

    ASSERT_EQ(model.pendingMessages(), 1u);
    const RxMsgQueueEntry& e = model.queueEntries()[0];
    EXPECT_EQ(e.typeId, MsgTypeIdAcquisitionData);
    EXPECT_EQ(e.dataStart, 4u);
    EXPECT_EQ(model.rxDataBuffer()[0], 1);
    EXPECT_EQ(model.rxDataBuffer()[3], 4);
}

TEST(FrameParser, SampleRingWrapMirrorsTheFirstElement)
{
    TestModel model(small());
    ASSERT_EQ(model.allocateBuffers(), Success);
    model.beginFrameParsing(2, false);
    model.frameReader.setRxDataBufferWriteOffset(model.rxDataRingSize() - 2);

    model.appendRaw(concat({d(1, 2, 3), d(4, 5, 6), syncBytes()}));
    model.parseRxRawBufferPass();

    EXPECT_EQ(published(model), (std::vector<Message>{data({1, 2, 3}), data({4, 5, 6})}));
    EXPECT_EQ(model.rxDataBuffer()[0], 3);
    EXPECT_EQ(model.rxDataBuffer()[model.rxDataRingSize()], 3);
    EXPECT_EQ(model.rxDataBufferWriteOffset(), 4u);
}

// A ring size set for tests is a power of two within the allowed range and
// holds for the devices allocated after it; the wrap above runs at that
// size.
TEST(FrameParser, SampleRingSizeSettingIsAPowerOfTwoInRange)
{
    struct Case {
        uint32_t asked;
        uint32_t size;
    };
    // clang-format off
    const Case cases[] = {
        {0,                                    TavuDevice::MinRxDataRingSize},
        {TavuDevice::MinRxDataRingSize - 1,    TavuDevice::MinRxDataRingSize},
        {TavuDevice::MinRxDataRingSize * 4 + 5, TavuDevice::MinRxDataRingSize * 4},
        {TavuDevice::RxDataBufferSize,         TavuDevice::RxDataBufferSize},
        {0xFFFFFFFFu,                          TavuDevice::RxDataBufferSize},
    };
    // clang-format on
    const uint32_t before = TavuDevice::setRxDataRingSize(TavuDevice::MinRxDataRingSize);
    for (const Case& c : cases) {
        TavuDevice::setRxDataRingSize(c.asked);
        EXPECT_EQ(TavuDevice::setRxDataRingSize(TavuDevice::MinRxDataRingSize), c.size)
            << "asked " << c.asked;
    }
    TavuDevice::setRxDataRingSize(TavuDevice::MinRxDataRingSize * 2);
    TestModel model(small());
    ASSERT_EQ(model.allocateBuffers(), Success);
    EXPECT_EQ(model.rxDataRingSize(), TavuDevice::MinRxDataRingSize * 2);
    TavuDevice::setRxDataRingSize(before);
}

// The loss counter carries across passes, and bytes before the first frame
// never count.
TEST(FrameParser, LossCountedAcrossPassesAndReportedOnce)
{
    TestModel model(small());
    ASSERT_EQ(model.allocateBuffers(), Success);
    model.setRxMessageTypeEnabled(MsgTypeIdAcquisitionDataLoss, true);
    model.beginFrameParsing(2, false);

    model.appendRaw(concat({Bytes{1, 2, 3, 4, 5}, d(1, 2, 3), syncBytes()}));
    model.parseRxRawBufferPass();
    model.appendRaw(Bytes{9, 9});
    model.parseRxRawBufferPass();
    model.appendRaw(Bytes{9});
    model.parseRxRawBufferPass();
    model.appendRaw(concat({d(4, 5, 6), syncBytes()}));
    model.parseRxRawBufferPass();

    // After the first frame's trailing sync: its type word stood at two
    // bytes 9, which are not a header; the search steps over them and the
    // third byte.
    EXPECT_EQ(published(model), (std::vector<Message>{data({1, 2, 3}), loss(3), data({4, 5, 6})}));
}

// A loss report whose two words straddle the sample ring's end: its high
// word goes to the ring's start, over what was there, and into the mirror;
// the next frame follows it.
TEST(FrameParser, LossReportAcrossTheSampleRingEndWrapsAndMirrors)
{
    TestModel model(small());
    ASSERT_EQ(model.allocateBuffers(), Success);
    model.setRxMessageTypeEnabled(MsgTypeIdAcquisitionDataLoss, true);
    model.beginFrameParsing(2, false);
    const uint32_t end = model.rxDataRingSize();
    model.frameReader.setRxDataBufferWriteOffset(end - 4);
    model.rxDataBuffer()[0] = 77;
    model.rxDataBuffer()[end] = 77;

    model.appendRaw(concat({d(1, 2, 3), syncBytes(), Bytes{9, 9, 9}, d(4, 5, 6), syncBytes()}));
    model.parseRxRawBufferPass();

    EXPECT_EQ(published(model), (std::vector<Message>{data({1, 2, 3}), loss(3), data({4, 5, 6})}));
    EXPECT_EQ(model.rxDataBuffer()[end - 1], 3);
    EXPECT_EQ(model.rxDataBuffer()[0], 0);
    EXPECT_EQ(model.rxDataBuffer()[end], 0);
    EXPECT_EQ(model.rxDataBuffer()[1], 4);
    EXPECT_EQ(model.rxDataBufferWriteOffset(), 4u);
}

// A stream that breaks inside a frame (the module was lost) and starts again
// with a new frame: the cut frame never passes with the break in its
// payload, and the loss is reported before the new stream's first frame.
// The cut here leaves out only the frame's last payload byte, where a break
// mark of a single byte would have let the new stream's sync word close the
// cut frame.
TEST(FrameParser, AStreamBrokenInsideAFrameDropsThatFrameAndReportsALoss)
{
    for (std::size_t kept = 1; kept < d(4, 5, 6).size(); ++kept) {
        SCOPED_TRACE(kept);
        TestModel model(small());
        ASSERT_EQ(model.allocateBuffers(), Success);
        model.setRxMessageTypeEnabled(MsgTypeIdAcquisitionDataLoss, true);
        model.beginFrameParsing(2, false);

        model.appendRaw(concat({d(1, 2, 3), head(d(4, 5, 6), kept)}));
        model.parseRxRawBufferPass();
        model.markStreamBreak();
        model.appendRaw(concat({d(7, 8, 9), syncBytes()}));
        model.parseRxRawBufferPass();

        const std::vector<Message> got = published(model);
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0], data({1, 2, 3}));
        EXPECT_EQ(got[1].type, MsgTypeIdAcquisitionDataLoss);
        EXPECT_EQ(got[2], data({7, 8, 9}));
    }
}

// One voltage and one current channel in blocked frames of eight samples
// (the 10 MHz boards): the rows come out interleaved wherever the sample
// ring's write position stands. A loss entry (two values) before them
// moves every later row half a word on; a second one moves them back.
TEST(FrameParser, BlockedPairsAreStoredAtEitherHalfOfAWord)
{
    TestModelConfig config;
    config.voltageChannels = 1;
    config.currentChannels = 1;
    config.boards = 1;
    config.samplesPerMessage = 8;
    config.syncBytes = 4;
    // Type words: data 0 (16 words), blocked 16.
    constexpr uint16_t pairsBlocked = 16;
    std::vector<int16_t> payload(16);
    std::vector<int16_t> rows(16);
    for (int16_t s = 0; s < 8; ++s) {
        payload[s] = static_cast<int16_t>(100 + s);
        payload[8 + s] = static_cast<int16_t>(-300 - 7 * s);
        rows[2 * s] = payload[s];
        rows[2 * s + 1] = payload[8 + s];
    }
    const Bytes frame = frameBytes(pairsBlocked, payload, 4);
    std::set<uint32_t> halves;
    for (int losses = 0; losses <= 2; ++losses) {
        SCOPED_TRACE(testing::Message() << losses << " losses");
        TestModel model(config);
        ASSERT_EQ(model.allocateBuffers(), Success);
        model.setRxMessageTypeEnabled(MsgTypeIdAcquisitionDataLoss, true);
        model.beginFrameParsing(4, true);
        // Each loss: a frame, then a stream broken inside the next one.
        for (int k = 0; k < losses; ++k) {
            model.appendRaw(concat({frame, head(frame, 9)}));
            model.parseRxRawBufferPass();
            model.markStreamBreak();
        }
        model.appendRaw(concat({frame, frame, syncBytes(4)}));
        model.parseRxRawBufferPass();

        const std::vector<Message> got = published(model);
        ASSERT_EQ(got.size(), static_cast<std::size_t>(2 * losses + 2));
        int lossesSeen = 0;
        for (uint32_t k = 0; k < got.size(); ++k) {
            if (got[k].type == MsgTypeIdAcquisitionDataLoss) {
                ++lossesSeen;
                continue;
            }
            EXPECT_EQ(got[k], data(rows)) << "message " << k;
            const RxMsgQueueEntry& e = model.queueEntries()[(model.queueReadOffset() + k) & 0xFFFF];
            // Four values a word: 0 at a word's start, 2 half a word on.
            halves.insert(e.dataStart % 4);
        }
        EXPECT_EQ(lossesSeen, losses);
    }
    EXPECT_EQ(halves, (std::set<uint32_t>{0, 2}));
}

// A board whose FIFO drops its oldest bytes while full: the host receives
// the head of one frame (A), then the tail of a later one (B). The stream is
// the 10 MHz board's: a 4-byte sync word, blocked data frames of 1024
// samples of one voltage and one current channel (type 0, 2048 words, 4104
// bytes a frame). Frames 0 to 7 are sent, A is frame 2 and B frame 4; the
// received stream is fed to the parser in reads that end anywhere.
struct CutCase {
    std::string name;
    // Bytes of A received, and the byte of B where the received tail starts.
    std::size_t headOfA;
    std::size_t tailOfB;
    // What the parser gives, in order: the index of a frame published
    // whole, Loss for the data-loss count, Mixed for a frame whose words
    // are not one frame's.
    std::vector<int> expected;
    // The loss count reported (0: none).
    int32_t lost;
};

constexpr int Loss = -1;
constexpr int Mixed = -2;
constexpr std::size_t CutFrameWords = 2048;
constexpr std::size_t CutFrameBytes = 4 + 4 + 2 * CutFrameWords;

std::ostream& operator<<(std::ostream& out, const CutCase& c)
{
    return out << c.name;
}

RxFrameFormat tenMegahertzFormat()
{
    RxFrameFormat f;
    f.syncBytes = 4;
    f.syncWord = 0x5AA55AA5;
    f.blockedDataKind = true;
    f.maxPayloadBytes = 2 * CutFrameWords;
    f.typeWords[RxFrameKindDataBlocked] = 0;
    f.lengths[RxFrameKindDataBlocked] = CutFrameWords;
    f.typeWords[RxFrameKindHeader] = 2048;
    f.lengths[RxFrameKindHeader] = 6;
    f.typeWords[RxFrameKindAuxiliary] = 2054;
    f.lengths[RxFrameKindAuxiliary] = 2;
    f.voltageChannels = 1;
    f.currentChannels = 1;
    return f;
}

// Frame k's words: k + 1 in the high nibble, so no two frames share a word
// and every high byte lies in 0x10..0x87, never 0x5A or 0xA5: no sync word
// inside a payload or across its ends.
std::vector<int16_t> cutFramePayload(int k)
{
    std::vector<int16_t> words(CutFrameWords);
    for (std::size_t j = 0; j < words.size(); ++j) {
        words[j] = static_cast<int16_t>(((k + 1) << 12) | (j & 0xFFF));
    }
    return words;
}

class CutThroughFrames : public ::testing::TestWithParam<CutCase> { };

TEST_P(CutThroughFrames, PublishesOnlyWholeFramesAndReportsTheLossBeforeTheFirstAfterTheCut)
{
    const CutCase& c = GetParam();
    constexpr int frames = 8;
    std::vector<std::vector<int16_t>> payloads;
    Bytes stream;
    for (int k = 0; k < frames; ++k) {
        payloads.push_back(cutFramePayload(k));
        const Bytes frame = frameBytes(0, payloads.back(), 4);
        ASSERT_EQ(frame.size(), CutFrameBytes);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    const Bytes closing = syncBytes(4);
    stream.insert(stream.end(), closing.begin(), closing.end());
    const std::size_t from = 2 * CutFrameBytes + c.headOfA;
    const std::size_t to = 4 * CutFrameBytes + c.tailOfB;
    Bytes received(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(from));
    received.insert(received.end(), stream.begin() + static_cast<std::ptrdiff_t>(to), stream.end());

    for (const std::size_t readBytes : {received.size(), std::size_t{1000}}) {
        SCOPED_TRACE(testing::Message() << "reads of " << readBytes << " bytes");
        constexpr uint32_t mask = 0xFFFF;
        std::vector<uint8_t> ring(mask + 1);
        FrameParser parser(tenMegahertzFormat());
        uint32_t readOffset = 0;
        uint32_t writeOffset = 0;
        uint32_t bytesToParse = 0;
        // The first frame is the start of the stream: its loss count is
        // negative and never reported.
        std::vector<int> got;
        int32_t lost = 0;
        for (std::size_t at = 0; at < received.size(); at += readBytes) {
            const std::size_t n = std::min(readBytes, received.size() - at);
            for (std::size_t k = 0; k < n; ++k) {
                ring[writeOffset] = received[at + k];
                writeOffset = (writeOffset + 1) & mask;
            }
            bytesToParse += static_cast<uint32_t>(n);
            RxFrame frame;
            while (parser.nextFrame(ring.data(), mask, readOffset, bytesToParse, frame)) {
                if (frame.lostBefore > 0) {
                    got.push_back(Loss);
                    lost = frame.lostBefore;
                }
                ASSERT_EQ(frame.kind, RxFrameKindDataBlocked);
                ASSERT_EQ(frame.payloadWords, CutFrameWords);
                std::vector<int16_t> words(frame.payloadWords);
                copyBigEndianWords(
                    ring.data(), mask, frame.payloadOffset, words.data(), frame.payloadWords);
                const auto same = std::find(payloads.begin(), payloads.end(), words);
                got.push_back(same == payloads.end()
                        ? Mixed
                        : static_cast<int>(std::distance(payloads.begin(), same)));
            }
        }
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(lost, c.lost);
        // Every byte was taken, the closing sync word too.
        EXPECT_EQ(bytesToParse, 0u);
    }
}

// Bytes stepped over from A's type word (where the search resumes after A is
// rejected, one loss) to the next sync word.
constexpr int32_t lossAfterA(std::size_t headOfA, std::size_t bytesOfBToSync)
{
    return static_cast<int32_t>(1 + (headOfA - 4) + bytesOfBToSync);
}

INSTANTIATE_TEST_SUITE_P(FifoDrops, CutThroughFrames,
    ::testing::Values(
        // Frame 1's closing sync word is cut: frame 1 is dropped with A.
        CutCase{"StartsAtTheStartOfA", 0, 1000, {0, Loss, 5, 6, 7},
            static_cast<int32_t>(1 + (CutFrameBytes - 4) + (CutFrameBytes - 1000))},
        CutCase{"StartsInsideTheSyncOfA", 2, 1000, {0, Loss, 5, 6, 7},
            static_cast<int32_t>(1 + (CutFrameBytes - 4) + 2 + (CutFrameBytes - 1000))},
        // Half of A's sync word and B's whole sync word read as one sync
        // word: frame 1 passes; what follows is no header, and B is lost.
        CutCase{"StartsInsideTheSyncOfAEndsAtTheSyncOfB", 2, 0, {0, 1, Loss, 5, 6, 7},
            static_cast<int32_t>(1 + (CutFrameBytes - 2))},
        // A's sync word came whole: frame 1 passes, A is rejected (a length
        // word out of bounds counts nothing).
        CutCase{"StartsInsideTheHeaderOfA", 6, 1000, {0, 1, Loss, 5, 6, 7},
            static_cast<int32_t>(2 + (CutFrameBytes - 1000))},
        CutCase{"StartsAfterTheHeaderOfA", 8, 1000, {0, 1, Loss, 5, 6, 7},
            lossAfterA(8, CutFrameBytes - 1000)},
        CutCase{"StartsInsideThePayloadOfA", 1000, 3000, {0, 1, Loss, 5, 6, 7},
            lossAfterA(1000, CutFrameBytes - 3000)},
        CutCase{"StartsInsideTheLastWordOfA", CutFrameBytes - 1, 3000, {0, 1, Loss, 5, 6, 7},
            lossAfterA(CutFrameBytes - 1, CutFrameBytes - 3000)},
        CutCase{"StartsRightAfterThePayloadOfA", CutFrameBytes, 3000, {0, 1, Loss, 5, 6, 7},
            lossAfterA(CutFrameBytes, CutFrameBytes - 3000)},
        CutCase{"StartsInsideTheSyncAfterA", CutFrameBytes + 2, 3000, {0, 1, Loss, 5, 6, 7},
            lossAfterA(CutFrameBytes + 2, CutFrameBytes - 3000)},
        CutCase{"EndsAtTheSyncOfB", 1000, 0, {0, 1, Loss, 4, 5, 6, 7}, lossAfterA(1000, 0)},
        CutCase{"EndsInsideTheSyncOfB", 1000, 2, {0, 1, Loss, 5, 6, 7},
            lossAfterA(1000, CutFrameBytes - 2)},
        CutCase{"EndsInsideTheHeaderOfB", 1000, 6, {0, 1, Loss, 5, 6, 7},
            lossAfterA(1000, CutFrameBytes - 6)},
        CutCase{"EndsInsideTheLastWordOfB", 1000, CutFrameBytes - 1, {0, 1, Loss, 5, 6, 7},
            lossAfterA(1000, 1)},
        CutCase{
            "EndsAtTheSyncAfterB", 1000, CutFrameBytes, {0, 1, Loss, 5, 6, 7}, lossAfterA(1000, 0)},
        // A drop of a whole number of frames leaves a well-formed stream:
        // every data header is the same and the format has no counter and
        // no checksum, so nothing tells the parser. On frame boundaries, or
        // inside A's sync word or header, the rest reads as B whole; inside
        // A's payload, the frame published holds A's head and B's tail.
        CutCase{"DropsWholeFramesOnTheirBoundaries", 0, 0, {0, 1, 4, 5, 6, 7}, 0},
        CutCase{"DropsWholeFramesFromInsideASync", 2, 2, {0, 1, 4, 5, 6, 7}, 0},
        CutCase{"DropsWholeFramesFromInsideAHeader", 6, 6, {0, 1, 4, 5, 6, 7}, 0},
        CutCase{"DropsWholeFramesFromInsideAPayload", 1000, 1000, {0, 1, Mixed, 5, 6, 7}, 0}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return info.param.name; });

TEST(FrameParser, FormatGivesEachKindItsPayloadLength)
{
    RxFrameFormat f;
    f.voltageChannels = 3;
    f.currentChannels = 2;
    f.lengths = {10, 12, 7, 99, 4, 1, 2};
    EXPECT_EQ(f.payloadWords(RxFrameKindData), 10u);
    EXPECT_EQ(f.payloadWords(RxFrameKindDataBlocked), 10u);
    EXPECT_EQ(f.payloadWords(RxFrameKindDataCurrentOnly), 6u);
    EXPECT_EQ(f.payloadWords(RxFrameKindVoltageOnly), 3u);
    EXPECT_EQ(f.payloadWords(RxFrameKindHeader), 4u);
}

TEST(FrameParser, WordsAreCopiedAcrossTheRingEnd)
{
    // An 8-byte ring holding big-endian words 0x0102 .. starting at byte 5.
    const uint8_t ring[8] = {0x04, 0x05, 0x06, 0x07, 0x08, 0x01, 0x02, 0x03};
    int16_t out[4] = {};
    copyBigEndianWords(ring, 7, 5, out, 4);
    EXPECT_EQ(out[0], 0x0102);
    EXPECT_EQ(out[1], 0x0304);
    EXPECT_EQ(out[2], 0x0506);
    EXPECT_EQ(out[3], 0x0708);
}

} // namespace
