/*
 * Pins the arithmetic and the text form of values that carry a unit prefix, alone and as ranges
 * with a step. Comparison, range tests and conversion have to work on base units, so that 1 V
 * equals 1000 mV, while values of different units are never ordered. Labels are checked as exact
 * text, cut to a length and not rounded, and are checked again under a locale that writes a
 * decimal comma. Most checks are tables of cases, so a new rule usually needs just another row.
 */
#include "devicelib/core/Measurement.h"

#include "support/DecimalCommaLocale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// NaN compares false with everything, which is why the cases using it expect neither less nor
// greater, and why it must not count as lying in a range.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Both flags false means either equal or not comparable; the table uses it for equal values, for
// different units and for NaN.
struct CompareCase {
    Measurement_t a;
    Measurement_t b;
    bool less;
    bool greater;
};

void PrintTo(const CompareCase& c, std::ostream* os)
{
    *os << c.a.value << "/" << c.a.prefix << c.a.unit << " vs " << c.b.value << "/" << c.b.prefix
        << c.b.unit;
}

class MeasurementCompare : public ::testing::TestWithParam<CompareCase> { };

TEST_P(MeasurementCompare, ComparesInBaseUnits)
{
    const CompareCase& c = GetParam();
    EXPECT_EQ(c.a < c.b, c.less);
    EXPECT_EQ(c.a > c.b, c.greater);
}

// Prefixes have to be applied before comparing: 1 V is less than 1001 mV although 1 and 1001 are
// far apart, and 5 kHz is greater than 4999 Hz although 5 is the smaller number. The pair 1 V and
// 1000 A is tried both ways round, and neither may be less.
INSTANTIATE_TEST_SUITE_P(Table, MeasurementCompare,
    ::testing::Values(CompareCase{{1, PrefixNone, "V"}, {1001, PrefixMilli, "V"}, true, false},
        CompareCase{{1, PrefixNone, "V"}, {1000, PrefixMilli, "V"}, false, false},
        CompareCase{{1001, PrefixMilli, "V"}, {1, PrefixNone, "V"}, false, true},
        CompareCase{{-2, PrefixMicro, "A"}, {-1, PrefixNano, "A"}, true, false},
        CompareCase{{5, PrefixKilo, "Hz"}, {4999, PrefixNone, "Hz"}, false, true},
        CompareCase{{1, PrefixNone, "V"}, {1000, PrefixNone, "A"}, false, false},
        CompareCase{{1000, PrefixNone, "A"}, {1, PrefixNone, "V"}, false, false},
        CompareCase{{1, PrefixNone, "V"}, {1, PrefixNone, "VV"}, false, false},
        CompareCase{{NaN, PrefixNone, "V"}, {1, PrefixNone, "V"}, false, false},
        CompareCase{{1, PrefixNone, "V"}, {NaN, PrefixMilli, "V"}, false, false}));

TEST(Measurement, ConversionsBetweenPrefixes)
{
    // convertToPrefix() changes the object and also answers the new value, so 1.5 mV becomes 1500
    // with the micro prefix, and the next call starts from there.
    Measurement_t m(1.5, PrefixMilli, "V");
    EXPECT_DOUBLE_EQ(m.getNoPrefixValue(), 1.5e-3);
    EXPECT_DOUBLE_EQ(m.convertToPrefix(PrefixMicro), 1500.0);
    EXPECT_EQ(m.prefix, PrefixMicro);
    EXPECT_DOUBLE_EQ(m.convertToPrefix(PrefixNone), 1.5e-3);
    EXPECT_EQ(m.prefix, PrefixNone);
    EXPECT_DOUBLE_EQ(Measurement_t(2, PrefixKilo, "Hz").getNoPrefixValue(), 2000.0);

    RangedMeasurement_t r(-10, 10, 0.1, PrefixMilli, "V");
    r.convertToPrefix(PrefixMicro);
    EXPECT_DOUBLE_EQ(r.min, -10000.0);
    EXPECT_DOUBLE_EQ(r.max, 10000.0);
    // The step is scaled with the two ends: 0.1 mV becomes 100 uV.
    EXPECT_DOUBLE_EQ(r.step, 100.0);
    EXPECT_EQ(r.prefix, PrefixMicro);
}

TEST(Measurement, DefaultsAreZeroWithoutPrefixOrUnit)
{
    const Measurement_t m;
    EXPECT_EQ(m.value, 0.0);
    EXPECT_EQ(m.prefix, PrefixNone);
    EXPECT_TRUE(m.unit.empty());
    const RangedMeasurement_t r;
    EXPECT_EQ(r.min, 0.0);
    EXPECT_EQ(r.max, 0.0);
    EXPECT_EQ(r.step, 0.0);
    EXPECT_EQ(r.prefix, PrefixNone);
    EXPECT_TRUE(r.unit.empty());
    // The text for no prefix is one blank and not empty, which is why the labels below show two
    // blanks before the unit, as in "5  V".
    EXPECT_EQ(UnitPrefixes[PrefixNone], " ");
}

