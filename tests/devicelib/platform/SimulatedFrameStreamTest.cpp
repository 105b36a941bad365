#include "devicelib/platform/simulated/SimulatedFrameStream.h"
#include "devicelib/platform/SmallTestBoard.h"

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;
using sim::SimulatedFpgaBoardModel;
using sim::SimulatedFrameKind;
using sim::SimulatedFrameStream;
using sim::SimulatedSignalGenerator;
using tavu_test::ParsedFrame;
using tavu_test::parseFrames;
using tavu_test::SmallFrameBytes;
using tavu_test::smallTestBoardModel;

namespace {

constexpr uint64_t Seed = 1234;
const Clock::time_point StreamStart = Clock::time_point(10s);

std::vector<uint16_t> imageWithRate(const SimulatedFpgaBoardModel& model, uint16_t rateIndex)
{
    std::vector<uint16_t> image(model.registerWords, 0);
    image[0] = static_cast<uint16_t>(rateIndex << 3);
    return image;
}

std::vector<uint8_t> takeAll(SimulatedFrameStream& s)
{
    std::vector<uint8_t> bytes(s.available());
    bytes.resize(s.take(bytes.data(), bytes.size()));
    return bytes;
}

// A generator with the stream's seed and settings gives the readings the
// stream must carry.
SimulatedSignalGenerator expectedSignals(const SimulatedFpgaBoardModel& m, double rate)
{
    SimulatedSignalGenerator g(m.voltageChannels, m.currentChannels, Seed);
    g.setSamplingRate(rate);
    g.setResolutions(m.voltageReadoutMillivoltsPerCode, m.currentReadoutPicoampsPerCode.front());
    return g;
}

// A board with current-only frames of 3 samples, each preceded by a
// voltage-only frame with the voltage readings.
SimulatedFpgaBoardModel splitFramesModel()
{
    SimulatedFpgaBoardModel m = smallTestBoardModel();
    m.samplesPerFrame = 3;
    m.kind(SimulatedFrameKind::Data) = {};
    m.kind(SimulatedFrameKind::VoltageOnly) = {0, 2};
    m.kind(SimulatedFrameKind::DataCurrentOnly) = {2, 6};
    return m;
}

// A board with a 32-bit sync word and blocked data frames of 2 samples.
SimulatedFpgaBoardModel blockedFramesModel()
{
    SimulatedFpgaBoardModel m = smallTestBoardModel();
    m.syncWord = 0x5AA55AA5;
    m.syncBytes = 4;
    m.samplesPerFrame = 2;
    m.kind(SimulatedFrameKind::Data) = {};
    m.kind(SimulatedFrameKind::DataBlocked) = {0, 8};
    return m;
}

std::vector<uint16_t> codes(const int16_t* values, std::size_t n)
{
    std::vector<uint16_t> out;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(static_cast<uint16_t>(values[i]));
    }
    return out;
}

} // namespace

TEST(SimulatedFpgaBoardModel, ValidationRefusesInconsistentDescriptions)
{
    EXPECT_TRUE(smallTestBoardModel().validate());
    EXPECT_TRUE(splitFramesModel().validate());
    EXPECT_TRUE(blockedFramesModel().validate());

    const std::vector<std::function<void(SimulatedFpgaBoardModel&)>> faults = {
        [](SimulatedFpgaBoardModel& m) { m.kind(SimulatedFrameKind::Data).lengthWords = 5; },
        [](SimulatedFpgaBoardModel& m) { m.kind(SimulatedFrameKind::Data) = {}; },
        [](SimulatedFpgaBoardModel& m) { m.kind(SimulatedFrameKind::Tail).typeWord = 4; },
        [](SimulatedFpgaBoardModel& m) { m.syncBytes = 3; },
        [](SimulatedFpgaBoardModel& m) { m.syncWord = 0x5AA55AA5; },
        [](SimulatedFpgaBoardModel& m) { m.samplingRatesHz.clear(); },
        [](SimulatedFpgaBoardModel& m) { m.samplingRatesHz[1] = 0.0; },
        [](SimulatedFpgaBoardModel& m) { m.voltageChannels = m.currentChannels = 0; },
        [](SimulatedFpgaBoardModel& m) { m.currentReadoutPicoampsPerCode.clear(); },
    };
    for (std::size_t i = 0; i < faults.size(); ++i) {
        SimulatedFpgaBoardModel m = smallTestBoardModel();
        faults[i](m);
        std::string reason;
        EXPECT_FALSE(m.validate(&reason)) << "fault " << i;
        EXPECT_FALSE(reason.empty()) << "fault " << i;
    }
    SimulatedFpgaBoardModel split = splitFramesModel();
    split.kind(SimulatedFrameKind::VoltageOnly).lengthWords = 3;
    EXPECT_FALSE(split.validate());
}

