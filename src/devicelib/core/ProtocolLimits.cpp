/*
 * Answers queries about protocol support from the limits held in the object. The range copies
 * succeed whatever the device offers, while a zero item count, or a kind absent from both
 * variants, becomes ErrorFeatureNotImplemented.
 */
#include "devicelib/core/ProtocolLimits.h"

namespace {

ErrorCodes_t offeredIf(bool offered)
{
    return offered ? Success : ErrorFeatureNotImplemented;
}

} // namespace

ErrorCodes_t ProtocolLimits::copyTimeRange(RangedMeasurement_t& range) const
{
    range = timeRange_;
    return Success;
}

ErrorCodes_t ProtocolLimits::copyFrequencyRange(RangedMeasurement_t& range) const
{
    range = frequencyRange_;
    return Success;
}

ErrorCodes_t ProtocolLimits::copyMaxItemsNum(int32_t& itemsNum) const
{
    if (maxItemsNum_ < 1) {
        return ErrorFeatureNotImplemented;
    }
    itemsNum = static_cast<int32_t>(maxItemsNum_);
    return Success;
}

ErrorCodes_t ProtocolLimits::offered() const
{
    return offeredIf(maxItemsNum_ != 0);
}

ErrorCodes_t ProtocolLimits::stepOffered() const
{
    // With voltageStep_ false and currentStep_ true this is still Success, so the answer doesn't
    // tell which variant has it.
    return offeredIf(voltageStep_ || currentStep_);
}

ErrorCodes_t ProtocolLimits::rampOffered() const
{
    return offeredIf(voltageRamp_ || currentRamp_);
}

ErrorCodes_t ProtocolLimits::sinOffered() const
{
    return offeredIf(voltageSin_ || currentSin_);
}
