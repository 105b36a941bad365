// The multi-range compensation values without a device: the kept value of
// each listed channel encoded in the range fixed for it, and what a refused
// call leaves untouched.

#include "devicelib/fpga/TavuCompensationValues.h"

#include "devicelib/core/BoolArrayCoder.h"
#include "devicelib/core/DoubleOffsetBinaryCoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using Words = std::vector<uint16_t>;

DoubleCoder::CoderConfig_t field(uint16_t word, double resolution, double max)
{
    DoubleCoder::CoderConfig_t c;
    c.initialWord = word;
    c.bitsNum = 8;
    c.resolution = resolution;
    c.maxValue = max;
    return c;
}

// Two channels with membrane-capacitance coders of three ranges split at 10
// and 100: channel ch writes its range index into bits 14-15 of word 2 ch
// and its code into the low byte of word 2 ch + 1, in steps of 0.25, 1 or 4.
struct Fixture {
    std::vector<std::unique_ptr<CommandCoder>> owned;
    TavuCoderRecord_t coders;
    Words words = Words(4, 0);
    uint16_t startWord = 4;
    uint16_t endWord = 0;
    std::vector<std::vector<double>> values
        = std::vector<std::vector<double>>(2, std::vector<double>(CompensationUserParamsNum, 0.0));
    uint16_t channelsNum = 2;
    TavuCompensationValues part{coders, {words, startWord, endWord, values, channelsNum}};

    Fixture()
    {
        for (uint16_t ch = 0; ch < 2; ++ch) {
            const uint16_t word = static_cast<uint16_t>(2 * ch);
            MultiRangeCoder::MultiRangeConfig_t config;
            config.rangeCoder = make<BoolArrayCoder>(BoolCoder::CoderConfig_t{word, 14, 2});
            config.doubleCoders = {make<DoubleOffsetBinaryCoder>(field(word + 1, 0.25, 63.75)),
                make<DoubleOffsetBinaryCoder>(field(word + 1, 1.0, 255.0)),
                make<DoubleOffsetBinaryCoder>(field(word + 1, 4.0, 1020.0))};
            config.thresholds = {10.0, 100.0};
            coders.membraneCapValCompensationMultiCoders.push_back(make<MultiRangeCoder>(config));
        }
    }
    template <typename Coder, typename Config> Coder* make(Config config)
    {
        owned.emplace_back(new Coder(config));
        return static_cast<Coder*>(owned.back().get());
    }
};

TEST(TavuCompensationValues, EachChannelsKeptValueIsEncodedInTheRangeFixedForIt)
{
    Fixture f;
    f.values[0][U_Cm] = 8.0;
    f.values[1][U_Cm] = 8.0;
    std::vector<double> applied;
    // The value alone would choose range 0 for both channels.
    ASSERT_EQ(f.part.encodeInRanges({1, 0}, U_Cm, {2, 1}, applied), Success);
    EXPECT_EQ(f.words[0] >> 14, 1);
    EXPECT_EQ(f.words[1] & 0xFF, 8);
    EXPECT_EQ(f.words[2] >> 14, 2);
    EXPECT_EQ(f.words[3] & 0xFF, 2);
    EXPECT_EQ(f.startWord, 0);
    EXPECT_EQ(f.endWord, 4);
    // The values applied come in the order of the channels listed.
    EXPECT_EQ(applied, (std::vector<double>{8.0, 8.0}));

    // A value the fixed range cannot hold is answered as its coder applied
    // it, not as it is kept.
    f.values[1][U_Cm] = 100.0;
    ASSERT_EQ(f.part.encodeInRanges({1}, U_Cm, {0}, applied), Success);
    EXPECT_EQ(f.words[2] >> 14, 0);
    EXPECT_EQ(f.words[3] & 0xFF, 255);
    EXPECT_EQ(applied, (std::vector<double>{63.75}));
}

TEST(TavuCompensationValues, ARefusedCallEncodesNothing)
{
    Fixture f;
    std::vector<double> applied;
    // A channel beyond the count, fewer ranges than channels, no channel.
    EXPECT_EQ(f.part.encodeInRanges({2}, U_Cm, {0}, applied), ErrorValueOutOfRange);
    EXPECT_EQ(f.part.encodeInRanges({0, 1}, U_Cm, {0}, applied), ErrorValueOutOfRange);
    EXPECT_EQ(f.part.encodeInRanges({}, U_Cm, {}, applied), ErrorValueOutOfRange);
    // A parameter without multi-range coders, and one whose coders the
    // model did not create.
    EXPECT_EQ(f.part.encodeInRanges({0}, U_Rs, {0}, applied), ErrorFeatureNotImplemented);
    EXPECT_EQ(f.part.encodeInRanges({0}, U_CpVc, {0}, applied), ErrorFeatureNotImplemented);
    // A channel without a kept row, even after a channel that has one.
    f.values.resize(1);
    EXPECT_EQ(f.part.encodeInRanges({0, 1}, U_Cm, {0, 0}, applied), ErrorValueOutOfRange);
    EXPECT_EQ(f.words, Words(4, 0));
    EXPECT_EQ(f.startWord, 4);
    EXPECT_EQ(f.endWord, 0);
}

} // namespace
