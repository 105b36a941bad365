/*
 * Converts numbers to and from text with std::to_chars and std::from_chars, so no stream takes
 * part. The writers ask specialText first and format finite values into a local buffer. The
 * integer and finite-number readers drop a leading plus through skipPlus and succeed only if the
 * conversion used up the whole text; parseDouble adds the special names on top of
 * parseFiniteDouble. A reader that fails leaves value as it was. isValidUtf8 stands apart and
 * walks the bytes of a text sequence by sequence.
 */
#include "pipeline/YamlScalars.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <system_error>

namespace yaml_scalars {

namespace {

// Skips one leading '+' (YAML allows it, from_chars does not).
const char* skipPlus(const char* begin, const char* end)
{
    // "+5" becomes "5", but "+-5" keeps its plus so that from_chars refuses it; dropping the plus
    // would let it pass as -5. A lone "+" is kept too and fails the same way.
    if (end - begin >= 2 && *begin == '+' && begin[1] != '-' && begin[1] != '+') {
        return begin + 1;
    }
    return begin;
}

// Null means that value is finite, which tells the two writers to format it themselves.
const char* specialText(double value)
{
    if (std::isnan(value)) {
        return ".nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? ".inf" : "-.inf";
    }
    return nullptr;
}

} // namespace

std::string intText(int value)
{
    // The longest int, "-2147483648", takes 11 characters. to_chars writes no terminating null, so
    // the string is built from the pointer range.
    char buffer[16];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, r.ptr);
}

std::string shortestDoubleText(double value)
{
    if (const char* special = specialText(value)) {
        return special;
    }
    char buffer[64];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, r.ptr);
}

std::string seventeenDigitText(double value)
{
    if (const char* special = specialText(value)) {
        return special;
    }
    // With 17 digits 0.1 becomes "0.10000000000000001", while 0.5 stays "0.5".
    char buffer[64];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof(buffer), value,
        std::chars_format::general, std::numeric_limits<double>::max_digits10);
    return std::string(buffer, r.ptr);
}

bool parseInt(const std::string& text, int& value)
{
    const char* end = text.data() + text.size();
    const char* begin = skipPlus(text.data(), end);
    int parsed = 0;
    const std::from_chars_result r = std::from_chars(begin, end, parsed, 10);
    // "12a" stops before the end and "3000000000" reports an error for being out of range, so
    // neither counts as an int.
    if (r.ec != std::errc() || r.ptr != end || begin == end) {
        return false;
    }
    value = parsed;
    return true;
}

bool parseFiniteDouble(const std::string& text, double& value)
{
    const char* end = text.data() + text.size();
    const char* begin = skipPlus(text.data(), end);
    double parsed = 0.0;
    const std::from_chars_result r
        = std::from_chars(begin, end, parsed, std::chars_format::general);
    // from_chars itself accepts "inf" and "nan", hence the additional test for a finite result.
    if (r.ec != std::errc() || r.ptr != end || begin == end || !std::isfinite(parsed)) {
        return false;
    }
    value = parsed;
    return true;
}

bool parseDouble(const std::string& text, double& value)
{
    if (parseFiniteDouble(text, value)) {
        return true;
    }
    // YAML's names of the special values, in the three spellings it allows.
    static const char* const positiveInfinity[]
        = {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"};
    static const char* const negativeInfinity[] = {"-.inf", "-.Inf", "-.INF"};
    static const char* const notANumber[] = {".nan", ".NaN", ".NAN"};
    for (const char* name : positiveInfinity) {
        if (text == name) {
            value = std::numeric_limits<double>::infinity();
            return true;
        }
    }
    for (const char* name : negativeInfinity) {
        if (text == name) {
            value = -std::numeric_limits<double>::infinity();
            return true;
        }
    }
    for (const char* name : notANumber) {
        if (text == name) {
            value = std::numeric_limits<double>::quiet_NaN();
            return true;
        }
    }
    return false;
}

bool isValidUtf8(const std::string& text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p != end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // A lead byte of 0x80 to 0xBF is a stray continuation, and 0xC0 and 0xC1 could only begin
        // overlong forms.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // Only the second byte has narrower bounds: after 0xE0 they shut out overlong forms,
            // after 0xED the surrogates. ED A0 80, for example, would be U+D800.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // Here the bounds shut out overlong forms after 0xF0 and values beyond U+10FFFF after
            // 0xF4.
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // The length is compared first, so a sequence cut off by the end of the text is refused
        // before its later bytes are read.
        if (static_cast<std::size_t>(end - p) < length || p[1] < low || p[1] > high) {
            return false;
        }
        for (std::size_t k = 2; k < length; ++k) {
            if (p[k] < 0x80 || p[k] > 0xBF) {
                return false;
            }
        }
        p += length;
    }
    return true;
}

} // namespace yaml_scalars
