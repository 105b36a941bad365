/*
 * Answers the protocol side's questions about a device through one stored MessageDispatcher
 * pointer. Apart from the trigger event count, each method tests that pointer on every call and
 * passes the question on, keeping no copy of the answer. Without a device the methods follow two
 * patterns: most return an error code and write nothing, while the time and frequency ranges
 * report Success with a default range. Callers therefore have to look at the returned code before
 * they use an out argument.
 */
#include "protocol/DispatcherProtocolDeviceInfo.h"

#include "devicelib/core/MessageDispatcher.h"

// The pointer may be null; it is stored here without being used.
DispatcherProtocolDeviceInfo::DispatcherProtocolDeviceInfo(MessageDispatcher* device)
    : device_(device)
{ }

ErrorCodes_t DispatcherProtocolDeviceInfo::getClampingModalities(
    std::vector<ClampingModality_t>& modalities) const
{
    // The device's own code goes back unchanged, so a failure inside the device reaches the caller
    // as it is.
    return device_ != nullptr ? device_->getClampingModalities(modalities)
                              : ErrorFeatureNotImplemented;
}

ErrorCodes_t DispatcherProtocolDeviceInfo::getVCCurrentRanges(
    std::vector<RangedMeasurement_t>& ranges, uint16_t& defaultIdx) const
{
    // Without a device neither ranges nor defaultIdx is written, so a caller that ignores the code
    // would go on with whatever they held before.
    return device_ != nullptr ? device_->getVCCurrentRanges(ranges, defaultIdx)
                              : ErrorFeatureNotImplemented;
}

ErrorCodes_t DispatcherProtocolDeviceInfo::getVCVoltageRanges(
    std::vector<RangedMeasurement_t>& ranges, uint16_t& defaultIdx) const
{
    return device_ != nullptr ? device_->getVCVoltageRanges(ranges, defaultIdx)
                              : ErrorFeatureNotImplemented;
}

ErrorCodes_t DispatcherProtocolDeviceInfo::getCCCurrentRanges(
    std::vector<RangedMeasurement_t>& ranges, uint16_t& defaultIdx) const
{
    return device_ != nullptr ? device_->getCCCurrentRanges(ranges, defaultIdx)
                              : ErrorFeatureNotImplemented;
}

ErrorCodes_t DispatcherProtocolDeviceInfo::getCCVoltageRanges(
    std::vector<RangedMeasurement_t>& ranges, uint16_t& defaultIdx) const
{
    return device_ != nullptr ? device_->getCCVoltageRanges(ranges, defaultIdx)
                              : ErrorFeatureNotImplemented;
}

ErrorCodes_t DispatcherProtocolDeviceInfo::getVCVoltageRangeAt(
    uint16_t idx, RangedMeasurement_t& range) const
{
    // idx is handed on without a range check here; how an index beyond the table is answered is up
    // to the device.
    return device_ != nullptr ? device_->getVCVoltageRangeAt(idx, range)
                              : ErrorFeatureNotImplemented;
}

ErrorCodes_t DispatcherProtocolDeviceInfo::getCCCurrentRangeAt(
    uint16_t idx, RangedMeasurement_t& range) const
{
    return device_ != nullptr ? device_->getCCCurrentRangeAt(idx, range)
                              : ErrorFeatureNotImplemented;
}

ErrorCodes_t DispatcherProtocolDeviceInfo::getSamplingRates(std::vector<Measurement_t>& rates) const
{
    return device_ != nullptr ? device_->getSamplingRates(rates) : ErrorFeatureNotImplemented;
}

ErrorCodes_t DispatcherProtocolDeviceInfo::getProtocolTimeRange(RangedMeasurement_t& range) const
{
    // Unlike the tables, a missing device counts as Success here, and the default range overwrites
    // what the caller passed in. The code alone therefore does not show that a device is present.
    if (device_ == nullptr) {
        range = RangedMeasurement_t();
        return Success;
    }
    return device_->getProtocolTimeRange(range);
}

ErrorCodes_t DispatcherProtocolDeviceInfo::getProtocolFrequencyRange(
    RangedMeasurement_t& range) const
{
    // Follows the same rule as getProtocolTimeRange: Success and a default range without a device.
    if (device_ == nullptr) {
        range = RangedMeasurement_t();
        return Success;
    }
    return device_->getProtocolFrequencyRange(range);
}

ErrorCodes_t DispatcherProtocolDeviceInfo::getMaxProtocolItemsNum(int32_t& itemsNum) const
{
    // On the error path itemsNum keeps its old value, which must not be taken for a limit.
    return device_ != nullptr ? device_->getMaxProtocolItemsNum(itemsNum)
                              : ErrorFeatureNotImplemented;
}

ErrorCodes_t DispatcherProtocolDeviceInfo::hasProtocols() const
{
    // The answer is an ErrorCodes_t, not a bool, so it has to be compared with a code.
    return device_ != nullptr ? device_->hasProtocols() : ErrorFeatureNotImplemented;
}

ErrorCodes_t DispatcherProtocolDeviceInfo::hasProtocolStepFeature() const
{
    // Asked on its own, as are the ramp and sine features: none of the three consults hasProtocols
    // first.
    return device_ != nullptr ? device_->hasProtocolStepFeature() : ErrorFeatureNotImplemented;
}

ErrorCodes_t DispatcherProtocolDeviceInfo::hasProtocolRampFeature() const
{
    return device_ != nullptr ? device_->hasProtocolRampFeature() : ErrorFeatureNotImplemented;
}

ErrorCodes_t DispatcherProtocolDeviceInfo::hasProtocolSinFeature() const
{
    return device_ != nullptr ? device_->hasProtocolSinFeature() : ErrorFeatureNotImplemented;
}

int DispatcherProtocolDeviceInfo::getMaxOutputTriggerEventsNum() const
{
    // The count is fixed at 0 and device_ is not consulted, so it is the same with and without a
    // device.
    return 0;
}
