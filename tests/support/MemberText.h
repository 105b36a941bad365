#ifndef TAVU_TESTS_SUPPORT_MEMBERTEXT_H
#define TAVU_TESTS_SUPPORT_MEMBERTEXT_H

// Members of a device as text, a "name=value" line each, doubles in
// hexadecimal so that equal text means equal bits: the tests of the model
// records compare what a record leaves in a device with what it should.

#include "devicelib/core/Measurement.h"

#include <algorithm>
#include <cstdint>
#include <ios>
#include <ostream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tavu_test {

namespace member_text {

inline void write(std::ostream& out, const Measurement_t& m)
{
    out << '(' << m.value << ' ' << m.prefix << ' ' << m.unit << ')';
}

inline void write(std::ostream& out, const RangedMeasurement_t& r)
{
    out << '(' << r.min << ' ' << r.max << ' ' << r.step << ' ' << r.prefix << ' ' << r.unit << ')';
}

inline void write(std::ostream& out, const std::vector<bool>& list)
{
    out << '[';
    for (bool value : list) {
        out << value << ',';
    }
    out << ']';
}

// Pairs in their order, so that a map's text does not depend on its hashing.
inline void write(std::ostream& out, const std::vector<std::pair<uint16_t, uint16_t>>& pairs)
{
    std::vector<std::pair<uint16_t, uint16_t>> sorted = pairs;
    std::sort(sorted.begin(), sorted.end());
    for (const auto& p : sorted) {
        out << p.first << ':' << p.second << ',';
    }
}

inline void write(std::ostream& out, const std::unordered_map<uint16_t, uint16_t>& map)
{
    write(out, std::vector<std::pair<uint16_t, uint16_t>>(map.begin(), map.end()));
}

template <typename T> void write(std::ostream& out, const std::vector<T>& list);

template <typename T> void write(std::ostream& out, const T& value)
{
    out << value;
}

template <typename T> void write(std::ostream& out, const std::vector<T>& list)
{
    out << '[';
    for (const T& value : list) {
        write(out, value);
        out << ',';
    }
    out << ']';
}

} // namespace member_text

class MemberText {
public:
    MemberText() { out_ << std::hexfloat; }

    template <typename T> void put(const char* name, const T& value)
    {
        out_ << name << '=';
        member_text::write(out_, value);
        out_ << '\n';
    }

    std::string str() const { return out_.str(); }

private:
    std::ostringstream out_;
};

} // namespace tavu_test

#endif
