// The register-map builder: each kind of record becomes the coder class it
// names, repeated elements land where their strides put them (running on
// into the next words), per-range tables and multi-range coders are filled,
// the coders are owned in record order, and records that make no sense build
// nothing.

#include "devicelib/fpga/models/RegisterMap.h"
#include "devicelib/core/BoolCoder.h"
#include "devicelib/core/DoubleCoder.h"
#include "devicelib/core/MultiRangeCoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The members a model would fill, and the list that owns the coders.
struct Members {
    BoolCoder* reset = nullptr;
    BoolCoder* rate = nullptr;
    BoolCoder* enable = nullptr;
    DoubleCoder* gain = nullptr;
    DoubleCoder* offset = nullptr;
    std::vector<BoolCoder*> switches;
    std::vector<DoubleCoder*> rests;
    std::vector<std::vector<DoubleCoder*>> holds;
    std::vector<MultiRangeCoder*> capacitances;
    std::vector<std::unique_ptr<CommandCoder>> coders;
};

// Word and first bit of every bit a coder writes, in order.
std::vector<std::pair<uint16_t, uint16_t>> bitsOf(const CommandCoder* coder, std::size_t words = 64)
{
    std::vector<uint16_t> image(words, 0);
    uint16_t start = static_cast<uint16_t>(words);
    uint16_t end = 0;
    coder->encodeUint(0xFFFFFFFFu, image, start, end);
    std::vector<std::pair<uint16_t, uint16_t>> bits;
    for (uint16_t w = 0; w < words; ++w) {
        for (uint16_t b = 0; b < 16; ++b) {
            if ((image[w] >> b) & 1u) {
                bits.emplace_back(w, b);
            }
        }
    }
    return bits;
}

using Bits = std::vector<std::pair<uint16_t, uint16_t>>;

TEST(RegisterMapTest, EachKindBuildsItsCoderClassIntoItsMember)
{
    Members m;
    const RangedMeasurement_t millivolts(-1000.0, 1000.0, 0.5, PrefixMilli, "V");
    ASSERT_TRUE(RegisterMap::build(m.coders,
        {
            boolField(&m.reset, 0, 0, 1),
            negatedField(&m.enable, 0, 1, 1),
            randomField(&m.rate, 0, 4, 4, {0x5, 0xA}),
            twosCompField(&m.gain, 2, 0, 16, millivolts),
            offsetBinaryField(&m.offset, 3, 0, 16, 0.5, -1000.0, 1000.0),
        }));
    ASSERT_EQ(m.coders.size(), 5u);
    EXPECT_EQ(m.coders[0].get(), m.reset) << "owned in record order";
    EXPECT_EQ(m.coders[4].get(), m.offset);

    std::vector<uint16_t> image(4, 0);
    uint16_t start = 4;
    uint16_t end = 0;
    m.reset->encode(1, image, start, end);
    m.enable->encode(1, image, start, end); // active low: stays 0
    m.rate->encode(1, image, start, end); // option 1 is pattern 0xA
    EXPECT_EQ(image[0], 0x0001 | (0xA << 4));
    m.enable->encode(0, image, start, end);
    EXPECT_EQ(image[0], 0x0003 | (0xA << 4));

    EXPECT_EQ(m.gain->encode(-0.5, image, start, end), -0.5);
    EXPECT_EQ(image[2], 0xFFFF);
    EXPECT_EQ(m.gain->encode(5000.0, image, start, end), 1000.0) << "clamped to the range";
    EXPECT_EQ(image[2], 2000);
    m.offset->encode(-1000.0, image, start, end);
    EXPECT_EQ(image[3], 0);
    m.offset->encode(0.0, image, start, end);
    EXPECT_EQ(image[3], 2000);
}

TEST(RegisterMapTest, RepeatedElementsFollowTheirStridesIntoTheNextWords)
{
    Members m;
    ASSERT_TRUE(RegisterMap::build(m.coders,
        {
            // A bit array from word 3 bit 14: channel c at word 3 + (14 + c) / 16.
            boolField(&m.switches, 3, 14, 1).repeat(4, 0, 1),
            // Two per word, 6 bits at bit 8 (c % 2) from word 10.
            twosCompField(&m.rests, 10, 0, 6, 1.0, -32.0, 31.0).repeat(3, 0, 8),
            // Items of 16 words from word 20, a 32-bit field at word 22 + 16 j.
            offsetBinaryField(&m.holds, 22, 0, 32, 1.0, 0.0, 4e9).inRange(0).repeat(2, 16, 0),
        }));
    ASSERT_EQ(m.switches.size(), 4u);
    EXPECT_EQ(bitsOf(m.switches[0]), (Bits{{3, 14}}));
    EXPECT_EQ(bitsOf(m.switches[1]), (Bits{{3, 15}}));
    EXPECT_EQ(bitsOf(m.switches[2]), (Bits{{4, 0}}));
    EXPECT_EQ(bitsOf(m.switches[3]), (Bits{{4, 1}}));

    ASSERT_EQ(m.rests.size(), 3u);
    EXPECT_EQ(bitsOf(m.rests[1]).front(), (std::pair<uint16_t, uint16_t>{10, 8}));
    EXPECT_EQ(bitsOf(m.rests[2]).front(), (std::pair<uint16_t, uint16_t>{11, 0}));
    EXPECT_EQ(bitsOf(m.rests[2]).size(), 6u);

    ASSERT_EQ(m.holds.size(), 1u);
    ASSERT_EQ(m.holds[0].size(), 2u);
    EXPECT_EQ(bitsOf(m.holds[0][1]).front(), (std::pair<uint16_t, uint16_t>{38, 0}));
    EXPECT_EQ(bitsOf(m.holds[0][1]).back(), (std::pair<uint16_t, uint16_t>{39, 15}));
    EXPECT_EQ(RegisterMap::elementWord(boolField(nullptr, 3, 14, 1).repeat(40, 0, 1), 39), 6);
    EXPECT_EQ(RegisterMap::elementBit(boolField(nullptr, 3, 14, 1).repeat(40, 0, 1), 39), 5);
}

