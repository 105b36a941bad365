#ifndef TAVU_TESTS_SUPPORT_PROTOCOLEDITORDEVICE_H
#define TAVU_TESTS_SUPPORT_PROTOCOLEDITORDEVICE_H

// A device for protocol-editor tests: the ranges and protocol features the
// editor reads, each settable. By default a voltage-clamp voltage range of
// -500 to 500 mV (step 0.125), a current-clamp current range of -2 to 2 nA
// (step 0.0625), a protocol time range of 0 to 10000 ms (step 0.5), a
// frequency range of 0.1 to 10000 Hz (step 0.1), and the step, ramp and sine
// features in both modalities.

#include "support/InertDevice.h"

namespace tavu_test {

class ProtocolEditorDevice : public InertDevice {
public:
    ProtocolEditorDevice()
        : InertDevice("protocol-editor")
    {
        setVoltageRange(RangedMeasurement_t(-500.0, 500.0, 0.125, PrefixMilli, "V"));
        setCurrentRange(RangedMeasurement_t(-2.0, 2.0, 0.0625, PrefixNano, "A"));
        setTimeRange(RangedMeasurement_t(0.0, 10000.0, 0.5, PrefixMilli, "s"));
        setFrequencyRange(RangedMeasurement_t(0.1, 10000.0, 0.1, PrefixNone, "Hz"));
        setFeatures(true, true, true);
        protocolMaxItemsNum = 32;
    }

    // The first voltage-clamp voltage range.
    void setVoltageRange(const RangedMeasurement_t& range)
    {
        vcVoltageRangesArray = {range};
        vcVoltageRangesNum = 1;
    }
    // No voltage-clamp voltage range at all.
    void clearVoltageRanges()
    {
        vcVoltageRangesArray.clear();
        vcVoltageRangesNum = 0;
    }
    // The first current-clamp current range.
    void setCurrentRange(const RangedMeasurement_t& range)
    {
        ccCurrentRangesArray = {range};
        ccCurrentRangesNum = 1;
    }
    void setTimeRange(const RangedMeasurement_t& range) { protocolTimeRange = range; }
    void setFrequencyRange(const RangedMeasurement_t& range) { protocolFrequencyRange = range; }
    void setFeatures(bool step, bool ramp, bool sine)
    {
        voltageProtocolStepImplemented = currentProtocolStepImplemented = step;
        voltageProtocolRampImplemented = currentProtocolRampImplemented = ramp;
        voltageProtocolSinImplemented = currentProtocolSinImplemented = sine;
    }
};

} // namespace tavu_test

#endif