TEST(RangedMeasurement, IncludesBothEndsAcrossPrefixes)
{
    // The range is -10 mV to 10 mV with both ends included. So 0.005 V (5 mV) and -9999 uV lie
    // inside, 0.011 V (11 mV) and -10001 uV outside, and 5 mA fails by its unit.
    const RangedMeasurement_t r(-10, 10, 0.1, PrefixMilli, "V");
    EXPECT_TRUE(r.includes({-10, PrefixMilli, "V"}));
    EXPECT_TRUE(r.includes({10, PrefixMilli, "V"}));
    EXPECT_TRUE(r.includes({0.005, PrefixNone, "V"}));
    EXPECT_TRUE(r.includes({-9999, PrefixMicro, "V"}));
    EXPECT_FALSE(r.includes({0.011, PrefixNone, "V"}));
    EXPECT_FALSE(r.includes({-10001, PrefixMicro, "V"}));
    EXPECT_FALSE(r.includes({5, PrefixMilli, "A"}));
    EXPECT_FALSE(r.includes({NaN, PrefixMilli, "V"}));
    EXPECT_EQ(r.getMin().value, -10.0);
    EXPECT_EQ(r.getMax().unit, "V");
}

TEST(RangedMeasurement, AllInRange)
{
    const Measurement_t lo(-10, PrefixMilli, "V");
    const Measurement_t hi(10, PrefixMilli, "V");
    // An empty list answers false, not the true that a plain loop over no entries would give.
    EXPECT_FALSE(allInRange({}, lo, hi));
    EXPECT_TRUE(allInRange({{-5, PrefixMilli, "V"}, {7, PrefixMilli, "V"}}, lo, hi));
    EXPECT_FALSE(allInRange({{11, PrefixMilli, "V"}}, lo, hi));
    // One bad entry is enough, wherever it stands: -0.011 V is -11 mV and lies below the lower
    // end.
    EXPECT_FALSE(allInRange({{0, PrefixMilli, "V"}, {-0.011, PrefixNone, "V"}}, lo, hi));
    EXPECT_TRUE(allInRange({{-10, PrefixMilli, "V"}, {0.01, PrefixNone, "V"}}, lo, hi));
    // Entries of another unit never fail the test.
    EXPECT_TRUE(allInRange({{1000, PrefixNone, "A"}, {1, PrefixMilli, "V"}}, lo, hi));
    // NaN lies in no range: it compares false both ways, first or last in
    // the list, and in any unit.
    EXPECT_FALSE(allInRange({{NaN, PrefixMilli, "V"}}, lo, hi));
    EXPECT_FALSE(allInRange({{NaN, PrefixMilli, "V"}, {1, PrefixMilli, "V"}}, lo, hi));
    EXPECT_FALSE(allInRange({{1, PrefixMilli, "V"}, {NaN, PrefixMilli, "V"}}, lo, hi));
    EXPECT_FALSE(allInRange({{NaN, PrefixNone, "A"}}, lo, hi));
}

struct LabelCase {
    Measurement_t m;
    uint32_t maxLength; // 0: niceLabel
    std::string text;
};

void PrintTo(const LabelCase& c, std::ostream* os)
{
    *os << c.m.value << " (prefix " << c.m.prefix << ", " << c.m.unit << ") -> \"" << c.text
        << "\"";
}

class MeasurementLabel : public ::testing::TestWithParam<LabelCase> { };

// A length of 0 serves as the mark for niceLabel(), so the table cannot ask for label(0).
std::string render(const LabelCase& c)
{
    return c.maxLength == 0 ? c.m.niceLabel() : c.m.label(c.maxLength);
}

TEST_P(MeasurementLabel, WritesTheExpectedText)
{
    EXPECT_EQ(render(GetParam()), GetParam().text);
}

TEST_P(MeasurementLabel, IgnoresADecimalCommaLocale)
{
    // Repeats the whole table under the other locale, where number formatting that follows the
    // locale would write "1,5 mV" instead of "1.5 mV".
    tavu_test::DecimalCommaLocale comma;
    if (!comma.available()) {
        GTEST_SKIP() << "no decimal-comma locale can be made on this machine";
    }
    EXPECT_EQ(render(GetParam()), GetParam().text);
}