TEST(SimulatedRegisterField, ReadsBitsAcrossWordsAndHoldingCodes)
{
    const std::vector<uint16_t> image = {0x8000, 0x0003, 0xFFF8, 40010};
    EXPECT_EQ((sim::SimulatedRegisterField{0, 15, 3}.read(image)), 7u);
    EXPECT_EQ((sim::SimulatedRegisterField{1, 0, 2}.read(image)), 3u);
    EXPECT_EQ((sim::SimulatedRegisterField{3, 0, 0}.read(image)), 0u);
    EXPECT_EQ((sim::SimulatedRegisterField{9, 0, 4}.read(image)), 0u); // beyond the image

    sim::SimulatedHoldingVoltages twos;
    twos.firstWord = 2;
    twos.millivoltsPerCode = 0.125;
    EXPECT_DOUBLE_EQ(twos.millivolts(image, 0), -1.0); // 0xFFF8 = -8 codes
    sim::SimulatedHoldingVoltages offset;
    offset.firstWord = 3;
    offset.signedCode = false;
    offset.zeroCode = 40000;
    offset.millivoltsPerCode = -0.5; // the board takes the negated voltage
    EXPECT_DOUBLE_EQ(offset.millivolts(image, 0), -5.0);
    EXPECT_DOUBLE_EQ(offset.millivolts(image, 5), 20000.0); // beyond the image: code 0
}

TEST(SimulatedFrameStream, DataFramesAreBigEndianAndFollowEachOtherAtOnce)
{
    const SimulatedFpgaBoardModel m = smallTestBoardModel();
    SimulatedFrameStream s(m, Seed);
    s.restart(StreamStart);
    s.applyImage(imageWithRate(m, 0), StreamStart);
    s.produceUntil(StreamStart + 5ms);
    ASSERT_EQ(s.available(), 5 * SmallFrameBytes);
    const std::vector<uint8_t> bytes = takeAll(s);

    // Byte by byte: sync 5A A5, type 00 00, length 00 04.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 6),
        (std::vector<uint8_t>{0x5A, 0xA5, 0x00, 0x00, 0x00, 0x04}));
    SimulatedSignalGenerator g = expectedSignals(m, 1000.0);
    const std::vector<ParsedFrame> frames = parseFrames(bytes);
    ASSERT_EQ(frames.size(), 5u);
    for (const ParsedFrame& f : frames) {
        EXPECT_EQ(f.sync, 0x5AA5u);
        EXPECT_EQ(f.type, 0u);
        ASSERT_EQ(f.length, 4u);
        int16_t v[2];
        int16_t i[2];
        g.next(v, i);
        EXPECT_EQ(f.payload,
            (std::vector<uint16_t>{static_cast<uint16_t>(v[0]), static_cast<uint16_t>(v[1]),
                static_cast<uint16_t>(i[0]), static_cast<uint16_t>(i[1])}));
    }
}

