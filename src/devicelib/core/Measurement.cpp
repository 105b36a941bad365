/*
 * Compares and rescales numbers that carry a decimal unit prefix, and turns them into text.
 * Prefixes are indexes in steps of 1000, so scale factors come from the difference between two
 * indexes. Labels share one path: fixedSixDecimals prints the number, trimmedNumber cuts and
 * strips it, and prefixText supplies the prefix. The range checks build on the Measurement_t
 * comparisons, which answer false for different units and for NaN, so a false answer alone does
 * not prove that a value is within a bound.
 */
#include "devicelib/core/Measurement.h"

#include <charconv>
#include <cmath>

const std::string UnitPrefixes[UnitPrefixesNum]
    = {"f", "p", "n", "u", "m", " ", "k", "M", "G", "T", "P"};

const double PowersOf1000[UnitPrefixesNum]
    = {1.0, 1e3, 1e6, 1e9, 1e12, 1e15, 1e18, 1e21, 1e24, 1e27, 1e30};

double powerOf1000(int32_t exponent)
{
    // Negative exponents fall through to pow: milli to no prefix is 4 - 5 = -1, giving 0.001.
    if (exponent >= 0 && exponent < UnitPrefixesNum) {
        return PowersOf1000[exponent];
    }
    return std::pow(1000.0, static_cast<double>(exponent));
}

std::string fixedSixDecimals(double value)
{
    // 309 integer digits, a sign, a point and six decimals at most.
    char buffer[400];
    const std::to_chars_result r
        = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
    if (r.ec != std::errc()) {
        return std::string();
    }
    return std::string(buffer, r.ptr);
}

namespace {

const std::string& prefixText(int32_t prefix)
{
    // Static, because the function returns a reference that must outlive the call.
    static const std::string none;
    if (prefix < 0 || prefix >= UnitPrefixesNum) {
        return none;
    }
    return UnitPrefixes[prefix];
}

// The number with six decimals cut to at most maxLength characters; "0" when
// only zeros are left, else without trailing zeros after a point (and
// without the point when only zeros followed it).
std::string trimmedNumber(double value, uint32_t maxLength)
{
    std::string text = fixedSixDecimals(value);
    // The cut truncates and does not round: 123.456 with maxLength 5 gives "123.4". It can also
    // end on the point, as 1234.5 gives "1234.", which the stripping below turns into "1234".
    if (text.size() >= maxLength) {
        text.resize(maxLength);
    }
    const std::size_t lastDot = text.rfind('.');
    const std::size_t lastNonZero = text.find_last_not_of('0');
    if (lastNonZero == std::string::npos) {
        return "0";
    }
    // Without a point the zeros belong to the integer part, so 1000 cut to four characters stays
    // "1000".
    if (lastDot != std::string::npos) {
        text.resize(lastNonZero == lastDot ? lastDot : lastNonZero + 1);
    }
    return text;
}

} // namespace

bool Measurement_t::operator<(const Measurement_t& other) const
{
    if (unit != other.unit) {
        return false;
    }
    // The side with the larger prefix is scaled down to the smaller one, which keeps the exponent
    // non-negative. For 1 V against 500 mV, the test compares 1000 with 500.
    if (prefix < other.prefix) {
        return other.value * powerOf1000(other.prefix - prefix) > value;
    }
    return other.value > value * powerOf1000(prefix - other.prefix);
}

bool Measurement_t::operator>(const Measurement_t& other) const
{
    if (unit != other.unit) {
        return false;
    }
    if (prefix < other.prefix) {
        return value > other.value * powerOf1000(other.prefix - prefix);
    }
    return value * powerOf1000(prefix - other.prefix) > other.value;
}

double Measurement_t::getNoPrefixValue() const
{
    return value * powerOf1000(prefix - PrefixNone);
}

double Measurement_t::convertToPrefix(int32_t newPrefix)
{
    if (newPrefix < prefix) {
        value *= powerOf1000(prefix - newPrefix);
    } else {
        value /= powerOf1000(newPrefix - prefix);
    }
    prefix = newPrefix;
    return value;
}

