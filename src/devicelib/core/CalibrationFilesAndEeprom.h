#ifndef TAVU_DEVICELIB_CORE_CALIBRATIONFILESANDEEPROM_H
#define TAVU_DEVICELIB_CORE_CALIBRATIONFILESANDEEPROM_H

#include "devicelib/core/CalibrationParams.h"
#include "devicelib/core/ErrorCodes.h"

#include <cstdint>
#include <string>
#include <vector>

// The calibration a device has in force, the files it was read from, and
// the device's EEPROM, one of the interfaces the abstract amplifier
// (MessageDispatcher) is made of. A device that reads no calibration or has
// no EEPROM keeps the default body here, which answers
// ErrorFeatureNotImplemented with the outputs untouched.
class CalibrationFilesAndEeprom {
public:
    // Calibration in force and its files (slots 104-108).
    virtual ErrorCodes_t getCalibParams(CalibrationParams_t& /*calibParams*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t getCalibFileNames(std::vector<std::string>& /*fileNames*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t getCalibFilesFlags(std::vector<std::vector<bool>>& /*filesFlags*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t getCalibFolder(std::string& /*folder*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t getCalibMappingFilePath(std::string& /*path*/)
    {
        return ErrorFeatureNotImplemented;
    }

    // Device EEPROM (slots 109-111).
    virtual ErrorCodes_t getEepromSize(uint32_t& /*bytes*/) { return ErrorFeatureNotImplemented; }
    virtual ErrorCodes_t writeEeprom(std::vector<uint32_t> /*values*/,
        std::vector<uint32_t> /*addresses*/, std::vector<uint32_t> /*sizes*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t readEeprom(std::vector<uint32_t>& /*values*/,
        std::vector<uint32_t> /*addresses*/, std::vector<uint32_t> /*sizes*/)
    {
        return ErrorFeatureNotImplemented;
    }

protected:
    ~CalibrationFilesAndEeprom() = default;
};

#endif
