/*
 * Checks bit-exactly how the command coders write a value into an image of 16-bit words, how they
 * widen the window of changed words, and which value they report as applied. Most checks are rows
 * of one table: a row holds a closure that builds a coder and encodes one value, plus the image
 * and window before and after. A single parameterised test copies the starting state, runs the
 * closure on it and compares image, window and answer. Small factory functions build the closures,
 * so a row states only field position, scaling and value. Two separate tests cover reading back a
 * multi-range configuration and deleting coders through their base class.
 */
#include "devicelib/core/BoolArrayCoder.h"
#include "devicelib/core/BoolNegatedArrayCoder.h"
#include "devicelib/core/BoolRandomArrayCoder.h"
#include "devicelib/core/DoubleOffsetBinaryCoder.h"
#include "devicelib/core/DoubleTwosCompCoder.h"
#include "devicelib/core/MultiRangeCoder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iomanip>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

// Devices own their coders through CommandCoder pointers.
static_assert(
    std::has_virtual_destructor<CommandCoder>::value, "coders are deleted through the base");

namespace {

using Words = std::vector<uint16_t>;

// An empty window has its start above its end, so taking the smaller start and the larger end with
// the first field written gives exactly that field's words. The end is exclusive: a write to word
// 3 alone turns 0xFFFF, 0 into 3, 4.
constexpr uint16_t NoWindowStart = 0xFFFF;
constexpr uint16_t NoWindowEnd = 0;
// Stands for "the encode returned no value". The test recognises it with isnan, because NaN
// compares unequal even to itself.
const double NoAnswer = std::numeric_limits<double>::quiet_NaN();
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Encodes into the image and the window, answers the encoded value (NaN for
// integer coders).
using Encode = std::function<double(Words&, uint16_t&, uint16_t&)>;

// Wraps an integer write of the low bits of value at the given position. With word 0, bit 10, 20
// bits and 0xFFFABCDE, only 0xABCDE is kept: its low 6 bits, 0x1E, land in word 0 as 0x7800, and
// the remaining 14 bits, 0x2AF3, in word 1.
Encode boolArray(uint16_t word, uint16_t bit, uint16_t bits, uint32_t value)
{
    // The arguments are captured by copy because the closure runs long after this function has
    // returned; references to the parameters would dangle.
    return [=](Words& w, uint16_t& s, uint16_t& e) {
        BoolArrayCoder({word, bit, bits}).encode(value, w, s, e);
        return NoAnswer;
    };
}

// Same shape as boolArray, but the field receives the complement of value, limited to its width:
// 0x5 in 4 bits becomes 0xA, which at bit 4 reads 0x00A0.
Encode negated(uint16_t word, uint16_t bit, uint16_t bits, uint32_t value)
{
    return [=](Words& w, uint16_t& s, uint16_t& e) {
        BoolNegatedArrayCoder({word, bit, bits}).encode(value, w, s, e);
        return NoAnswer;
    };
}

// The field is fixed at bits 4 to 7 of word 0, and value is an index into patterns, not the bits
// themselves. With {0x5, 0x3}, value 1 writes 0x3 and the word becomes 0x0030; an index past the
// end falls back to the first pattern.
Encode randomMap(std::vector<uint32_t> patterns, uint32_t value)
{
    return [=](Words& w, uint16_t& s, uint16_t& e) {
        // Built inside the closure, so each run starts with an empty map and a repeated run does
        // not add the patterns twice.
        BoolRandomArrayCoder coder({0, 4, 4});
        for (uint32_t p : patterns) {
            coder.addMapItem(p);
        }
        coder.encode(value, w, s, e);
        return NoAnswer;
    };
}

// Fills a configuration for the coders of doubles without checking it. Rows rely on this: some
// pass min above max or a negative resolution on purpose, to reach the inverted encodings.
DoubleCoder::CoderConfig_t field(
    uint16_t word, uint16_t bit, uint16_t bits, double res, double min, double max)
{
    DoubleCoder::CoderConfig_t c;
    c.initialWord = word;
    c.initialBit = bit;
    c.bitsNum = bits;
    c.resolution = res;
    c.minValue = min;
    c.maxValue = max;
    return c;
}

// Passes on the coder's own answer, which is the value the written code stands for and not the one
// requested. With resolution 0.25, 1.1 is 4.4 steps, is written as code 4 and answers 1.0.
Encode twos(DoubleCoder::CoderConfig_t config, double value)
{
    return [=](Words& w, uint16_t& s, uint16_t& e) {
        return DoubleTwosCompCoder(config).encode(value, w, s, e);
    };
}

// Here the code counts steps from one end of the range rather than from zero. For -10 .. 10 in
// steps of 0.5, 0.3 lies 20.6 steps above -10, so code 21 is written and 0.5 answered. With the
// limits swapped, counting starts at 10 and goes down.
Encode offsetBinary(DoubleCoder::CoderConfig_t config, double value)
{
    return [=](Words& w, uint16_t& s, uint16_t& e) {
        return DoubleOffsetBinaryCoder(config).encode(value, w, s, e);
    };
}

// Three ranges split at 1e-9 and 1e-6: the range index in bits 14-15 of
// word 0, the value in the low 8 bits of word 1 with a resolution of a
// hundredth (range 0), a tenth (range 1) or a 255th (range 2) of the range.
// fixedRange is passed to setEncodingRange before encoding (0 .. 2 fix a
// range; anything else chooses by value).
Encode multiRange(double value, int32_t fixedRange = -100, int32_t thenRange = -100)
{
    return [=](Words& w, uint16_t& s, uint16_t& e) {
        // The configuration stores plain pointers to these four coders, so they must outlive the
        // MultiRangeCoder. Sharing its scope and being declared before it ensures that.
        BoolArrayCoder rangeCoder({0, 14, 2});
        DoubleOffsetBinaryCoder low(field(1, 0, 8, 1e-11, 0.0, 1e-9));
        DoubleOffsetBinaryCoder mid(field(1, 0, 8, 1e-9, 0.0, 1e-7));
        DoubleOffsetBinaryCoder high(field(1, 0, 8, 1e-7, 0.0, 2.55e-5));
        MultiRangeCoder::MultiRangeConfig_t config;
        config.rangeCoder = &rangeCoder;
        // The position in this list is the range index written to the top two bits of word 0:
        // index 1 gives 0x4000, index 2 gives 0x8000. The three value coders share the same 8 bits
        // of word 1, since one range applies at a time.
        config.doubleCoders = {&low, &mid, &high};
        // One threshold fewer than there are ranges, in rising order. 5e-10 lies below the first,
        // so range 0 encodes it as 5e-10 / 1e-11 = 50; 2e-6 lies above both, so range 2 encodes it
        // as 20.
        config.thresholds = {1e-9, 1e-6};
        MultiRangeCoder coder(config);
        // -100 means that the call is not made at all. It cannot be -1, because -1 is itself an
        // argument under test.
        if (fixedRange != -100) {
            coder.setEncodingRange(fixedRange);
        }
        // A second call shows that a fixed range can be undone. After 1 and then -1, the value
        // 2e-6 is encoded in range 2 again, instead of being clamped to the 1e-7 of range 1.
        if (thenRange != -100) {
            coder.setEncodingRange(thenRange);
        }
        return coder.encode(value, w, s, e);
    };
}

// One row of the table. Rows are filled by position, so reordering or inserting members here
// changes the meaning of existing rows, and the compiler may not notice where neighbouring types
// match.
struct CoderCase {
    // Also becomes part of the test's name once punctuation is replaced, so it must stay unique in
    // letters and digits.
    std::string name;
    Encode encode;
    // The image's length matters too: a field that would reach past its last word is not written,
    // not even the part that would fit.
    Words before;
    Words after;
    // Changed-word window before and after the encode.
    uint16_t startBefore;
    // Exclusive, one past the last changed word, as is endAfter.
    uint16_t endBefore;
    uint16_t startAfter;
    uint16_t endAfter;
    // The value the coder answers (NaN: integer coder).
    double answer;
};

// GoogleTest uses this to print the parameter; without it a failure would show the raw bytes of
// the struct.
std::ostream& operator<<(std::ostream& os, const CoderCase& c)
{
    return os << c.name;
}

// A start image in which wrongly set bits show up. The parentheses matter here and in ones: braces
// would ask for a list of two elements instead of n equal words.
Words zeros(std::size_t n)
{
    return Words(n, 0x0000);
}

// The counterpart of zeros: it proves that a field clears its old bits and leaves neighbouring
// ones set. Rows that write code 0 start from it, because on a zero image they would pass even if
// nothing were written.
Words ones(std::size_t n)
{
    return Words(n, 0xFFFF);
}

// Columns follow CoderCase: name, encode, image before and after, window before and after, answer.
// Multi-word fields put their low bits in the lower word: 30 bits from bit 10 take 6, 16 and 8
// bits, giving 0xFC00, 0xFFFF, 0x00FF. Clamped rows expect the answer of the code actually
// written: -20 in the inverted 4-bit field needs code 20, is held at 7 and answers -7. Rows that
// write nothing expect the window unchanged as well, so no word is marked as changed without
// cause.
const CoderCase CoderCases[] = {
    // Bit fields and the changed-word window.
    {"1-bit field at bit 15 of word 3", boolArray(3, 15, 1, 1), zeros(6), {0, 0, 0, 0x8000, 0, 0},
        NoWindowStart, NoWindowEnd, 3, 4, NoAnswer},
    {"clearing it leaves the other bits", boolArray(3, 15, 1, 0), ones(6),
        {0xFFFF, 0xFFFF, 0xFFFF, 0x7FFF, 0xFFFF, 0xFFFF}, NoWindowStart, NoWindowEnd, 3, 4,
        NoAnswer},
    {"window already wider stays", boolArray(3, 15, 1, 1), zeros(6), {0, 0, 0, 0x8000, 0, 0}, 1, 5,
        1, 5, NoAnswer},
    {"window grows towards the field", boolArray(0, 0, 20, 0), ones(6),
        {0, 0xFFF0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 2, 3, 0, 3, NoAnswer},
    {"30 bits from bit 10 touch 3 words", boolArray(1, 10, 30, 0xFFFFFFFF), zeros(5),
        {0, 0xFC00, 0xFFFF, 0x00FF, 0}, NoWindowStart, NoWindowEnd, 1, 4, NoAnswer},
    {"30 bits cleared", boolArray(1, 10, 30, 0), ones(5), {0xFFFF, 0x03FF, 0x0000, 0xFF00, 0xFFFF},
        NoWindowStart, NoWindowEnd, 1, 4, NoAnswer},
    {"20 bits from bit 10 touch 2 words", boolArray(0, 10, 20, 0xFFFFFFFF), zeros(3),
        {0xFC00, 0x3FFF, 0}, NoWindowStart, NoWindowEnd, 0, 2, NoAnswer},
    {"value split across words, high bits dropped", boolArray(0, 10, 20, 0xFFFABCDE), zeros(3),
        {0x7800, 0x2AF3, 0}, NoWindowStart, NoWindowEnd, 0, 2, NoAnswer},
    {"8 bits from bit 12", boolArray(0, 12, 8, 0xFF), zeros(2), {0xF000, 0x000F}, NoWindowStart,
        NoWindowEnd, 0, 2, NoAnswer},
    {"first bit beyond 15 is in a later word", boolArray(0, 17, 2, 3), zeros(3), {0, 0x0006, 0},
        NoWindowStart, NoWindowEnd, 1, 2, NoAnswer},
    {"empty field writes nothing", boolArray(2, 0, 0, 0xFFFF), zeros(3), zeros(3), NoWindowStart,
        NoWindowEnd, NoWindowStart, NoWindowEnd, NoAnswer},
    {"field beyond the image writes nothing", boolArray(2, 8, 16, 0xFFFF), zeros(3), zeros(3),
        NoWindowStart, NoWindowEnd, NoWindowStart, NoWindowEnd, NoAnswer},

    // Complemented and mapped integers.
    {"negated 1-bit on writes 0", negated(0, 3, 1, 1), ones(1), {0xFFF7}, NoWindowStart,
        NoWindowEnd, 0, 1, NoAnswer},
    {"negated 4-bit complements the low bits", negated(0, 4, 4, 0x5), zeros(1), {0x00A0},
        NoWindowStart, NoWindowEnd, 0, 1, NoAnswer},
    {"map: value 1 writes the second pattern", randomMap({0x5, 0x3}, 1), zeros(1), {0x0030},
        NoWindowStart, NoWindowEnd, 0, 1, NoAnswer},
    {"map: value beyond the map writes the first", randomMap({0x5, 0x3}, 7), zeros(1), {0x0050},
        NoWindowStart, NoWindowEnd, 0, 1, NoAnswer},
    {"map: empty map writes 0", randomMap({}, 0), ones(1), {0xFF0F}, NoWindowStart, NoWindowEnd, 0,
        1, NoAnswer},

    // Two's complement, clamping and rounding halves away from zero.
    {"twos: -1", twos(field(0, 0, 16, 1.0, -32768, 32767), -1.0), zeros(1), {0xFFFF}, NoWindowStart,
        NoWindowEnd, 0, 1, -1.0},
    {"twos: above the maximum clamps", twos(field(0, 0, 16, 1.0, -32768, 32767), 40000.0), zeros(1),
        {0x7FFF}, NoWindowStart, NoWindowEnd, 0, 1, 32767.0},
    {"twos: below the minimum clamps", twos(field(0, 0, 16, 1.0, -32768, 32767), -40000.0),
        zeros(1), {0x8000}, NoWindowStart, NoWindowEnd, 0, 1, -32768.0},
    {"twos: +2.5 rounds up", twos(field(0, 0, 16, 1.0, -32768, 32767), 2.5), zeros(1), {0x0003},
        NoWindowStart, NoWindowEnd, 0, 1, 3.0},
    {"twos: -2.5 rounds down", twos(field(0, 0, 16, 1.0, -32768, 32767), -2.5), zeros(1), {0xFFFD},
        NoWindowStart, NoWindowEnd, 0, 1, -3.0},
    {"twos: quantised to the resolution", twos(field(0, 0, 16, 0.25, -100, 100), 1.1), zeros(1),
        {0x0004}, NoWindowStart, NoWindowEnd, 0, 1, 1.0},
    {"twos: 12-bit field keeps its neighbours", twos(field(0, 4, 12, 1.0, -2048, 2047), -1.0),
        ones(1), {0xFFFF}, NoWindowStart, NoWindowEnd, 0, 1, -1.0},
    {"twos: 12-bit -2 at bit 4", twos(field(0, 4, 12, 1.0, -2048, 2047), -2.0), zeros(1), {0xFFE0},
        NoWindowStart, NoWindowEnd, 0, 1, -2.0},
    {"twos: negative resolution encodes -x", twos(field(0, 0, 16, -0.5, -10, 10), 3.2), zeros(1),
        {0xFFFA}, NoWindowStart, NoWindowEnd, 0, 1, 3.0},
    {"twos: inverted range encodes -x", twos(field(0, 0, 16, 1.0, 100, -100), 7.0), zeros(1),
        {0xFFF9}, NoWindowStart, NoWindowEnd, 0, 1, 7.0},
    // A value that is not a number has no code: the field keeps its bits
    // and the window stays as it was (it would write the minimum).
    {"twos: NaN writes nothing", twos(field(0, 4, 8, 1.0, -100, 100), NaN), zeros(1), zeros(1),
        NoWindowStart, NoWindowEnd, NoWindowStart, NoWindowEnd, NaN},
    {"twos: infinity clamps to the maximum", twos(field(0, 0, 16, 1.0, -100, 100), Inf), zeros(1),
        {100}, NoWindowStart, NoWindowEnd, 0, 1, 100.0},
    // More steps than a 32-bit code holds: the code is held at its ends
    // instead of converted from a double beyond its type.
    {"twos: a code beyond 32 bits is held", twos(field(0, 0, 32, 1.0, -1e12, 1e12), 1e11), zeros(2),
        {0xFFFF, 0x7FFF}, NoWindowStart, NoWindowEnd, 0, 2, 2147483647.0},
    // A range that reaches beyond its field: the code is held at the
    // field's end (the low bits of 32768 would be -32768, the other end).
    {"twos: the top of a range wider than its field is the field's top",
        twos(field(0, 0, 16, 10.0 / 32768.0, -10, 10), 10.0), zeros(1), {0x7FFF}, NoWindowStart,
        NoWindowEnd, 0, 1, 32767 * 10.0 / 32768.0},
    {"twos: an 8-bit field holds -128 .. 127", twos(field(0, 8, 8, 1.0, -200, 200), -150.0),
        zeros(1), {0x8000}, NoWindowStart, NoWindowEnd, 0, 1, -128.0},
    {"twos: an inverted 4-bit field", twos(field(0, 0, 4, 1.0, 100, -100), -20.0), zeros(1),
        {0x0007}, NoWindowStart, NoWindowEnd, 0, 1, -7.0},

    // Offset binary, with an inverted range.
    {"offset: minimum is code 0", offsetBinary(field(0, 0, 8, 0.5, -10, 10), -10.0), ones(1),
        {0xFF00}, NoWindowStart, NoWindowEnd, 0, 1, -10.0},
    {"offset: maximum is code 40", offsetBinary(field(0, 0, 8, 0.5, -10, 10), 10.0), zeros(1), {40},
        NoWindowStart, NoWindowEnd, 0, 1, 10.0},
    {"offset: 0.3 rounds 20.6 to 21", offsetBinary(field(0, 0, 8, 0.5, -10, 10), 0.3), zeros(1),
        {21}, NoWindowStart, NoWindowEnd, 0, 1, 0.5},
    {"offset: above the maximum clamps", offsetBinary(field(0, 0, 8, 0.5, -10, 10), 25.0), zeros(1),
        {40}, NoWindowStart, NoWindowEnd, 0, 1, 10.0},
    {"offset: below the minimum clamps", offsetBinary(field(0, 0, 8, 0.5, -10, 10), -25.0), ones(1),
        {0xFF00}, NoWindowStart, NoWindowEnd, 0, 1, -10.0},
    {"offset: a half step rounds away from the minimum",
        offsetBinary(field(0, 0, 8, 0.5, -10, 10), -9.75), zeros(1), {1}, NoWindowStart,
        NoWindowEnd, 0, 1, -9.5},
    {"offset inverted: 10 is code 0", offsetBinary(field(0, 0, 8, 0.5, 10, -10), 10.0), ones(1),
        {0xFF00}, NoWindowStart, NoWindowEnd, 0, 1, 10.0},
    {"offset inverted: -10 is code 40", offsetBinary(field(0, 0, 8, 0.5, 10, -10), -10.0), zeros(1),
        {40}, NoWindowStart, NoWindowEnd, 0, 1, -10.0},
    {"offset inverted: 0 is mid-scale", offsetBinary(field(0, 0, 8, 0.5, 10, -10), 0.0), zeros(1),
        {20}, NoWindowStart, NoWindowEnd, 0, 1, 0.0},
    {"offset: across a word boundary", offsetBinary(field(2, 12, 8, 1.0, 0, 255), 0xA5), zeros(4),
        {0, 0, 0x5000, 0x000A}, NoWindowStart, NoWindowEnd, 2, 4, 165.0},
    // Counts beyond the field: held at its ends, not wrapped round.
    {"offset: a count beyond the field is its top",
        offsetBinary(field(0, 0, 8, 1.0, 0, 1000), 300.0), zeros(1), {0x00FF}, NoWindowStart,
        NoWindowEnd, 0, 1, 255.0},
    // Limits -25535 .. 40000 steps of 0.0625, counted down from 40000:
    // -2000 counts 72000, beyond 16 bits (its low bits 6464 would stand for
    // +2096).
    {"offset inverted: a count beyond the field is its top",
        offsetBinary(field(0, 0, 16, -0.0625, -1595.9375, 2500.0), -2000.0), zeros(1), {0xFFFF},
        NoWindowStart, NoWindowEnd, 0, 1, -1595.9375},
    {"offset inverted: a count below zero is 0", offsetBinary(field(0, 0, 8, 1.0, 10, -30), 25.0),
        ones(1), {0xFF00}, NoWindowStart, NoWindowEnd, 0, 1, 10.0},
    {"offset: NaN writes nothing", offsetBinary(field(0, 0, 8, 0.5, -10, 10), NaN), ones(1),
        ones(1), 1, 2, 1, 2, NaN},
    {"offset inverted: NaN writes nothing", offsetBinary(field(0, 0, 8, 0.5, 10, -10), NaN),
        ones(1), ones(1), NoWindowStart, NoWindowEnd, NoWindowStart, NoWindowEnd, NaN},
    {"offset: minus infinity clamps to the minimum",
        offsetBinary(field(0, 0, 8, 0.5, -10, 10), -Inf), ones(1), {0xFF00}, NoWindowStart,
        NoWindowEnd, 0, 1, -10.0},

    // Multi-range: thresholds 1e-9 and 1e-6; a value on a threshold belongs
    // to the range above.
    {"multi: below the first threshold is range 0", multiRange(5e-10), zeros(2), {0x0000, 50},
        NoWindowStart, NoWindowEnd, 0, 2, 5e-10},
    {"multi: on the first threshold is range 1", multiRange(1e-9), zeros(2), {0x4000, 1},
        NoWindowStart, NoWindowEnd, 0, 2, 1e-9},
    {"multi: above every threshold is the last range", multiRange(2e-6), zeros(2), {0x8000, 20},
        NoWindowStart, NoWindowEnd, 0, 2, 2e-6},
    {"multi: fixed range 1 clamps to that range", multiRange(2e-6, 1), zeros(2), {0x4000, 100},
        NoWindowStart, NoWindowEnd, 0, 2, 1e-7},
    {"multi: fixed range 0", multiRange(2e-6, 0), zeros(2), {0x0000, 100}, NoWindowStart,
        NoWindowEnd, 0, 2, 1e-9},
    {"multi: range -1 returns to automatic choice", multiRange(2e-6, 1, -1), zeros(2), {0x8000, 20},
        NoWindowStart, NoWindowEnd, 0, 2, 2e-6},
    {"multi: a range beyond the last returns to automatic choice", multiRange(5e-10, 2, 3),
        zeros(2), {0x0000, 50}, NoWindowStart, NoWindowEnd, 0, 2, 5e-10},
    // NaN selects no range: neither the range bits nor the value change.
    {"multi: NaN writes neither field", multiRange(NaN), ones(2), ones(2), NoWindowStart,
        NoWindowEnd, NoWindowStart, NoWindowEnd, NaN},
    {"multi: NaN in a fixed range writes neither field", multiRange(NaN, 1), ones(2), ones(2),
        NoWindowStart, NoWindowEnd, NoWindowStart, NoWindowEnd, NaN},
};

// Carries no state of its own, because a row brings everything its run needs.
class CoderVectors : public ::testing::TestWithParam<CoderCase> { };

// Images are compared as text so that a mismatch is reported in hexadecimal, the notation of the
// table, rather than as decimal numbers.
std::string hex(const Words& words)
{
    std::ostringstream out;
    for (uint16_t w : words) {
        // The width applies only to the next item printed and has to be set again for each word,
        // while the base and the fill character persist.
        out << std::hex << std::setw(4) << std::setfill('0') << w << ' ';
    }
    return out.str();
}

// Image, window and answer are checked with EXPECT, so one run reports all the mismatches of a row
// together.
TEST_P(CoderVectors, WritesTheFieldWidensTheWindowAndAnswersTheAppliedValue)
{
    const CoderCase& c = GetParam();
    // Copies, because encode changes image and window in place while the row itself is const.
    Words words = c.before;
    uint16_t start = c.startBefore;
    uint16_t end = c.endBefore;
    const double answer = c.encode(words, start, end);

    // Comparing the whole image, not just the field, also catches damage to neighbouring bits and
    // words.
    EXPECT_EQ(hex(words), hex(c.after));
    EXPECT_EQ(start, c.startAfter);
    EXPECT_EQ(end, c.endAfter);
    if (std::isnan(c.answer)) {
        EXPECT_TRUE(std::isnan(answer));
    } else {
        // The tolerance is relative, since answers range from 5e-10 to about 2e9. An expected 0.0
        // therefore allows no deviation at all.
        EXPECT_NEAR(answer, c.answer, std::fabs(c.answer) * 1e-12);
    }
}

INSTANTIATE_TEST_SUITE_P(Coders, CoderVectors, ::testing::ValuesIn(CoderCases),
    [](const ::testing::TestParamInfo<CoderCase>& info) {
        std::string name;
        for (char ch : info.param.name) {
            // GoogleTest accepts only letters, digits and underscores here, so "twos: -1" becomes
            // "twos___1". The cast is needed because isalnum is undefined for negative char
            // values.
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

// The configuration must come back with the very same coder addresses, not with copies, which is
// why pointers are compared. One threshold separates the two ranges.
TEST(MultiRangeCoder, HandsOutItsConfiguration)
{
    BoolArrayCoder rangeCoder({0, 0, 1});
    DoubleTwosCompCoder a(field(1, 0, 16, 1.0, -10, 10));
    DoubleTwosCompCoder b(field(1, 0, 16, 10.0, -100, 100));
    MultiRangeCoder::MultiRangeConfig_t config;
    config.rangeCoder = &rangeCoder;
    config.doubleCoders = {&a, &b};
    config.thresholds = {10.0};
    const MultiRangeCoder coder(config);

    MultiRangeCoder::MultiRangeConfig_t out;
    coder.getConfig(out);
    EXPECT_EQ(out.rangeCoder, &rangeCoder);
    EXPECT_EQ(out.doubleCoders, (std::vector<DoubleCoder*>{&a, &b}));
    EXPECT_EQ(out.thresholds, std::vector<double>{10.0});
}

TEST(CommandCoder, OwnedThroughTheBase)
{
    // A device keeps every coder it made in one list of base pointers and
    // deletes them through it; the sanitizer build checks the deletion.
    std::vector<std::unique_ptr<CommandCoder>> coders;
    // The typed pointer is kept for addMapItem and the encode below. It remains valid after the
    // list takes ownership, because the list lives until the end of the test.
    auto* map = new BoolRandomArrayCoder({0, 0, 4});
    map->addMapItem(0x3);
    coders.emplace_back(map);
    coders.emplace_back(new DoubleOffsetBinaryCoder(field(1, 0, 8, 0.5, -10, 10)));
    // Built from a default configuration and never used to encode; it is here only to be destroyed
    // through the base pointer.
    coders.emplace_back(new MultiRangeCoder(MultiRangeCoder::MultiRangeConfig_t()));
    Words words = zeros(2);
    uint16_t start = NoWindowStart;
    uint16_t end = NoWindowEnd;
    // Value 0 selects the first pattern, 0x3, which lands in the low four bits of word 0. This
    // shows that the coder still works while the list owns it.
    map->encode(0, words, start, end);
    EXPECT_EQ(words[0], 0x3);
}

} // namespace