// Picks a whole number of prefix steps by plain, not logarithmic, distance: a ratio of 400 is
// nearer to 1 than to 1000 and changes nothing, while 600 moves one step. For 0.5 V and a target
// of 1e-3 the ratio is 1000, so one step down gives 500 mV.
void Measurement_t::convertValue(double targetFactor)
{
    const double factor = powerOf1000(prefix - PrefixNone);
    const bool downwards = factor > targetFactor;
    const double ratio = downwards ? factor / targetFactor : targetFactor / factor;

    // The number of prefix steps whose factor is closest to the ratio (the
    // smaller on a tie).
    int32_t steps = 0;
    double bestDistance = std::fabs(PowersOf1000[0] - ratio);
    for (int32_t i = 1; i < UnitPrefixesNum; ++i) {
        const double distance = std::fabs(PowersOf1000[i] - ratio);
        if (distance < bestDistance) {
            bestDistance = distance;
            steps = i;
        }
    }

    if (downwards) {
        value *= PowersOf1000[steps];
        prefix = prefix - steps < PrefixFemto ? PrefixFemto : prefix - steps;
    } else {
        value /= PowersOf1000[steps];
        prefix = prefix + steps > PrefixPeta ? PrefixPeta : prefix + steps;
    }
}

std::string Measurement_t::label(uint32_t maxLength) const
{
    return trimmedNumber(value, maxLength) + " " + prefixText(prefix) + unit;
}

std::string Measurement_t::niceLabel() const
{
    Measurement_t m = *this;
    // Neither zero nor infinity can be scaled into 1 to 1000; the loops would only push them to
    // the femto or peta end.
    if (m.value == 0.0 || std::isinf(m.value)) {
        m.prefix = PrefixNone;
    } else {
        while (std::fabs(m.value) >= 1000.0 && m.prefix < PrefixPeta) {
            m.value /= 1000.0;
            m.prefix++;
        }
        // Small values climb here: 0.00025 V becomes 0.25 mV, then 250 uV. The loop stops at
        // femto, so smaller numbers stay below 1.
        while (std::fabs(m.value) < 1.0 && m.prefix > PrefixFemto) {
            m.value *= 1000.0;
            m.prefix--;
        }
    }
    return m.label(5);
}

bool RangedMeasurement_t::includes(Measurement_t value) const
{
    const Measurement_t lo = getMin();
    // The unit needs its own test, since a comparison across units answers false and would look
    // like "not below the minimum".
    if (value.unit != lo.unit || value < lo) {
        return false;
    }
    const Measurement_t hi = getMax();
    // value <= hi, scaled as the comparisons scale; NaN answers false.
    if (value.prefix < hi.prefix) {
        return value.value <= hi.value * powerOf1000(hi.prefix - value.prefix);
    }
    return value.value * powerOf1000(value.prefix - hi.prefix) <= hi.value;
}

std::string RangedMeasurement_t::formatMax(uint32_t maxLength) const
{
    return trimmedNumber(max, maxLength);
}

std::string RangedMeasurement_t::getMaxLabel(uint32_t maxLength) const
{
    return formatMax(maxLength) + " " + prefixText(prefix) + unit;
}

std::string RangedMeasurement_t::getFullUnit() const
{
    return prefixText(prefix) + unit;
}

void RangedMeasurement_t::convertToPrefix(int32_t newPrefix)
{
    if (newPrefix < prefix) {
        const double f = powerOf1000(prefix - newPrefix);
        // The three fields share one prefix, so they must be scaled together.
        min *= f;
        max *= f;
        step *= f;
    } else {
        const double f = powerOf1000(newPrefix - prefix);
        min /= f;
        max /= f;
        step /= f;
    }
    prefix = newPrefix;
}

int RangedMeasurement_t::decimals() const
{
    double x = step;
    int count = 0;
    // Counts the shifts by ten until the step is nearly whole and at least 1: 0.25 goes to 2.5,
    // then 25, giving 2. The 0.05 tolerance absorbs rounding noise, and the limit of 3 ends the
    // loop for a step of 0.
    while ((std::fabs(x - std::round(x)) > 0.05 || x < 1.0) && count < 3) {
        x *= 10.0;
        count++;
    }
    return count;
}

bool allInRange(std::vector<Measurement_t> values, Measurement_t min, Measurement_t max)
{
    // Calling front() on an empty vector would be undefined.
    if (values.empty()) {
        return false;
    }
    // NaN lies in no range, whatever its unit; it would pass the test below,
    // whose comparisons with it are all false.
    for (const Measurement_t& v : values) {
        if (std::isnan(v.value)) {
            return false;
        }
    }
    const Measurement_t* largest = &values.front();
    const Measurement_t* smallest = &values.front();
    for (const Measurement_t& v : values) {
        if (*largest < v) {
            largest = &v;
        }
        if (v < *smallest) {
            smallest = &v;
        }
    }
    // Checking the two extremes covers the values between them; the negated comparisons let values
    // equal to min or max pass.
    return !(*largest > max) && !(*smallest < min);
}