TEST(RegisterMapTest, RangeRowsAndIndexesFillTheirPlacesOnly)
{
    Members m;
    ASSERT_TRUE(RegisterMap::build(m.coders,
        {
            twosCompField(&m.holds, 5, 0, 16, 0.25, -8.0, 8.0)
                .inRange(1)
                .startingAt(2)
                .repeat(2, 1, 0),
            twosCompField(&m.holds, 5, 0, 16, 0.5, -16.0, 16.0).inRange(0).repeat(2, 1, 0),
            twosCompField(&m.rests, 9, 0, 16, 0.5, -16.0, 16.0).startingAt(1),
        }));
    ASSERT_EQ(m.holds.size(), 2u);
    ASSERT_EQ(m.holds[1].size(), 4u);
    EXPECT_EQ(m.holds[1][0], nullptr);
    EXPECT_EQ(m.holds[1][1], nullptr);
    ASSERT_NE(m.holds[1][3], nullptr);
    EXPECT_EQ(bitsOf(m.holds[1][3]).front().first, 6);
    ASSERT_EQ(m.holds[0].size(), 2u);
    // Both ranges on the same words, each with its own resolution.
    std::vector<uint16_t> image(16, 0);
    uint16_t start = 16;
    uint16_t end = 0;
    m.holds[1][2]->encode(1.0, image, start, end);
    EXPECT_EQ(image[5], 4);
    m.holds[0][0]->encode(1.0, image, start, end);
    EXPECT_EQ(image[5], 2);
    ASSERT_EQ(m.rests.size(), 2u);
    EXPECT_EQ(m.rests[0], nullptr);
    EXPECT_NE(m.rests[1], nullptr);
}

TEST(RegisterMapTest, MultiRangeElementsTakeTheirSelectorAndValuesInOrder)
{
    Members m;
    std::vector<BoolCoder*> selectors;
    ASSERT_TRUE(RegisterMap::build(m.coders,
        {
            // Two per word from word 8: value 6 bits at bit 8 (c % 2), range
            // index 2 bits above it.
            multiRangeField(&m.capacitances, boolField(&selectors, 8, 6, 2).repeat(0, 0, 8),
                {offsetBinaryField(nullptr, 8, 0, 6, 0.1, 0.0, 6.3).repeat(0, 0, 8),
                    offsetBinaryField(nullptr, 8, 0, 6, 0.2, 6.4, 19.0).repeat(0, 0, 8)},
                {6.35})
                .repeat(2, 0, 0),
        }));
    ASSERT_EQ(m.capacitances.size(), 2u);
    ASSERT_EQ(selectors.size(), 2u);
    ASSERT_EQ(m.coders.size(), 8u);
    EXPECT_EQ(m.coders[0].get(), selectors[0]) << "selector, values, then the multi-range coder";
    EXPECT_EQ(m.coders[3].get(), m.capacitances[0]);
    EXPECT_EQ(m.coders[7].get(), m.capacitances[1]);

    std::vector<uint16_t> image(16, 0);
    uint16_t start = 16;
    uint16_t end = 0;
    m.capacitances[1]->encode(10.4, image, start, end); // range 1: (10.4 - 6.4) / 0.2 = 20
    EXPECT_EQ(image[8], (20u | (1u << 6)) << 8);
    m.capacitances[0]->encode(1.0, image, start, end); // range 0: 10
    EXPECT_EQ(image[8], ((20u | (1u << 6)) << 8) | 10u);
}

TEST(RegisterMapTest, RecordsThatMakeNoSenseBuildNothing)
{
    Members m;
    CoderField_t wrongThresholds = multiRangeField(&m.capacitances, boolField(nullptr, 1, 0, 1),
        {offsetBinaryField(nullptr, 2, 0, 8, 1.0, 0.0, 255.0)}, {1.0});
    CoderField_t boolValue = multiRangeField(&m.capacitances, boolField(nullptr, 1, 0, 1),
        {boolField(nullptr, 2, 0, 8), boolField(nullptr, 3, 0, 8)}, {1.0});
    EXPECT_FALSE(RegisterMap::build(m.coders,
        {
            twosCompField(
                &m.switches, 0, 0, 16, 1.0, -1.0, 1.0), // a double coder for a bool member
            boolField(&m.gain, 0, 0, 1), // and the other way round
            boolField(&m.reset, 0, 0, 0), // no bits
            boolField(&m.rate, 0, 0, 33), // more than a value holds
            wrongThresholds, boolValue, boolField(&m.enable, 5, 3, 2), // a good record still builds
        }));
    EXPECT_TRUE(m.switches.empty());
    EXPECT_EQ(m.gain, nullptr);
    EXPECT_EQ(m.reset, nullptr);
    EXPECT_EQ(m.rate, nullptr);
    EXPECT_TRUE(m.capacitances.empty());
    ASSERT_EQ(m.coders.size(), 1u);
    EXPECT_EQ(m.coders[0].get(), m.enable);
}

} // namespace
