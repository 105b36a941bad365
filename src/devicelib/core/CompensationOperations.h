#ifndef TAVU_DEVICELIB_CORE_COMPENSATIONOPERATIONS_H
#define TAVU_DEVICELIB_CORE_COMPENSATIONOPERATIONS_H

#include "devicelib/core/CompensationControl.h"
#include "devicelib/core/CompensationTypes.h"
#include "devicelib/core/CompensationUserParams.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"

#include <cstdint>
#include <string>
#include <vector>

// The compensations of a device: their enables and values, their
// descriptors and options, and the conversion of a channel's values between
// the user's domain and the model's, one of the interfaces the abstract
// amplifier (MessageDispatcher) is made of. A device that lacks an
// operation keeps the default body here, which answers
// ErrorFeatureNotImplemented (the conversions: an empty vector) and does
// nothing else; the per-channel limits are answered by the amplifier, which
// holds the descriptors.
class CompensationOperations {
public:
    // Compensations (slots 78-83).
    virtual ErrorCodes_t enableCompensation(std::vector<uint16_t> /*channelIndexes*/,
        CompensationTypes_t /*type*/, std::vector<bool> /*onValues*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t enableVcCompensations(bool /*enable*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t enableCcCompensations(bool /*enable*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setCompensationValues(std::vector<uint16_t> /*channelIndexes*/,
        CompensationUserParams_t /*parameter*/, std::vector<double> /*values*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t updateCompensationValues(std::vector<uint16_t> /*channelIndexes*/,
        CompensationUserParams_t /*parameter*/, std::vector<uint16_t> /*rangeIndexes*/,
        bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setCompensationOptions(std::vector<uint16_t> /*channelIndexes*/,
        CompensationTypes_t /*type*/, std::vector<uint16_t> /*optionIdxs*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }

    // Compensation descriptors (slots 112-115).
    //
    // Per-channel limits of a compensation parameter: when the parameter has
    // descriptors and channel 0's is implemented, entry j of perChannelRanges
    // gets {compensableMin, compensableMax, step, prefix, unit} of channel j's
    // descriptor for every channel, value gets the last channel's value, and
    // the answer is Success. Otherwise ErrorFeatureNotImplemented, with the
    // outputs untouched. perChannelRanges is grown to the channel count when
    // it is shorter. The abstract amplifier answers it from its descriptors.
    virtual ErrorCodes_t getCompensationFeatures(CompensationUserParams_t parameter,
        std::vector<RangedMeasurement_t>& perChannelRanges, double& value)
        = 0;
    virtual ErrorCodes_t getCompensationOptions(
        CompensationTypes_t /*type*/, std::vector<std::string>& /*options*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t getCompensationEnables(std::vector<uint16_t> /*channelIndexes*/,
        CompensationTypes_t /*type*/, std::vector<bool>& /*onValues*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t getCompensationControl(
        CompensationUserParams_t /*parameter*/, CompensationControl_t& /*control*/)
    {
        return ErrorFeatureNotImplemented;
    }

    // Conversion of one channel's compensation values between the user
    // domain (indexed by CompensationUserParams_t) and the model's device
    // domain, and the compensable limits they imply (slots 128-130). The
    // defaults answer empty vectors.
    virtual std::vector<double> compensationsToDevice(
        uint16_t /*channelIdx*/, std::vector<double> /*userDomainParams*/)
    {
        return std::vector<double>();
    }
    virtual std::vector<double> compensationsFromDevice(uint16_t /*channelIdx*/,
        std::vector<double> /*deviceDomainParams*/, double /*cpVcFallback*/,
        double /*cpCcFallback*/)
    {
        return std::vector<double>();
    }
    virtual ErrorCodes_t updateCompensableRanges(uint16_t /*channelIdx*/,
        std::vector<double> /*deviceDomainParams*/, std::vector<double> /*userDomainParams*/)
    {
        return ErrorFeatureNotImplemented;
    }

protected:
    ~CompensationOperations() = default;
};

#endif
