/*
 * Plays protocols of steps, ramps and sines and checks the level of each sample, up to the rest
 * level that follows them. Most tests build their items with step() or by hand, start a player
 * with playing() and draw levels with next(), which moves the player on by one sample. Step
 * protocols are compared as runs of equal levels, ramps and sines sample by sample. One test holds
 * skip() against drawing the same samples singly. The last test plays nothing and decodes a
 * protocol from register words instead.
 */
#include "devicelib/platform/simulated/SimulatedProtocolPlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

using sim::SimulatedProtocol;
using sim::SimulatedProtocolItem;
using sim::SimulatedProtocolLayout;
using sim::SimulatedProtocolPlayer;

namespace {

// Runs of equal levels: (level, samples).
using Runs = std::vector<std::pair<double, int>>;

// Type 0 is a step that holds value0 for time0. The item names its successor by index, and an
// index past the last item ends the sweep. With repetitions of 0 a jump back loops without end,
// which several tests below rely on.
SimulatedProtocolItem step(double mv, double ms, uint32_t next, uint32_t repetitions = 1)
{
    SimulatedProtocolItem item;
    item.type = 0;
    item.value0 = mv;
    item.time0 = ms;
    item.nextItem = next;
    item.repetitions = repetitions;
    return item;
}

// Draws the samples from the player, so a second call goes on where the first ended. Levels merge
// only when exactly equal, which suits steps; a ramp would give a run for each sample.
Runs runsOf(SimulatedProtocolPlayer& player, int samples)
{
    Runs runs;
    for (int i = 0; i < samples; ++i) {
        const double level = player.next();
        if (!runs.empty() && runs.back().first == level) {
            ++runs.back().second;
        } else {
            runs.push_back({level, 1});
        }
    }
    return runs;
}

// Each call starts from a fresh player, so nothing of an earlier protocol carries over when a test
// assigns the result to a player it has already used.
SimulatedProtocolPlayer playing(SimulatedProtocol protocol, int64_t periodNs)
{
    SimulatedProtocolPlayer player;
    player.setSamplePeriod(periodNs);
    player.start(std::move(protocol));
    return player;
}

// 1e9 ns / 10000 Hz: an item of 1 ms lasts 10 samples.
constexpr int64_t SamplePeriodAt10kHz = 100000; // ns per sample

TEST(SimulatedProtocolPlayer, PlaysStepsThroughLoopsAndSweepsThenHoldsTheRest)
{
    // A for 1 ms, B for 0.5 ms, looped 3 times; 2 sweeps; rest -70 mV.
    SimulatedProtocol protocol{{step(-30, 1.0, 1), step(20, 0.5, 0, 3)}, 2, -70.0};
    SimulatedProtocolPlayer player = playing(protocol, SamplePeriodAt10kHz);
    EXPECT_TRUE(player.started());
    Runs expected;
    // Three passes of the loop in each of two sweeps make six pairs. They take 6 * 15 = 90
    // samples, which leaves 10 of the 100 drawn for the rest level.
    for (int r = 0; r < 6; ++r) {
        expected.push_back({-30, 10});
        expected.push_back({20, 5});
    }
    expected.push_back({-70, 10});
    EXPECT_EQ(runsOf(player, 100), expected);
    EXPECT_FALSE(player.running());
}

TEST(SimulatedProtocolPlayer, StepsMovePerSweepOrPerRepetition)
{
    // Pass k holds 10 * k mV for 1 + 0.5 * k ms, counted from k = 0: 10, 15 and 20 samples. The
    // last 5 of the 50 samples are the rest.
    SimulatedProtocolItem a = step(0, 1.0, 1);
    a.value0Step = 10;
    a.time0Step = 0.5;
    // Per sweep: 3 sweeps of one item.
    SimulatedProtocolPlayer perSweep = playing({{a}, 3, -5.0}, SamplePeriodAt10kHz);
    EXPECT_EQ(runsOf(perSweep, 50), (Runs{{0, 10}, {10, 15}, {20, 20}, {-5, 5}}));

    // Per repetition: one sweep of a loop of 3; the sweep count plays no part.
    a.applySteps = true;
    // The item names itself as its successor, so its three repetitions give the same trace as the
    // three sweeps above.
    a.nextItem = 0;
    a.repetitions = 3;
    SimulatedProtocolPlayer perRepetition = playing({{a}, 1, -5.0}, SamplePeriodAt10kHz);
    EXPECT_EQ(runsOf(perRepetition, 50), (Runs{{0, 10}, {10, 15}, {20, 20}, {-5, 5}}));
}

TEST(SimulatedProtocolPlayer, RampsAndSinesMoveWithinTheirItem)
{
    // Ten samples from 0 towards 10 mV rise by 1 mV each, starting at value0. The end value itself
    // is not played: the sample after 9 is already the rest.
    SimulatedProtocolItem ramp = step(0, 1.0, 1);
    ramp.type = 1;
    ramp.value1 = 10;
    SimulatedProtocolPlayer player = playing({{ramp}, 1, -1.0}, SamplePeriodAt10kHz);
    for (int i = 0; i < 10; ++i) {
        EXPECT_DOUBLE_EQ(player.next(), i);
    }
    EXPECT_EQ(player.next(), -1.0);

    // A sine swings by value1 around value0, starting at its phase zero. At four samples a period
    // that is 5 + 10 * (0, 1, 0, -1). The player has stopped after these four, so the item lasts
    // one period though no time is set here.
    SimulatedProtocolItem sine;
    sine.type = 2;
    sine.value0 = 5;
    sine.value1 = 10;
    sine.frequency0 = 250; // 4 ms
    sine.nextItem = 1;
    player = playing({{sine}, 1, 0.0}, 1000000); // 1 ms per sample
    const double expected[] = {5, 15, 5, -5};
    for (double e : expected) {
        EXPECT_NEAR(player.next(), e, 1e-9);
    }
    EXPECT_FALSE(player.running());
}

TEST(SimulatedProtocolPlayer, SkippingSamplesLandsWhereLettingThemPassDoes)
{
    // An endless loop of uneven items at 80 kHz (12.5 us per sample).
    SimulatedProtocolItem a = step(-30, 0.3, 1);
    a.value0Step = 1;
    a.applySteps = true;
    SimulatedProtocol protocol{{a, step(10, 0.7, 2), step(40, 0.15, 0, 0)}, 1, 0.0};
    SimulatedProtocolPlayer skipped = playing(protocol, 12500);
    SimulatedProtocolPlayer played = playing(protocol, 12500);
    for (int round = 0; round < 5; ++round) {
        const uint64_t n = 997 * (round + 1);
        skipped.skip(n);
        for (uint64_t i = 0; i < n; ++i) {
            played.next();
        }
        // 200 samples are more than two passes, so each comparison crosses the boundaries of all
        // three items. Both players draw them and stay level for the next, longer skip.
        for (int i = 0; i < 200; ++i) {
            ASSERT_EQ(skipped.next(), played.next()) << round << " " << i;
        }
    }
    EXPECT_TRUE(played.running());
}

TEST(SimulatedProtocolPlayer, ProtocolsThatCannotPlayHoldTheRest)
{
    SimulatedProtocolItem unknown = step(10, 1.0, 0, 0);
    unknown.type = 7;
    struct Case {
        const char* name;
        SimulatedProtocol protocol;
    };
    // In the loop without duration no item ever uses up a sample. A player that simply went on to
    // the next item would never return from next(), so giving up and holding the rest is part of
    // what is tested.
    const Case cases[] = {
        {"no items", {{}, 3, -70.0}},
        {"no sweeps", {{step(10, 1.0, 1)}, 0, -70.0}},
        {"an endless loop of items that take no time", {{step(10, 0.0, 0, 0)}, 1, -70.0}},
        {"an unknown item type in an endless loop", {{unknown}, 1, -70.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedProtocolPlayer player = playing(c.protocol, SamplePeriodAt10kHz);
        EXPECT_EQ(runsOf(player, 20), (Runs{{-70.0, 20}}));
        EXPECT_FALSE(player.running());
    }

    // A stop holds the rest at once; a next item past the end ends the sweep.
    SimulatedProtocolPlayer player
        = playing({{step(10, 1.0, 5), step(20, 1.0, 2)}, 2, -70.0}, SamplePeriodAt10kHz);
    // The first item's successor, 5, lies past the two items, so each sweep ends after its 10
    // samples and the 20 mV item is never reached.
    EXPECT_EQ(runsOf(player, 25), (Runs{{10, 20}, {-70, 5}}));
    player = playing({{step(10, 1.0, 0, 0)}, 1, -70.0}, SamplePeriodAt10kHz);
    EXPECT_EQ(player.next(), 10.0);
    player.stop();
    EXPECT_EQ(player.next(), -70.0);
}

TEST(SimulatedProtocol, ReadsItemsFromTheRegisterImage)
{
    // Each field is given as word, lowest bit and number of bits. The words of item fields count
    // from the start of their item: item 0 starts at word 4, item 1 at 4 + 8 = 12.
    SimulatedProtocolLayout layout;
    layout.maxItems = 2;
    layout.itemsNum = {1, 0, 16};
    layout.sweepsNum = {2, 0, 16};
    layout.restValue = {3, 0, 16};
    layout.firstItemWord = 4;
    layout.itemWords = 8;
    layout.value0 = {0, 0, 32};
    layout.value1 = {2, 0, 16};
    layout.time0 = {3, 0, 32};
    layout.time0Step = {5, 0, 16};
    layout.nextItem = {6, 0, 8};
    layout.repetitions = {6, 8, 8};
    layout.applySteps = {7, 0, 1};
    layout.itemType = {7, 2, 4};
    layout.millivoltsPerCode = 0.125;
    layout.millisecondsPerCode = 0.1;

    std::vector<uint16_t> image(20, 0);
    image[1] = 3; // items: more than the layout holds
    image[2] = 4; // sweeps
    image[3] = static_cast<uint16_t>(-560); // rest -70 mV
    // Item 0: -30 mV (32-bit two's complement over two words, low first),
    // second value 2.5 mV, 100000.5 ms, step -1 ms, next 1, 3 repetitions,
    // per-repetition steps, a ramp.
    image[4] = static_cast<uint16_t>(-240);
    image[5] = 0xFFFF;
    image[6] = 20;
    // The time needs both words: 1000005 = 15 * 65536 + 16965, and 1000005 * 0.1 ms = 100000.5 ms.
    image[7] = static_cast<uint16_t>(1000005 & 0xFFFF);
    image[8] = static_cast<uint16_t>(1000005 >> 16);
    image[9] = static_cast<uint16_t>(-10);
    image[10] = static_cast<uint16_t>(1 | (3 << 8));
    image[11] = static_cast<uint16_t>(1 | (1 << 2));
    // Item 1: a step of 1 ms pointing back to 0.
    image[15] = 10;
    image[18] = 0;

    const SimulatedProtocol protocol = SimulatedProtocol::read(layout, image);
    EXPECT_EQ(protocol.sweeps, 4u);
    EXPECT_EQ(protocol.restMillivolts, -70.0);
    // The count of 3 in the image is cut to the layout's maxItems. Two items of 8 words from word
    // 4 also fill the 20 words exactly.
    ASSERT_EQ(protocol.items.size(), 2u);
    const SimulatedProtocolItem& a = protocol.items[0];
    EXPECT_EQ(a.type, 1u);
    EXPECT_EQ(a.value0, -30.0);
    EXPECT_EQ(a.value1, 2.5);
    // Times are compared with a tolerance because 0.1 has no exact binary form; the voltages, in
    // multiples of 0.125, come out exact.
    EXPECT_DOUBLE_EQ(a.time0, 100000.5);
    EXPECT_DOUBLE_EQ(a.time0Step, -1.0);
    EXPECT_EQ(a.nextItem, 1u);
    EXPECT_EQ(a.repetitions, 3u);
    EXPECT_TRUE(a.applySteps);
    const SimulatedProtocolItem& b = protocol.items[1];
    EXPECT_EQ(b.type, 0u);
    EXPECT_DOUBLE_EQ(b.time0, 1.0);
    EXPECT_EQ(b.nextItem, 0u);

    // A default layout describes no items, so even a filled image gives none.
    EXPECT_TRUE(SimulatedProtocol::read(SimulatedProtocolLayout(), image).items.empty());
}

} // namespace
