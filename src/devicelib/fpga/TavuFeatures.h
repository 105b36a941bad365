#ifndef TAVU_DEVICELIB_FPGA_TAVUFEATURES_H
#define TAVU_DEVICELIB_FPGA_TAVUFEATURES_H

#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"
#include "devicelib/core/OptionList.h"
#include "devicelib/fpga/TavuCoders.h"
#include "devicelib/fpga/TavuProtocolEncoder.h"

#include <vector>

// The feature queries of an FPGA-board device: whether the model created
// the coders of a feature and, where the feature has them, the ranges its
// values take. A feature is there when the model's register map gave its
// coders (the state array: the encoder's states-count coder); the queries
// read the coder record and the device's ranges, which the model fills
// while it is constructed and nothing changes afterwards.
//
// Reads only what is fixed once the device is built; owns no lock.
class TavuFeatures {
public:
    enum Feature_t {
        CalibResistors,
        VoltageHold,
        VoltageHalf,
        CurrentHold,
        CurrentHalf,
        LiquidJunction,
        GateVoltages,
        SourceVoltages,
        ChannelOnOff,
        StimulusOnOff,
        StateArray,
        Zap
    };

    // The device's ranges the queries answer.
    struct Ranges_t {
        const OptionList<RangedMeasurement_t>& vcVoltageRanges;
        const OptionList<RangedMeasurement_t>& ccCurrentRanges;
        const OptionList<RangedMeasurement_t>& liquidJunctionRanges;
        const RangedMeasurement_t& gateVoltageRange;
        const RangedMeasurement_t& sourceVoltageRange;
        const RangedMeasurement_t& zapDurationRange;
    };

    TavuFeatures(const TavuCoderRecord_t& coders, const TavuProtocolEncoder& protocolEncoder,
        Ranges_t ranges);
    TavuFeatures(const TavuFeatures&) = delete;
    TavuFeatures& operator=(const TavuFeatures&) = delete;

    // Success when the model created the coders of the feature, else
    // ErrorFeatureNotImplemented.
    ErrorCodes_t has(Feature_t feature) const;
    // The holding and half values (the voltage-clamp voltage ranges, the
    // current-clamp current ranges) and the liquid-junction voltages (their
    // own ranges): Success with the ranges when the feature is there, else
    // ErrorFeatureNotImplemented with the output untouched.
    ErrorCodes_t ranges(Feature_t feature, std::vector<RangedMeasurement_t>& ranges) const;
    // The gate and source voltages and the zap duration: their one range,
    // as ranges() does.
    ErrorCodes_t range(Feature_t feature, RangedMeasurement_t& range) const;

private:
    const TavuCoderRecord_t& coders_;
    const TavuProtocolEncoder& protocolEncoder_;
    Ranges_t ranges_;
};

#endif
