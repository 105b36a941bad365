#ifndef TAVU_DEVICELIB_CORE_MEASUREMENT_H
#define TAVU_DEVICELIB_CORE_MEASUREMENT_H

#include <cstdint>
#include <string>
#include <vector>

// Index of a decimal unit prefix in steps of 1000; the factor of index p is
// 1000^(p - 5), so PrefixNone (5) means no prefix.
enum UnitPrefix_t : int32_t {
    PrefixFemto = 0,
    PrefixPico = 1,
    PrefixNano = 2,
    PrefixMicro = 3,
    PrefixMilli = 4,
    PrefixNone = 5,
    PrefixKilo = 6,
    PrefixMega = 7,
    PrefixGiga = 8,
    PrefixTera = 9,
    PrefixPeta = 10,
    UnitPrefixesNum = 11
};

// Prefix texts indexed by UnitPrefix_t; the entry of PrefixNone is a single blank.
extern const std::string UnitPrefixes[UnitPrefixesNum];

// 1000^k for k = 0..10, indexed by the difference of two prefixes.
extern const double PowersOf1000[UnitPrefixesNum];

// 1000^exponent, from the table when the exponent is within it.
double powerOf1000(int32_t exponent);

// Fixed-point text with six decimals, as printf's "%f" writes it in the C
// locale, whatever locale the process runs in.
std::string fixedSixDecimals(double value);

// A value with its unit prefix and unit text.
struct Measurement_t {
    double value = 0.0;
    int32_t prefix = PrefixNone;
    std::string unit;

    Measurement_t() = default;
    Measurement_t(double v, int32_t p = PrefixNone, std::string u = std::string())
        : value(v)
        , prefix(p)
        , unit(std::move(u))
    { }

    // Comparisons in base units; values of different units are unordered
    // (both answer false), and so is NaN.
    bool operator<(const Measurement_t& other) const;
    bool operator>(const Measurement_t& other) const;

    // value x 1000^(prefix - 5).
    double getNoPrefixValue() const;

    // Re-expresses the value in prefix newPrefix, stores that prefix and
    // answers the new value.
    double convertToPrefix(int32_t newPrefix);

    // Re-expresses the value in the prefix whose factor is closest to
    // targetFactor (the prefix is kept within f .. P). For example 1 kHz
    // converted to 1e6 becomes 0.001 MHz.
    void convertValue(double targetFactor);

    // The number with six decimals cut to at most maxLength characters and
    // stripped of trailing zeros, a blank, the prefix text and the unit.
    std::string label(uint32_t maxLength = 100) const;

    // The label of a copy moved to the prefix that puts the number between 1
    // and 1000, with at most five characters of number.
    std::string niceLabel() const;
};

// An allowed range with its resolution: the value of one least significant
// unit of the quantity it describes.
struct RangedMeasurement_t {
    double min = 0.0;
    double max = 0.0;
    double step = 0.0;
    int32_t prefix = PrefixNone;
    std::string unit;

    RangedMeasurement_t() = default;
    RangedMeasurement_t(
        double mn, double mx, double st, int32_t p = PrefixNone, std::string u = std::string())
        : min(mn)
        , max(mx)
        , step(st)
        , prefix(p)
        , unit(std::move(u))
    { }

    Measurement_t getMin() const { return Measurement_t(min, prefix, unit); }
    Measurement_t getMax() const { return Measurement_t(max, prefix, unit); }

    // min <= value <= max in base units; false for another unit or NaN.
    bool includes(Measurement_t value) const;

    // Re-expresses min, max and step in prefix newPrefix and stores it.
    void convertToPrefix(int32_t newPrefix);

    // Number of decimals (0 to 3) with which values of this range are shown.
    int decimals() const;

    // The maximum with six decimals cut to at most maxLength characters and
    // stripped of trailing zeros (and of a point left bare): 0.5, 200, 1000.
    std::string formatMax(uint32_t maxLength) const;
    // formatMax, a blank, the prefix text and the unit: "200 mV".
    std::string getMaxLabel(uint32_t maxLength) const;

    // The prefix text followed by the unit: "mV", or " V" without a prefix.
    std::string getFullUnit() const;
};

// True when every value lies within [min, max]; false for an empty vector
// and for a NaN value. Entries of a unit other than that of min and max
// never fail the test.
bool allInRange(std::vector<Measurement_t> values, Measurement_t min, Measurement_t max);

#endif