// Digits are cut and not rounded, so 39.789 kHz gives "39.78 kHz". label() keeps the given prefix,
// while niceLabel() picks one: 0.311 kHz becomes "311  Hz" and -1500 mV becomes "-1.5  V". A value
// of 0.0000001 s is shown as 0, whereas 0.000001 s still has its last digit.
INSTANTIATE_TEST_SUITE_P(Table, MeasurementLabel,
    ::testing::Values(LabelCase{{5, PrefixNone, "V"}, 5, "5  V"},
        LabelCase{{12345.678, PrefixNone, "Hz"}, 5, "12345  Hz"},
        LabelCase{{1.5, PrefixMilli, "V"}, 5, "1.5 mV"},
        LabelCase{{100, PrefixNone, "%"}, 5, "100  %"},
        LabelCase{{0, PrefixKilo, "Hz"}, 5, "0 kHz"},
        LabelCase{{-2.25, PrefixMicro, "A"}, 100, "-2.25 uA"},
        LabelCase{{0.000001, PrefixNone, "s"}, 100, "0.000001  s"},
        LabelCase{{0.0000001, PrefixNone, "s"}, 100, "0  s"},
        LabelCase{{39.789, PrefixKilo, "Hz"}, 0, "39.78 kHz"},
        LabelCase{{0.311, PrefixKilo, "Hz"}, 0, "311  Hz"},
        LabelCase{{0, PrefixKilo, "Hz"}, 0, "0  Hz"},
        LabelCase{{1e20, PrefixNone, "Hz"}, 0, "10000 PHz"},
        LabelCase{{1e-20, PrefixNone, "A"}, 0, "0 fA"},
        LabelCase{{-1500, PrefixMilli, "V"}, 0, "-1.5  V"},
        LabelCase{{Inf, PrefixMilli, "V"}, 0, "inf  V"}));

// The range maximum as the editors' range combos show it.
TEST(RangedMeasurement, MaxLabelsCutAndTrimTheMaximum)
{
    // formatMax() gives the number alone, and getMaxLabel() adds prefix and unit to it. The row
    // with length 3 expects "10", so a cut must not leave a bare decimal point at the end.
    struct Case {
        RangedMeasurement_t range;
        uint32_t maxLength;
        std::string number;
        std::string label;
    };
    // clang-format off
    const Case cases[] = {
        {{-0.5, 0.5, 0.001, PrefixNano, "A"},  8, "0.5",      "0.5 nA"},
        {{-200, 200, 0.1, PrefixMilli, "V"},   8, "200",      "200 mV"},
        {{-1000, 1000, 1, PrefixMilli, "V"},   8, "1000",     "1000 mV"},
        {{0, 12345678.9, 1, PrefixNone, "Hz"}, 8, "12345678", "12345678  Hz"},
        {{0, 0.0000001, 0, PrefixPico, "A"},   8, "0",        "0 pA"},
        {{0, 3.14159, 0, PrefixMicro, "A"},    4, "3.14",     "3.14 uA"},
        {{0, 10, 0, PrefixMicro, "A"},         3, "10",       "10 uA"},
    };
    // clang-format on
    const auto check = [&](const char* locale) {
        // The locale text only marks failures, to tell the two runs over the table apart.
        for (const Case& c : cases) {
            EXPECT_EQ(c.range.formatMax(c.maxLength), c.number) << c.range.max << locale;
            EXPECT_EQ(c.range.getMaxLabel(c.maxLength), c.label) << c.range.max << locale;
        }
    };
    check("");
    tavu_test::DecimalCommaLocale comma;
    if (comma.available()) {
        check(" (decimal-comma locale)");
    }
}

TEST(RangedMeasurement, FullUnitIsThePrefixTextFollowedByTheUnit)
{
    // The single blank for no prefix stays in front of the unit, and it remains even when the unit
    // is empty.
    struct Case {
        RangedMeasurement_t range;
        std::string fullUnit;
    };
    // clang-format off
    const Case cases[] = {
        {{-100, 100, 1, PrefixMilli, "V"},  "mV"},
        {{0, 50, 0.1, PrefixPico, "F"},     "pF"},
        {{0, 10, 1, PrefixNone, "A"},       " A"},
        {{0, 1, 1, PrefixMega, "Ohm"},      "MOhm"},
        {{0, 1, 1, PrefixNone, ""},         " "},
        {{0, 1, 1, PrefixMicro, "%"},       "u%"},
        // An index outside the table adds no prefix text.
        {{0, 1, 1, 11, "V"},                "V"},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(c.range.getFullUnit(), c.fullUnit) << c.range.prefix << c.range.unit;
    }
}

// A range step and the number of decimals an editor needs to show it.
struct DecimalsCase {
    double step;
    int decimals;
};

class RangeDecimals : public ::testing::TestWithParam<DecimalsCase> { };

TEST_P(RangeDecimals, CountsTheDecimalsOfTheStep)
{
    RangedMeasurement_t r(0, 1, GetParam().step);
    EXPECT_EQ(r.decimals(), GetParam().decimals);
}

// The count never exceeds 3 in this table: 0.0625 would need four decimals and gets 3. A step of 0
// gives 3 as well, while whole steps such as 5 give 0.
INSTANTIATE_TEST_SUITE_P(Table, RangeDecimals,
    ::testing::Values(DecimalsCase{1.0, 0}, DecimalsCase{5.0, 0}, DecimalsCase{0.5, 1},
        DecimalsCase{0.1, 1}, DecimalsCase{0.25, 2}, DecimalsCase{0.0625, 3},
        DecimalsCase{0.078125, 3}, DecimalsCase{0.0335693359375, 3}, DecimalsCase{2.5, 1},
        DecimalsCase{1.04, 0}, DecimalsCase{0.0, 3}));

} // namespace
