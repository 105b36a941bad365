#ifndef TAVU_DEVICELIB_CORE_FEATUREQUERIES_H
#define TAVU_DEVICELIB_CORE_FEATUREQUERIES_H

#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"

#include <vector>

// What a device offers of its per-channel and per-board values, its
// switches, the state array and zap, one of the interfaces the abstract
// amplifier (MessageDispatcher) is made of. A device that lacks the
// feature keeps the default body here, which answers
// ErrorFeatureNotImplemented with the outputs untouched; the application
// reads that answer as the absence of the feature.
class FeatureQueries {
public:
    // Feature queries (slots 89-103): the ranges a value may take, or
    // Success when the device has the feature.
    virtual ErrorCodes_t getHoldingVoltageTunerFeatures(
        std::vector<RangedMeasurement_t>& /*ranges*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t getVoltageStimHalfFeatures(std::vector<RangedMeasurement_t>& /*ranges*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t getHoldingCurrentTunerFeatures(
        std::vector<RangedMeasurement_t>& /*ranges*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t getCurrentStimHalfFeatures(std::vector<RangedMeasurement_t>& /*ranges*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t getLiquidJunctionFeatures(std::vector<RangedMeasurement_t>& /*ranges*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t hasGateVoltages() { return ErrorFeatureNotImplemented; }
    virtual ErrorCodes_t hasSourceVoltages() { return ErrorFeatureNotImplemented; }
    virtual ErrorCodes_t getGateVoltagesFeatures(RangedMeasurement_t& /*range*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t getSourceVoltagesFeatures(RangedMeasurement_t& /*range*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t hasChannelOnOff() { return ErrorFeatureNotImplemented; }
    virtual ErrorCodes_t hasStimulusOnOff() { return ErrorFeatureNotImplemented; }
    virtual ErrorCodes_t hasLiquidJunction() { return ErrorFeatureNotImplemented; }
    virtual ErrorCodes_t hasStimHalf() { return ErrorFeatureNotImplemented; }
    virtual ErrorCodes_t hasStateArray() { return ErrorFeatureNotImplemented; }
    virtual ErrorCodes_t getZapFeatures(RangedMeasurement_t& /*durationRange*/)
    {
        return ErrorFeatureNotImplemented;
    }

protected:
    ~FeatureQueries() = default;
};

#endif
