#include "devicelib/core/CompensationDescriptors.h"

#include <algorithm>

ErrorCodes_t CompensationDescriptors::hasControl(CompensationUserParams_t parameter) const
{
    // A parameter number beyond the table has no descriptors.
    if (parameter >= CompensationUserParamsNum) {
        return ErrorFeatureNotImplemented;
    }
    const std::vector<CompensationControl_t>& controls = controls_[parameter];
    if (controls.empty() || !controls.front().implemented) {
        return ErrorFeatureNotImplemented;
    }
    return Success;
}

ErrorCodes_t CompensationDescriptors::copyFeatures(CompensationUserParams_t parameter,
    std::size_t channelsNum, std::vector<RangedMeasurement_t>& perChannelRanges,
    double& value) const
{
    // A parameter without descriptors, a number of 11 or more among them,
    // is not implemented (not a value out of range).
    if (hasControl(parameter) != Success) {
        return ErrorFeatureNotImplemented;
    }
    const std::vector<CompensationControl_t>& controls = controls_[parameter];

    // The caller sizes the output to the channel count; a shorter one is
    // grown rather than written past its end. Channels beyond the
    // descriptors the model made keep their entries.
    if (perChannelRanges.size() < channelsNum) {
        perChannelRanges.resize(channelsNum);
    }
    const std::size_t described = std::min<std::size_t>(channelsNum, controls.size());
    for (std::size_t j = 0; j < described; ++j) {
        const CompensationControl_t& control = controls[j];
        perChannelRanges[j] = RangedMeasurement_t(control.compensableMin, control.compensableMax,
            control.step, control.prefix, control.unit);
        value = control.value;
    }
    return Success;
}
