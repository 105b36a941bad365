#include "devicelib/platform/SmallTestBoard.h"
#include "devicelib/platform/simulated/SimulatedFrameStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;
using sim::SimulatedFrameStream;
using tavu_test::SmallFrameBytes;
using tavu_test::smallTestBoardModel;

namespace {

const Clock::time_point StreamStart{};

// Frames of the small board (one sample each) produced at 1 kHz up to
// frame n, taken out of the FIFO frame by frame.
std::vector<std::vector<uint8_t>> takeFrames(
    SimulatedFrameStream& stream, uint64_t n, Clock::time_point& t)
{
    std::vector<std::vector<uint8_t>> frames;
    for (uint64_t k = 0; k < n; ++k) {
        t += 1ms;
        stream.produceUntil(t);
        std::vector<uint8_t> frame(SmallFrameBytes);
        EXPECT_EQ(stream.take(frame.data(), frame.size()), SmallFrameBytes);
        frames.push_back(frame);
    }
    return frames;
}

std::vector<uint16_t> imageWithHolding(int16_t code)
{
    std::vector<uint16_t> image(32, 0); // rate index 0: 1 kHz
    image[16] = static_cast<uint16_t>(code);
    image[17] = static_cast<uint16_t>(code);
    return image;
}

} // namespace

// With a repeated period of P frames, the P frames after each change of
// settings are generated sample by sample and the next P are repeated.
TEST(SimulatedFrameStreamPeriod, FirstFramesLiveThenOnePeriodRepeated)
{
    constexpr uint32_t period = 4;
    SimulatedFrameStream stream(smallTestBoardModel(), 7);
    stream.setRepeatedPeriod(period);
    EXPECT_EQ(stream.repeatedPeriod(), period);
    stream.restart(StreamStart);
    stream.applyImage(imageWithHolding(800), StreamStart); // 100 mV
    Clock::time_point t = StreamStart;
    const auto frames = takeFrames(stream, 5 * period, t);

    for (uint32_t k = 2 * period; k < 5 * period; ++k) {
        EXPECT_EQ(frames[k], frames[period + (k - 2 * period) % period]) << "frame " << k;
    }
    // The live frames show the membrane charging: they differ from the loop.
    EXPECT_NE(std::vector<std::vector<uint8_t>>(frames.begin(), frames.begin() + period),
        std::vector<std::vector<uint8_t>>(frames.begin() + period, frames.begin() + 2 * period));

    // A change of settings starts live frames again, at the new holding.
    stream.applyImage(imageWithHolding(-400), t); // -50 mV
    const auto after = takeFrames(stream, 3 * period, t);
    const auto voltage
        = [](const std::vector<uint8_t>& f) { return static_cast<int16_t>((f[6] << 8) | f[7]); };
    for (const auto& f : after) {
        EXPECT_NEAR(voltage(f), -400, 2);
    }
    EXPECT_EQ(after[2 * period], after[period]);
    EXPECT_NE(after[period], frames[period]);

    // A fault changes one repetition only.
    const uint64_t offset = stream.producedBytes() + 2 * SmallFrameBytes + 7;
    stream.corruptBytes(offset, 1);
    const auto faulted = takeFrames(stream, 2 * period, t);
    // Repetitions continue at (frame index - P) % P: 3P, 3P + 1 ... here.
    std::vector<uint8_t> expected = after[period + 2];
    expected[7] ^= 0xFF;
    EXPECT_EQ(faulted[2], expected);
    EXPECT_EQ(faulted[2 + period], after[period + 2]);
}

// Emptying the FIFO leaves the stream running at frame boundaries.
TEST(SimulatedFrameStreamPeriod, DiscardEmptiesTheFifoOnly)
{
    SimulatedFrameStream stream(smallTestBoardModel(), 7);
    stream.restart(StreamStart);
    stream.applyImage(imageWithHolding(0), StreamStart);
    stream.produceUntil(StreamStart + 3ms);
    EXPECT_EQ(stream.available(), 3 * SmallFrameBytes);
    stream.discardPending();
    EXPECT_EQ(stream.available(), 0u);
    EXPECT_EQ(stream.discardedBytes(), 3 * SmallFrameBytes);
    stream.produceUntil(StreamStart + 4ms);
    std::vector<uint8_t> frame(SmallFrameBytes);
    ASSERT_EQ(stream.take(frame.data(), frame.size()), SmallFrameBytes);
    EXPECT_EQ(frame[0], 0x5A);
    EXPECT_EQ(frame[1], 0xA5);
}

namespace {

// Channel 0 a cell with events at rateHz (-50 pA, 3 ms decay), channel 1
// the same cell without events.
void setEventfulAndQuietCells(SimulatedFrameStream& stream, double rateHz)
{
    sim::SimulatedCell eventful;
    eventful.noisePicoamps = 0.1;
    eventful.eventRateHz = rateHz;
    eventful.eventPicoamps = -50.0;
    eventful.eventDecayMicroseconds = 3000.0;
    sim::SimulatedCell quiet = eventful;
    quiet.eventRateHz = 0.0;
    stream.setCell(0, eventful);
    stream.setCell(1, quiet);
}

} // namespace

