#ifndef TAVU_DEVICELIB_FPGA_TAVUCOMPENSATIONVALUES_H
#define TAVU_DEVICELIB_FPGA_TAVUCOMPENSATIONVALUES_H

#include "devicelib/core/CompensationUserParams.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/fpga/TavuCoders.h"

#include <cstdint>
#include <vector>

// The compensation values of an FPGA-board device whose coders have
// several ranges: the pipette capacitance in either clamp and the membrane
// capacitance. The range a channel's coder encodes in is fixed from
// outside (by the compensable ranges the model works out); fixing it
// encodes the channel's kept value again in that range.
//
// Called under the device's commandMutex; owns no lock. Works on the
// device's settings it is bound to when it is built.
class TavuCompensationValues {
public:
    // What the part works on: the register image and its changed window,
    // the user values the device keeps per channel and parameter, and the
    // channel count.
    struct Settings_t {
        std::vector<uint16_t>& words;
        uint16_t& startWord;
        uint16_t& endWord;
        const std::vector<std::vector<double>>& values;
        const uint16_t& channelsNum;
    };

    TavuCompensationValues(const TavuCoderRecord_t& coders, const Settings_t& settings);
    TavuCompensationValues(const TavuCompensationValues&) = delete;
    TavuCompensationValues& operator=(const TavuCompensationValues&) = delete;

    // Fixes the range of the listed channels' multi-range coders of the
    // parameter (U_CpVc, U_Cm, U_CpCc) to rangeIndexes[i] and encodes each
    // channel's kept value in it, widening the changed window; applied
    // answers the values the coders applied, channel by channel, for the
    // model's setCompensationValues body to apply next. ErrorValueOutOfRange,
    // encoding nothing, for a channel index or a count of ranges the
    // channels or coders do not cover, or a channel without a kept value;
    // ErrorFeatureNotImplemented for another parameter or without coders.
    ErrorCodes_t encodeInRanges(const std::vector<uint16_t>& channelIndexes,
        CompensationUserParams_t parameter, const std::vector<uint16_t>& rangeIndexes,
        std::vector<double>& applied);

private:
    const TavuCoderRecord_t& coders_;
    Settings_t settings_;
};

#endif