TEST(SimulatedFrameStream, SplitAndBlockedFrameLayouts)
{
    {
        const SimulatedFpgaBoardModel m = splitFramesModel();
        SimulatedFrameStream s(m, Seed);
        s.restart(StreamStart);
        s.applyImage(imageWithRate(m, 0), StreamStart);
        s.produceUntil(StreamStart + 6ms); // 6 samples: two pairs of frames
        EXPECT_EQ(s.dataFrameBytes(), (6u + 2 * 2) + (6u + 2 * 6));
        const std::vector<ParsedFrame> frames = parseFrames(takeAll(s));
        ASSERT_EQ(frames.size(), 4u);
        SimulatedSignalGenerator g = expectedSignals(m, 1000.0);
        for (int pair = 0; pair < 2; ++pair) {
            int16_t v[3][2];
            int16_t i[3][2];
            for (int k = 0; k < 3; ++k) {
                g.next(v[k], i[k]);
            }
            const ParsedFrame& readings = frames[2 * pair];
            const ParsedFrame& data = frames[2 * pair + 1];
            EXPECT_EQ(readings.type, 0u);
            EXPECT_EQ(readings.payload, codes(v[0], 2));
            EXPECT_EQ(data.type, 2u);
            EXPECT_EQ(data.length, 6u);
            EXPECT_EQ(data.payload, codes(&i[0][0], 6));
        }
    }
    {
        const SimulatedFpgaBoardModel m = blockedFramesModel();
        SimulatedFrameStream s(m, Seed);
        s.restart(StreamStart);
        s.applyImage(imageWithRate(m, 0), StreamStart);
        s.produceUntil(StreamStart + 2ms);
        const std::vector<uint8_t> bytes = takeAll(s);
        ASSERT_EQ(bytes.size(), 4u + 4 + 16);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8),
            (std::vector<uint8_t>{0x5A, 0xA5, 0x5A, 0xA5, 0x00, 0x00, 0x00, 0x08}));
        const std::vector<ParsedFrame> frames = parseFrames(bytes, 4);
        ASSERT_EQ(frames.size(), 1u);
        SimulatedSignalGenerator g = expectedSignals(m, 1000.0);
        int16_t v[2][2];
        int16_t i[2][2];
        g.next(v[0], i[0]);
        g.next(v[1], i[1]);
        std::vector<uint16_t> expected = codes(&v[0][0], 4);
        const std::vector<uint16_t> currents = codes(&i[0][0], 4);
        expected.insert(expected.end(), currents.begin(), currents.end());
        EXPECT_EQ(frames[0].payload, expected);
    }
}

TEST(SimulatedFrameStream, PacedAtTheAppliedRate)
{
    const SimulatedFpgaBoardModel m = smallTestBoardModel();
    SimulatedFrameStream s(m, Seed);
    s.restart(StreamStart);
    s.applyImage(imageWithRate(m, 2), StreamStart); // 5 kHz: one frame per 200 us
    EXPECT_DOUBLE_EQ(s.samplingRateHz(), 5000.0);

    s.produceUntil(StreamStart + 199us);
    EXPECT_EQ(s.available(), 0u);
    s.produceUntil(StreamStart + 200us);
    EXPECT_EQ(s.available(), SmallFrameBytes);
    EXPECT_EQ(s.timeWhenAvailable(SmallFrameBytes), Clock::time_point::min());
    EXPECT_EQ(s.timeWhenAvailable(10 * SmallFrameBytes), StreamStart + 2ms);
    EXPECT_EQ(s.timeWhenAvailable(10 * SmallFrameBytes + 1), StreamStart + 2200us);

    // A new rate takes over from the moment it is applied; what was due under
    // the old rate is produced first.
    s.applyImage(imageWithRate(m, 3), StreamStart + 1ms); // 10 kHz
    EXPECT_EQ(s.available(), 5 * SmallFrameBytes);
    s.produceUntil(StreamStart + 2ms);
    EXPECT_EQ(s.available(), 15 * SmallFrameBytes);

    // A rate index beyond the table stops the stream.
    s.applyImage(imageWithRate(m, 9), StreamStart + 2ms);
    EXPECT_DOUBLE_EQ(s.samplingRateHz(), 0.0);
    s.produceUntil(StreamStart + 1s);
    EXPECT_EQ(s.available(), 15 * SmallFrameBytes);
    EXPECT_EQ(s.timeWhenAvailable(16 * SmallFrameBytes), Clock::time_point::max());
}

TEST(SimulatedFrameStream, FullFifoDropsTheOldestBytes)
{
    const SimulatedFpgaBoardModel m = smallTestBoardModel();
    const std::size_t capacity = 10 * SmallFrameBytes + 5;
    SimulatedFrameStream s(m, Seed, capacity);
    s.restart(StreamStart);
    s.applyImage(imageWithRate(m, 0), StreamStart);

    s.produceUntil(StreamStart + 12ms); // 12 frames into room for 10 and a bit
    EXPECT_EQ(s.available(), capacity);
    EXPECT_EQ(s.overflowBytes(), 12 * SmallFrameBytes - capacity);
    EXPECT_EQ(s.producedBytes(), 12 * SmallFrameBytes);
    std::vector<uint8_t> bytes = takeAll(s);
    // The cut runs through a frame: the first 5 bytes are the tail of frame 1.
    bytes.erase(bytes.begin(), bytes.begin() + 5);
    const std::vector<ParsedFrame> frames = parseFrames(bytes);
    EXPECT_EQ(frames.size(), 10u);

    // After a long pause only the newest data is built; the rest counts as
    // overflow.
    s.produceUntil(StreamStart + 12ms + 3600s);
    EXPECT_EQ(s.available(), capacity);
    EXPECT_EQ(s.producedBytes(), (12 + 3600 * 1000) * SmallFrameBytes);
    EXPECT_EQ(s.overflowBytes() + s.available() + s.deliveredBytes(), s.producedBytes());
}

