#ifndef TAVU_DEVICELIB_CORE_CALIBRATIONVALUECOMMANDS_H
#define TAVU_DEVICELIB_CORE_CALIBRATIONVALUECOMMANDS_H

#include "devicelib/core/CalibrationParams.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"

#include <cstdint>
#include <vector>

// The commands that set and resend a device's calibration values, one of
// the interfaces the abstract amplifier (MessageDispatcher) is made of. They
// follow its conventions: channel indexes first, with one value per channel;
// an index at or beyond the channel count answers ErrorValueOutOfRange and
// changes nothing; apply true also sends at once. A device that lacks an
// operation keeps the default body here, which answers
// ErrorFeatureNotImplemented and does nothing else.
class CalibrationValueCommands {
public:
    // Calibration values (slots 19-37): each set operation stores the given
    // per-channel values of the selected range, each update operation sends
    // the stored ones again.
    virtual ErrorCodes_t setCalibParams(CalibrationParams_t /*calibParams*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setCalibVcCurrentGain(std::vector<uint16_t> /*channelIndexes*/,
        std::vector<Measurement_t> /*gains*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t updateCalibVcCurrentGain(
        std::vector<uint16_t> /*channelIndexes*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setCalibVcCurrentOffset(std::vector<uint16_t> /*channelIndexes*/,
        std::vector<Measurement_t> /*offsets*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t updateCalibVcCurrentOffset(
        std::vector<uint16_t> /*channelIndexes*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setCalibCcVoltageGain(std::vector<uint16_t> /*channelIndexes*/,
        std::vector<Measurement_t> /*gains*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t updateCalibCcVoltageGain(
        std::vector<uint16_t> /*channelIndexes*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setCalibCcVoltageOffset(std::vector<uint16_t> /*channelIndexes*/,
        std::vector<Measurement_t> /*offsets*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t updateCalibCcVoltageOffset(
        std::vector<uint16_t> /*channelIndexes*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setCalibVcVoltageGain(std::vector<uint16_t> /*channelIndexes*/,
        std::vector<Measurement_t> /*gains*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t updateCalibVcVoltageGain(
        std::vector<uint16_t> /*channelIndexes*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setCalibVcVoltageOffset(std::vector<uint16_t> /*channelIndexes*/,
        std::vector<Measurement_t> /*offsets*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t updateCalibVcVoltageOffset(
        std::vector<uint16_t> /*channelIndexes*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setCalibCcCurrentGain(std::vector<uint16_t> /*channelIndexes*/,
        std::vector<Measurement_t> /*gains*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t updateCalibCcCurrentGain(
        std::vector<uint16_t> /*channelIndexes*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setCalibCcCurrentOffset(std::vector<uint16_t> /*channelIndexes*/,
        std::vector<Measurement_t> /*offsets*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t updateCalibCcCurrentOffset(
        std::vector<uint16_t> /*channelIndexes*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setCalibShConductance(std::vector<uint16_t> /*channelIndexes*/,
        std::vector<Measurement_t> /*conductances*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t updateCalibShConductance(
        std::vector<uint16_t> /*channelIndexes*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }

protected:
    ~CalibrationValueCommands() = default;
};

#endif
