#ifndef TAVU_PROTOCOL_DISPATCHERPROTOCOLDEVICEINFO_H
#define TAVU_PROTOCOL_DISPATCHERPROTOCOLDEVICEINFO_H

#include "protocol/ProtocolDeviceInfo.h"

class MessageDispatcher;

// The protocol side's read-only view of a connected device: every getter
// forwards to the device's getter of the same name. The device is not owned
// and must outlive this object; a null device answers every table and
// feature as missing (ErrorFeatureNotImplemented, out arguments untouched),
// and empty time and frequency ranges.
class DispatcherProtocolDeviceInfo : public ProtocolDeviceInfo {
public:
    explicit DispatcherProtocolDeviceInfo(MessageDispatcher* device);

    ErrorCodes_t getClampingModalities(std::vector<ClampingModality_t>& modalities) const override;
    ErrorCodes_t getVCCurrentRanges(
        std::vector<RangedMeasurement_t>& ranges, uint16_t& defaultIdx) const override;
    ErrorCodes_t getVCVoltageRanges(
        std::vector<RangedMeasurement_t>& ranges, uint16_t& defaultIdx) const override;
    ErrorCodes_t getCCCurrentRanges(
        std::vector<RangedMeasurement_t>& ranges, uint16_t& defaultIdx) const override;
    ErrorCodes_t getCCVoltageRanges(
        std::vector<RangedMeasurement_t>& ranges, uint16_t& defaultIdx) const override;
    ErrorCodes_t getVCVoltageRangeAt(uint16_t idx, RangedMeasurement_t& range) const override;
    ErrorCodes_t getCCCurrentRangeAt(uint16_t idx, RangedMeasurement_t& range) const override;
    ErrorCodes_t getSamplingRates(std::vector<Measurement_t>& rates) const override;
    ErrorCodes_t getProtocolTimeRange(RangedMeasurement_t& range) const override;
    ErrorCodes_t getProtocolFrequencyRange(RangedMeasurement_t& range) const override;
    ErrorCodes_t getMaxProtocolItemsNum(int32_t& itemsNum) const override;
    ErrorCodes_t hasProtocols() const override;
    ErrorCodes_t hasProtocolStepFeature() const override;
    ErrorCodes_t hasProtocolRampFeature() const override;
    ErrorCodes_t hasProtocolSinFeature() const override;
    int getMaxOutputTriggerEventsNum() const override;

private:
    MessageDispatcher* device_;
};

#endif