// A mark set while the FIFO is full: the bytes it held are dropped first
// and do not count after the mark; the bytes of later frames do, whether a
// read or nothing made room before. One frame a millisecond, room for ten.
TEST(SimulatedFrameStream, OverflowAfterAMarkCountsOnlyLaterFrames)
{
    struct Step {
        std::size_t takeFrames;
        int untilMs;
        uint64_t overflowFrames;
        uint64_t afterMarkFrames;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"nothing read", {{0, 14, 4, 0}, {0, 20, 10, 0}, {0, 23, 13, 3}}},
        {"a read between", {{4, 16, 2, 0}, {0, 22, 8, 2}}},
        {"a long pause", {{0, 15, 5, 0}, {0, 1015, 1005, 995}}},
    };
    const SimulatedFpgaBoardModel m = smallTestBoardModel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedFrameStream s(m, Seed, 10 * SmallFrameBytes);
        s.restart(StreamStart);
        s.applyImage(imageWithRate(m, 0), StreamStart);
        s.produceUntil(StreamStart + 10ms);
        ASSERT_EQ(s.available(), 10 * SmallFrameBytes);
        s.markOverflow();
        for (const Step& step : c.steps) {
            std::vector<uint8_t> bytes(step.takeFrames * SmallFrameBytes);
            ASSERT_EQ(s.take(bytes.data(), bytes.size()), bytes.size());
            s.produceUntil(StreamStart + std::chrono::milliseconds(step.untilMs));
            EXPECT_EQ(s.overflowBytes(), step.overflowFrames * SmallFrameBytes);
            EXPECT_EQ(s.overflowBytesAfterMark(), step.afterMarkFrames * SmallFrameBytes);
        }
    }
}

// The frames that drops (or a discard) cut through, told apart by whether
// they were produced before the mark: a host finds each cut after the rows
// of the frames it received whole, and reports a data loss there. One frame
// (one row) a millisecond, room for ten; F is a frame's bytes.
TEST(SimulatedFrameStream, CutsTellWhetherTheirFramesCameBeforeTheMark)
{
    constexpr std::size_t F = SmallFrameBytes;
    struct Step {
        std::size_t takeBytes;
        int untilMs;
        bool mark;
        bool discard;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // Rows of whole frames before a loss, and whether that loss cut
        // only frames made before the mark (a host may be up to a frame per
        // cut ahead of the whole frames).
        std::vector<std::pair<uint64_t, bool>> losses;
    };
    const std::vector<Case> cases = {
        // Frame 3 half read, then [3.5F, 5F) dropped: a cut after rows 0-2.
        {"cut before the mark", {{3 * F + F / 2, 15, true, false}},
            {{3, true}, {4, true}, {2, false}, {5, false}}},
        {"no mark", {{3 * F + F / 2, 15, false, false}}, {{3, false}}},
        // Marked while full: the frames it held are cut after the mark.
        {"frames held at the mark", {{F / 2, 10, true, false}, {0, 12, false, false}}, {{0, true}}},
        // [0.5F, 15F): the cut reaches frames made after the mark, whether
        // the bytes went missing in one piece or in several.
        {"into later frames", {{F / 2, 10, true, false}, {0, 25, false, false}},
            {{0, false}, {1, false}}},
        {"into later frames, piece by piece",
            {{F / 2, 10, true, false}, {0, 19, false, false}, {0, 20, false, false},
                {0, 22, false, false}},
            {{0, false}}},
        // Whole frames dropped: nothing cut.
        {"whole frames", {{0, 10, true, false}, {0, 12, false, false}}, {{0, false}}},
        {"a discard", {{F / 2, 10, false, true}, {0, 12, true, false}}, {{0, true}}},
        // Frames 3 and 4 lost before the second cut: rows 0-2, 5 and 6 whole.
        {"two cuts",
            {{3 * F + F / 2, 15, false, false}, {2 * F + F / 2, 20, false, false},
                {0, 20, true, false}},
            {{3, true}, {4, true}, {5, true}, {7, true}, {2, false}, {8, false}}},
    };
    const SimulatedFpgaBoardModel m = smallTestBoardModel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedFrameStream s(m, Seed, 10 * F);
        s.restart(StreamStart);
        s.applyImage(imageWithRate(m, 0), StreamStart);
        s.produceUntil(StreamStart + 10ms);
        ASSERT_EQ(s.available(), 10 * F);
        for (const Step& step : c.steps) {
            std::vector<uint8_t> bytes(step.takeBytes);
            ASSERT_EQ(s.take(bytes.data(), bytes.size()), bytes.size());
            if (step.discard) {
                s.discardPending();
            }
            s.produceUntil(StreamStart + std::chrono::milliseconds(step.untilMs));
            if (step.mark) {
                s.markOverflow();
            }
        }
        for (const auto& loss : c.losses) {
            EXPECT_EQ(s.lossAfterRowsMadeBeforeMark(loss.first), loss.second)
                << "after row " << loss.first;
        }
    }
    // Once frames no longer follow one another as produced, no cut is told
    // apart.
    SimulatedFrameStream s(m, Seed, 10 * F);
    s.restart(StreamStart);
    s.applyImage(imageWithRate(m, 0), StreamStart);
    s.produceUntil(StreamStart + 10ms);
    std::vector<uint8_t> bytes(3 * F + F / 2);
    s.take(bytes.data(), bytes.size());
    s.injectFrame(SimulatedFrameKind::Auxiliary, {7});
    s.produceUntil(StreamStart + 15ms);
    s.markOverflow();
    EXPECT_FALSE(s.lossAfterRowsMadeBeforeMark(3));
}

