/*
 * Stateless argument checks for the commands: one tests values, the other index lists.
 */
#include "devicelib/fpga/TavuCommandLink.h"

#include <algorithm>
#include <cmath>

bool TavuCommandLink::allFinite(const std::vector<Measurement_t>& values)
{
    return std::all_of(values.begin(), values.end(),
        [](const Measurement_t& v) { return std::isfinite(v.value); });
}

ErrorCodes_t TavuCommandLink::checkIndexes(
    const std::vector<uint16_t>& indexes, std::size_t count, std::size_t valuesNum)
{
    if (indexes.empty() || valuesNum < indexes.size()) {
        return ErrorValueOutOfRange;
    }
    // max_element returns end() for an empty list, so the empty test must come first. With count
    // 4, index 3 passes and 4 is refused.
    const uint16_t largest = *std::max_element(indexes.begin(), indexes.end());
    return largest < count ? Success : ErrorValueOutOfRange;
}
