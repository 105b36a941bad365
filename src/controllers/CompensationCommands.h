#ifndef TAVU_CONTROLLERS_COMPENSATIONCOMMANDS_H
#define TAVU_CONTROLLERS_COMPENSATIONCOMMANDS_H

#include "devicelib/core/Measurement.h"

#include <cstdint>
#include <vector>

class MessageDispatcher;

// The compensation grid as the dock hands it over: every current channel's
// index, and per column one entry per channel (empty when the device lacks
// the column). Values are in the unit and prefix of the device's
// compensation control of their parameter.
struct CompensationRequest {
    std::vector<uint16_t> channelIndexes;
    std::vector<bool> cfastEn;
    std::vector<bool> cslowRsEn;
    std::vector<bool> rsCpEn;
    std::vector<bool> rsPgEn;
    std::vector<double> cfastValues;
    std::vector<double> cslowValues;
    std::vector<double> rsValues;
    std::vector<double> rsCpValues;
    std::vector<double> rsPgValues;
    std::vector<uint16_t> rsBWValueIdxs;
    std::vector<bool> ccCfastEn;
    std::vector<double> ccCfastValues;
};

// What the device holds after an application: per channel its row of
// compensation values (indexed by compensation parameter), and the
// compensable ranges of parameters 0, 1, 2, 3, 5 and 9, one per channel. A
// list the device was not asked for (the pipette capacitance of the clamp
// side not in use) holds default ranges.
struct CompensationReadBack {
    std::vector<std::vector<double>> values;
    std::vector<RangedMeasurement_t> cfastRanges;
    std::vector<RangedMeasurement_t> cslowRanges;
    std::vector<RangedMeasurement_t> rsRanges;
    std::vector<RangedMeasurement_t> rsCpRanges;
    std::vector<RangedMeasurement_t> rsPgRanges;
    std::vector<RangedMeasurement_t> ccCfastRanges;
};

// Applies a compensation grid to the device: the enables of every column,
// the values (of the pipette capacitances only the active clamp side's),
// the correction bandwidths, all prepared without sending, then sent at
// once; then reads back the values and ranges the device holds. No result
// of the device is examined.
class CompensationCommands {
public:
    // Whether a device offers any compensation the dock can set.
    static bool hasAnyCompensation(MessageDispatcher* device);
    static CompensationReadBack apply(
        MessageDispatcher* device, const CompensationRequest& request);
};

#endif