// Reads of every size, some emptying the FIFO and some leaving bytes behind,
// take the same bytes from a FIFO of a few frames as from a roomy one.
TEST(SimulatedFrameStream, ReadsInAnyPiecesTakeTheStreamByteForByte)
{
    const SimulatedFpgaBoardModel m = smallTestBoardModel();
    // Short of three frames: the bytes wrap round its end.
    SimulatedFrameStream small(m, Seed, 3 * SmallFrameBytes - 3);
    SimulatedFrameStream roomy(m, Seed);
    std::vector<uint8_t> fromSmall;
    std::vector<uint8_t> fromRoomy;
    for (SimulatedFrameStream* s : {&small, &roomy}) {
        s->restart(StreamStart);
        s->applyImage(imageWithRate(m, 0), StreamStart);
    }
    const std::size_t pieces[] = {1, SmallFrameBytes, 5, 2 * SmallFrameBytes + 1, 0, 7};
    for (int k = 1; k <= 60; ++k) {
        const Clock::time_point t = StreamStart + std::chrono::milliseconds(k);
        small.produceUntil(t);
        roomy.produceUntil(t);
        // Every third read empties the FIFO.
        const std::size_t n = k % 3 == 0 ? small.available() : pieces[k % 6];
        std::vector<uint8_t> bytes(n);
        bytes.resize(small.take(bytes.data(), n));
        fromSmall.insert(fromSmall.end(), bytes.begin(), bytes.end());
    }
    const std::vector<uint8_t> rest = takeAll(small);
    fromSmall.insert(fromSmall.end(), rest.begin(), rest.end());
    fromRoomy = takeAll(roomy);
    EXPECT_EQ(small.overflowBytes(), 0u);
    EXPECT_EQ(fromSmall, fromRoomy);
}

