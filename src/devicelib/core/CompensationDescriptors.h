#ifndef TAVU_DEVICELIB_CORE_COMPENSATIONDESCRIPTORS_H
#define TAVU_DEVICELIB_CORE_COMPENSATIONDESCRIPTORS_H

#include "devicelib/core/CompensationControl.h"
#include "devicelib/core/CompensationUserParams.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"

#include <array>
#include <cstddef>
#include <vector>

// The descriptors of a device's compensation parameters: per user parameter
// (CompensationUserParams_t) one CompensationControl_t per channel, with its
// compensable limits, step, unit, value and whether it is implemented. The
// model and the family's compensation commands fill and change them through
// the reference the device reaches them by; the answers to the application
// are given here.
//
// It takes no lock: the device that holds it guards it.
class CompensationDescriptors {
public:
    using Controls = std::array<std::vector<CompensationControl_t>, CompensationUserParamsNum>;

    // The descriptors, as the model and the commands fill them.
    Controls& controls() { return controls_; }

    // Success when the parameter has descriptors and channel 0's is
    // implemented; a parameter number beyond the table has none.
    ErrorCodes_t hasControl(CompensationUserParams_t parameter) const;
    // Per-channel limits of a compensation parameter on a device of
    // channelsNum channels: when hasControl answers Success, entry j of
    // perChannelRanges gets {compensableMin, compensableMax, step, prefix,
    // unit} of channel j's descriptor for every channel that has one, value
    // gets the last such channel's value, and the answer is Success.
    // Otherwise ErrorFeatureNotImplemented, with the outputs untouched.
    // perChannelRanges is grown to channelsNum when it is shorter; channels
    // beyond the descriptors keep their entries.
    ErrorCodes_t copyFeatures(CompensationUserParams_t parameter, std::size_t channelsNum,
        std::vector<RangedMeasurement_t>& perChannelRanges, double& value) const;

private:
    Controls controls_;
};

#endif
