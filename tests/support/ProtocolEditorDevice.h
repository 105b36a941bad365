#ifndef TAVU_TESTS_SUPPORT_PROTOCOLEDITORDEVICE_H
#define TAVU_TESTS_SUPPORT_PROTOCOLEDITORDEVICE_H

// The device facts the protocol side reads, each settable: a fake
// ProtocolDeviceInfo for palette, drop-item, editor and preview tests. By
// default a voltage-clamp voltage range of -500 to 500 mV (step 0.125), a
// current-clamp current range of -2 to 2 nA (step 0.0625), one voltage-clamp
// current range (200 pA) and one current-clamp voltage range (1000 mV), one
// sampling rate (10 kHz), voltage and current clamp, a protocol time range of
// 0 to 10000 ms (step 0.5), a frequency range of 0.1 to 10000 Hz (step 0.1),
// the step, ramp and sine features, 32 protocol items and no output trigger
// events. An empty table answers ErrorFeatureNotImplemented, as the device
// does.

#include "protocol/ProtocolDeviceInfo.h"

#include <vector>

namespace tavu_test {

class ProtocolEditorDevice : public ProtocolDeviceInfo {
public:
    ProtocolEditorDevice()
    {
        setVoltageRange(RangedMeasurement_t(-500.0, 500.0, 0.125, PrefixMilli, "V"));
        setCurrentRange(RangedMeasurement_t(-2.0, 2.0, 0.0625, PrefixNano, "A"));
        vcCurrentRanges = {RangedMeasurement_t(-200.0, 200.0, 0.01, PrefixPico, "A")};
        ccVoltageRanges = {RangedMeasurement_t(-1000.0, 1000.0, 0.125, PrefixMilli, "V")};
        samplingRates = {Measurement_t(10.0, PrefixKilo, "Hz")};
        clampingModalities = {VoltageClamp, CurrentClamp};
        setTimeRange(RangedMeasurement_t(0.0, 10000.0, 0.5, PrefixMilli, "s"));
        setFrequencyRange(RangedMeasurement_t(0.1, 10000.0, 0.1, PrefixNone, "Hz"));
        setFeatures(true, true, true);
    }

    // The voltage-clamp voltage table holds this range alone.
    void setVoltageRange(const RangedMeasurement_t& range) { vcVoltageRanges = {range}; }
    // No voltage-clamp voltage range at all.
    void clearVoltageRanges() { vcVoltageRanges.clear(); }
    // The current-clamp current table holds this range alone.
    void setCurrentRange(const RangedMeasurement_t& range) { ccCurrentRanges = {range}; }
    void setTimeRange(const RangedMeasurement_t& range) { protocolTimeRange = range; }
    void setFrequencyRange(const RangedMeasurement_t& range) { protocolFrequencyRange = range; }
    void setFeatures(bool step, bool ramp, bool sine)
    {
        stepFeature = step;
        rampFeature = ramp;
        sinFeature = sine;
    }

    ErrorCodes_t getClampingModalities(std::vector<ClampingModality_t>& out) const override
    {
        return copyList(clampingModalities, out);
    }
    ErrorCodes_t getVCCurrentRanges(
        std::vector<RangedMeasurement_t>& out, uint16_t& defaultIdx) const override
    {
        return copyTable(vcCurrentRanges, out, defaultIdx);
    }
    ErrorCodes_t getVCVoltageRanges(
        std::vector<RangedMeasurement_t>& out, uint16_t& defaultIdx) const override
    {
        return copyTable(vcVoltageRanges, out, defaultIdx);
    }
    ErrorCodes_t getCCCurrentRanges(
        std::vector<RangedMeasurement_t>& out, uint16_t& defaultIdx) const override
    {
        return copyTable(ccCurrentRanges, out, defaultIdx);
    }
    ErrorCodes_t getCCVoltageRanges(
        std::vector<RangedMeasurement_t>& out, uint16_t& defaultIdx) const override
    {
        return copyTable(ccVoltageRanges, out, defaultIdx);
    }
    ErrorCodes_t getVCVoltageRangeAt(uint16_t idx, RangedMeasurement_t& out) const override
    {
        return copyEntry(vcVoltageRanges, idx, out);
    }
    ErrorCodes_t getCCCurrentRangeAt(uint16_t idx, RangedMeasurement_t& out) const override
    {
        return copyEntry(ccCurrentRanges, idx, out);
    }
    ErrorCodes_t getSamplingRates(std::vector<Measurement_t>& out) const override
    {
        return copyList(samplingRates, out);
    }
    ErrorCodes_t getProtocolTimeRange(RangedMeasurement_t& out) const override
    {
        out = protocolTimeRange;
        return Success;
    }
    ErrorCodes_t getProtocolFrequencyRange(RangedMeasurement_t& out) const override
    {
        out = protocolFrequencyRange;
        return Success;
    }
    ErrorCodes_t getMaxProtocolItemsNum(int32_t& out) const override
    {
        if (protocolMaxItemsNum < 1) {
            return ErrorFeatureNotImplemented;
        }
        out = protocolMaxItemsNum;
        return Success;
    }
    ErrorCodes_t hasProtocols() const override
    {
        return protocolMaxItemsNum != 0 ? Success : ErrorFeatureNotImplemented;
    }
    ErrorCodes_t hasProtocolStepFeature() const override { return feature(stepFeature); }
    ErrorCodes_t hasProtocolRampFeature() const override { return feature(rampFeature); }
    ErrorCodes_t hasProtocolSinFeature() const override { return feature(sinFeature); }
    int getMaxOutputTriggerEventsNum() const override { return maxOutputTriggerEvents; }

    std::vector<ClampingModality_t> clampingModalities;
    std::vector<RangedMeasurement_t> vcCurrentRanges;
    std::vector<RangedMeasurement_t> vcVoltageRanges;
    std::vector<RangedMeasurement_t> ccCurrentRanges;
    std::vector<RangedMeasurement_t> ccVoltageRanges;
    uint16_t defaultRangeIdx = 0;
    std::vector<Measurement_t> samplingRates;
    RangedMeasurement_t protocolTimeRange;
    RangedMeasurement_t protocolFrequencyRange;
    int32_t protocolMaxItemsNum = 32;
    bool stepFeature = true;
    bool rampFeature = true;
    bool sinFeature = true;
    int maxOutputTriggerEvents = 0;

private:
    template <typename T>
    static ErrorCodes_t copyList(const std::vector<T>& table, std::vector<T>& out)
    {
        if (table.empty()) {
            return ErrorFeatureNotImplemented;
        }
        out = table;
        return Success;
    }
    ErrorCodes_t copyTable(const std::vector<RangedMeasurement_t>& table,
        std::vector<RangedMeasurement_t>& out, uint16_t& defaultIdx) const
    {
        const ErrorCodes_t result = copyList(table, out);
        if (result == Success) {
            defaultIdx = defaultRangeIdx;
        }
        return result;
    }
    static ErrorCodes_t copyEntry(
        const std::vector<RangedMeasurement_t>& table, uint16_t idx, RangedMeasurement_t& out)
    {
        if (table.empty()) {
            return ErrorFeatureNotImplemented;
        }
        if (idx >= table.size()) {
            return ErrorValueOutOfRange;
        }
        out = table[idx];
        return Success;
    }
    static ErrorCodes_t feature(bool on) { return on ? Success : ErrorFeatureNotImplemented; }
};

} // namespace tavu_test

#endif
