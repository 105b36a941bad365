// The multi-range compensation values of the FPGA-board devices.
#include "devicelib/fpga/TavuCompensationValues.h"

#include "devicelib/fpga/TavuCommandLink.h"

#include <cstddef>

// Settings_t is copied, but its members are references, so the device's image, window and kept
// values must outlive this object, and later changes to them are seen here.
TavuCompensationValues::TavuCompensationValues(
    const TavuCoderRecord_t& coders, const Settings_t& settings)
    : coders_(coders)
    , settings_(settings)
{ }

ErrorCodes_t TavuCompensationValues::encodeInRanges(const std::vector<uint16_t>& channelIndexes,
    CompensationUserParams_t parameter, const std::vector<uint16_t>& rangeIndexes,
    std::vector<double>& applied)
{
    const Settings_t& s = settings_;
    // The count of ranges stands in for the count of values: each channel needs its own range, and
    // surplus ranges are ignored.
    if (TavuCommandLink::checkIndexes(channelIndexes, s.channelsNum, rangeIndexes.size())
        != Success) {
        return ErrorValueOutOfRange;
    }
    const std::vector<MultiRangeCoder*>* coders = nullptr;
    switch (parameter) {
    case U_CpVc:
        coders = &coders_.pipetteCapValCompensationMultiCoders;
        break;
    case U_Cm:
        coders = &coders_.membraneCapValCompensationMultiCoders;
        break;
    case U_CpCc:
        coders = &coders_.pipetteCapCcValCompensationMultiCoders;
        break;
    default:
        break;
    }
    if (coders == nullptr || coders->empty()) {
        return ErrorFeatureNotImplemented;
    }
    // Every channel is checked before the first encode, so a bad one late in the list leaves the
    // image, the coders' ranges and applied untouched.
    for (uint16_t ch : channelIndexes) {
        if (TavuCommandLink::coderAt(*coders, ch) == nullptr || ch >= s.values.size()
            || parameter >= s.values[ch].size()) {
            return ErrorValueOutOfRange;
        }
    }

    applied.clear();
    applied.reserve(channelIndexes.size());
    for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
        const uint16_t ch = channelIndexes[i];
        MultiRangeCoder* coder = (*coders)[ch];
        // The range is set before encoding because the coder keeps it as state. Channels {2, 5}
        // with ranges {1, 0} encode channel 2 in range 1 into applied[0]; for a repeated channel
        // the last range stays.
        coder->setEncodingRange(rangeIndexes[i]);
        applied.push_back(coder->encode(s.values[ch][parameter], s.words, s.startWord, s.endWord));
    }
    return Success;
}