// The repeated frames carry no events: events arrive at the cell's rate at
// random moments instead of coming back with every repetition.
TEST(SimulatedFrameStreamPeriod, EventsAreNotRepeatedWithTheFrames)
{
    constexpr uint32_t period = 64;
    SimulatedFrameStream stream(smallTestBoardModel(), 7);
    stream.setRepeatedPeriod(period);
    setEventfulAndQuietCells(stream, 50.0);
    stream.restart(StreamStart);
    stream.applyImage(imageWithHolding(0), StreamStart);
    Clock::time_point t = StreamStart;
    const auto frames = takeFrames(stream, 2 * period + 20000, t);

    // Event onsets on current channel 0: a fall of more than 20 pA (the
    // smallest event is 25 pA) from one sample to the next.
    const auto current
        = [](const std::vector<uint8_t>& f) { return static_cast<int16_t>((f[10] << 8) | f[11]); };
    const double picoampsPerCode = 0.30517578125;
    std::vector<std::size_t> onsets;
    for (std::size_t k = 2 * period + 1; k < frames.size(); ++k) {
        if ((current(frames[k]) - current(frames[k - 1])) * picoampsPerCode < -20.0) {
            onsets.push_back(k);
        }
    }
    // About 50 a second for 20 s.
    EXPECT_GT(onsets.size(), 700u);
    EXPECT_LT(onsets.size(), 1400u);
    // One period later there is another onset by chance only (about one
    // in twenty); repeated events would all have one.
    std::size_t repeated = 0;
    for (std::size_t k : onsets) {
        repeated += std::binary_search(onsets.begin(), onsets.end(), k + period) ? 1 : 0;
    }
    EXPECT_LT(repeated, onsets.size() / 5) << repeated << " of " << onsets.size();
}

// On a board of several samples per frame, an event shows in the repeated
// frames on its own channel's current words only, whatever the frame
// layout: the headers, the voltages and the other cells' currents stay those
// of the repeated frame.
TEST(SimulatedFrameStreamPeriod, EventsShowOnTheirChannelInEveryLayout)
{
    constexpr uint32_t period = 4;
    constexpr std::size_t samples = 8;
    enum class Layout { Interleaved, Blocked, CurrentOnly };
    for (Layout layout : {Layout::Interleaved, Layout::Blocked, Layout::CurrentOnly}) {
        sim::SimulatedFpgaBoardModel model = smallTestBoardModel();
        model.samplesPerFrame = samples;
        model.kind(sim::SimulatedFrameKind::Data) = {0xFFFF, 0};
        // Where current channel 0 of sample s lies in a group, in bytes.
        std::size_t first = 0;
        std::size_t stride = 0;
        switch (layout) {
        case Layout::Interleaved:
            model.kind(sim::SimulatedFrameKind::Data) = {0, 4 * samples};
            first = 6 + 2 * 2;
            stride = 2 * 4;
            break;
        case Layout::Blocked:
            model.kind(sim::SimulatedFrameKind::DataBlocked) = {10, 4 * samples};
            first = 6 + 2 * 2 * samples;
            stride = 2 * 2;
            break;
        case Layout::CurrentOnly:
            model.kind(sim::SimulatedFrameKind::DataCurrentOnly) = {11, 2 * samples};
            model.kind(sim::SimulatedFrameKind::VoltageOnly) = {12, 2};
            first = (6 + 2 * 2) + 6;
            stride = 2 * 2;
            break;
        }
        SimulatedFrameStream stream(model, 7);
        stream.setRepeatedPeriod(period);
        setEventfulAndQuietCells(stream, 20.0);
        stream.restart(StreamStart);
        stream.applyImage(imageWithHolding(0), StreamStart);
        constexpr std::size_t frames = 2 * period + 2000;
        Clock::time_point t = StreamStart;
        stream.produceUntil(t + std::chrono::milliseconds(frames * samples));
        const std::size_t group = stream.dataFrameBytes();
        std::vector<uint8_t> bytes(frames * group);
        ASSERT_EQ(stream.take(bytes.data(), bytes.size()), bytes.size());

        std::vector<bool> channel0(group, false);
        for (std::size_t s = 0; s < samples; ++s) {
            channel0[first + s * stride] = true;
            channel0[first + s * stride + 1] = true;
        }
        std::size_t changed = 0;
        for (std::size_t k = 2 * period; k < frames; ++k) {
            const uint8_t* frame = &bytes[k * group];
            const uint8_t* repeated = &bytes[(period + (k - 2 * period) % period) * group];
            bool differs = false;
            for (std::size_t b = 0; b < group; ++b) {
                if (channel0[b]) {
                    differs = differs || frame[b] != repeated[b];
                } else {
                    ASSERT_EQ(frame[b], repeated[b])
                        << "layout " << static_cast<int>(layout) << " frame " << k << " byte " << b;
                }
            }
            changed += differs ? 1 : 0;
        }
        // 20 events a second for 16 s, each showing for some 20 ms (a few
        // frames of 8 ms): between a tenth and a half of the frames.
        EXPECT_GT(changed, frames / 10) << "layout " << static_cast<int>(layout);
        EXPECT_LT(changed, frames / 2) << "layout " << static_cast<int>(layout);
    }
}