// A FIFO that hands its storage back while nothing reads it (its board
// closed) keeps the bytes waiting: a twin that never did takes the same
// bytes with the same counts, whether the FIFO was empty, held bytes that
// wrapped round its end, or overflowed while it was released.
TEST(SimulatedFrameStream, ReleasedStorageKeepsTheStreamByteForByte)
{
    const SimulatedFpgaBoardModel m = smallTestBoardModel();
    const std::size_t capacity = 3 * SmallFrameBytes - 3;
    struct Case {
        const char* name;
        std::size_t takenBefore; // bytes read before the release (1000: all)
        int framesWhileReleased; // frames due while released
    };
    const Case cases[] = {
        {"empty", 1000, 0},
        {"empty, then frames", 1000, 1},
        {"bytes waiting", 5, 0},
        {"bytes waiting, then frames", 5, 1},
        {"bytes waiting, then an overflow", 5, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedFrameStream released(m, Seed, capacity);
        SimulatedFrameStream kept(m, Seed, capacity);
        std::vector<uint8_t> fromReleased;
        std::vector<uint8_t> fromKept;
        for (SimulatedFrameStream* s : {&released, &kept}) {
            s->restart(StreamStart);
            s->applyImage(imageWithRate(m, 0), StreamStart);
            // The head moves on, so that the bytes waiting wrap round the
            // FIFO's end.
            s->produceUntil(StreamStart + 2ms);
            std::vector<uint8_t> bytes(SmallFrameBytes + 4);
            bytes.resize(s->take(bytes.data(), bytes.size()));
            s->produceUntil(StreamStart + 4ms);
            std::vector<uint8_t> more(c.takenBefore);
            more.resize(s->take(more.data(), more.size()));
            bytes.insert(bytes.end(), more.begin(), more.end());
            (s == &released ? fromReleased : fromKept) = bytes;
        }
        const std::size_t waiting = released.available();
        EXPECT_EQ(released.fifoStorageBytes(), capacity);
        released.releaseFifoStorage();
        EXPECT_EQ(released.fifoStorageBytes(), waiting);
        EXPECT_EQ(released.available(), waiting);

        const Clock::time_point later
            = StreamStart + 4ms + std::chrono::milliseconds(c.framesWhileReleased);
        released.produceUntil(later);
        kept.produceUntil(later);
        EXPECT_EQ(released.fifoStorageBytes(), c.framesWhileReleased > 0 ? capacity : waiting);
        EXPECT_EQ(released.available(), kept.available());
        const std::vector<uint8_t> restReleased = takeAll(released);
        const std::vector<uint8_t> restKept = takeAll(kept);
        fromReleased.insert(fromReleased.end(), restReleased.begin(), restReleased.end());
        fromKept.insert(fromKept.end(), restKept.begin(), restKept.end());
        EXPECT_EQ(fromReleased, fromKept);
        EXPECT_EQ(released.overflowBytes(), kept.overflowBytes());
        EXPECT_EQ(released.deliveredBytes(), kept.deliveredBytes());
        EXPECT_EQ(
            released.fifoStorageBytes(), waiting > 0 || c.framesWhileReleased > 0 ? capacity : 0u);

        // A halted stream holds no storage; a restart streams as before.
        released.halt();
        EXPECT_EQ(released.fifoStorageBytes(), 0u);
        released.restart(StreamStart + 1s);
        kept.restart(StreamStart + 1s);
        released.produceUntil(StreamStart + 1s + 2ms);
        kept.produceUntil(StreamStart + 1s + 2ms);
        EXPECT_EQ(takeAll(released), takeAll(kept));
    }
}

TEST(SimulatedFrameStream, CorruptedDroppedAndInjectedBytes)
{
    const SimulatedFpgaBoardModel m = smallTestBoardModel();
    SimulatedFrameStream reference(m, Seed);
    SimulatedFrameStream s(m, Seed);
    for (SimulatedFrameStream* x : {&reference, &s}) {
        x->restart(StreamStart);
        x->applyImage(imageWithRate(m, 0), StreamStart);
    }
    s.corruptBytes(SmallFrameBytes, 2); // the sync word of frame 1
    s.dropBytes(3 * SmallFrameBytes + 6, 3); // three payload bytes of frame 3
    reference.produceUntil(StreamStart + 5ms);
    s.produceUntil(StreamStart + 5ms);
    std::vector<uint8_t> expected = takeAll(reference);
    expected[SmallFrameBytes] ^= 0xFF;
    expected[SmallFrameBytes + 1] ^= 0xFF;
    expected.erase(
        expected.begin() + 3 * SmallFrameBytes + 6, expected.begin() + 3 * SmallFrameBytes + 9);
    EXPECT_EQ(takeAll(s), expected);
    EXPECT_EQ(s.producedBytes(), 5 * SmallFrameBytes);

    // An injected frame lands between two data frames.
    s.injectFrame(SimulatedFrameKind::Header, {1, 2, 3, 4});
    s.produceUntil(StreamStart + 6ms);
    const std::vector<ParsedFrame> frames = parseFrames(takeAll(s));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].type, 4u);
    EXPECT_EQ(frames[0].payload, (std::vector<uint16_t>{1, 2, 3, 4}));
    EXPECT_EQ(frames[1].type, 0u);
}
