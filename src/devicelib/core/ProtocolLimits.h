#ifndef TAVU_DEVICELIB_CORE_PROTOCOLLIMITS_H
#define TAVU_DEVICELIB_CORE_PROTOCOLLIMITS_H

#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"

#include <cstdint>

// What protocols a device runs: the most items a protocol may have (0: the
// device runs none), the item kinds it offers in its voltage and in its
// current variant, and the ranges of an item's duration and frequency, the
// signed ones for the steps between repetitions and the positive ones for
// the values. The model fills them before the device connects, through the
// references the device reaches them by; the answers to the application
// are given here.
//
// It has no lock of its own: the limits are written while the model is
// built and only read afterwards.
class ProtocolLimits {
public:
    // The limits, as the model fills them.
    uint32_t& maxItemsNum() { return maxItemsNum_; }
    bool& voltageStepImplemented() { return voltageStep_; }
    bool& voltageRampImplemented() { return voltageRamp_; }
    bool& voltageSinImplemented() { return voltageSin_; }
    bool& currentStepImplemented() { return currentStep_; }
    bool& currentRampImplemented() { return currentRamp_; }
    bool& currentSinImplemented() { return currentSin_; }
    RangedMeasurement_t& timeRange() { return timeRange_; }
    RangedMeasurement_t& positiveTimeRange() { return positiveTimeRange_; }
    RangedMeasurement_t& frequencyRange() { return frequencyRange_; }
    RangedMeasurement_t& positiveFrequencyRange() { return positiveFrequencyRange_; }

    // The signed duration and frequency ranges; always Success.
    ErrorCodes_t copyTimeRange(RangedMeasurement_t& range) const;
    ErrorCodes_t copyFrequencyRange(RangedMeasurement_t& range) const;
    // The most items, when the device runs protocols; otherwise
    // ErrorFeatureNotImplemented with itemsNum untouched.
    ErrorCodes_t copyMaxItemsNum(int32_t& itemsNum) const;
    // Success when the device runs protocols (the most items is not 0).
    ErrorCodes_t offered() const;
    // Success when the device offers the item kind in its voltage or its
    // current variant.
    ErrorCodes_t stepOffered() const;
    ErrorCodes_t rampOffered() const;
    ErrorCodes_t sinOffered() const;

private:
    uint32_t maxItemsNum_ = 0;
    bool voltageStep_ = false;
    bool voltageRamp_ = false;
    bool voltageSin_ = false;
    bool currentStep_ = false;
    bool currentRamp_ = false;
    bool currentSin_ = false;
    RangedMeasurement_t timeRange_;
    RangedMeasurement_t positiveTimeRange_;
    RangedMeasurement_t frequencyRange_;
    RangedMeasurement_t positiveFrequencyRange_;
};

#endif
