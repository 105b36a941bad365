/*
 * Encodes a value whose device field is split into ranges. encode settles on a range index, lets
 * the range coder write that index, then passes the value to that range's own coder, which adds to
 * the same words and window. setEncodingRange decides whether the index comes from the thresholds
 * or stays fixed for later calls.
 */
#include "devicelib/core/MultiRangeCoder.h"

#include <cmath>
#include <utility>

MultiRangeCoder::MultiRangeCoder(MultiRangeConfig_t config)
    : CommandCoder(0, 0, 0)
    , rangeCoder(config.rangeCoder)
    , doubleCoders(std::move(config.doubleCoders))
    , thresholds(std::move(config.thresholds))
    , rangesNum(static_cast<int32_t>(thresholds.size()))
{ }

double MultiRangeCoder::encode(
    double value, std::vector<uint16_t>& txWords, uint16_t& startWord, uint16_t& endWord) const
{
    if (std::isnan(value)) {
        // No range and no code: neither field changes.
        return value;
    }
    // The top range is the default, for a value that no threshold exceeds. With thresholds 10 and
    // 100, 5 gives range 0, 10 gives 1 and 100 gives 2.
    int32_t range = rangesNum;
    if (fixedRange) {
        range = selectedRange;
    } else {
        // A value equal to a threshold belongs to the range above it.
        for (int32_t i = 0; i < rangesNum; ++i) {
            if (thresholds[i] > value) {
                range = i;
                break;
            }
        }
    }

    // Tested before the range field is written, so that no index goes out without its value.
    if (range < 0 || static_cast<std::size_t>(range) >= doubleCoders.size()
        || doubleCoders[range] == nullptr) {
        return value;
    }
    if (rangeCoder != nullptr) {
        rangeCoder->encode(static_cast<uint32_t>(range), txWords, startWord, endWord);
    }
    return doubleCoders[range]->encode(value, txWords, startWord, endWord);
}

void MultiRangeCoder::setEncodingRange(int32_t range)
{
    if (range >= 0 && range <= rangesNum) {
        selectedRange = range;
        fixedRange = true;
    } else {
        fixedRange = false;
    }
}

void MultiRangeCoder::getConfig(MultiRangeConfig_t& out) const
{
    out.rangeCoder = rangeCoder;
    out.doubleCoders = doubleCoders;
    out.thresholds = thresholds;
}
