#ifndef TAVU_DEVICELIB_CORE_CUSTOMCONTROLS_H
#define TAVU_DEVICELIB_CORE_CUSTOMCONTROLS_H

#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"

#include <cstdint>
#include <string>
#include <vector>

// The device-wide controls a model defines beyond the common ones: switches
// (flags), option selectors (each with the texts of its options) and
// numbers (doubles, each with its range), every kind with its count, names
// and defaults. The model fills them before the device connects, through
// the references the device reaches them by; the copies the application
// asks for are made here. A kind whose count is 0 is not offered.
//
// It has no lock of its own: the controls are written while the model is
// built and only read afterwards.
class CustomControls {
public:
    // The controls, as the model fills them.
    uint16_t& flagsNum() { return flagsNum_; }
    std::vector<std::string>& flagsNames() { return flagsNames_; }
    std::vector<bool>& flagsDefault() { return flagsDefault_; }
    uint16_t& optionsNum() { return optionsNum_; }
    std::vector<std::string>& optionsNames() { return optionsNames_; }
    std::vector<std::vector<std::string>>& optionsDescriptions() { return optionsDescriptions_; }
    std::vector<uint16_t>& optionsDefault() { return optionsDefault_; }
    uint16_t& doublesNum() { return doublesNum_; }
    std::vector<std::string>& doublesNames() { return doublesNames_; }
    std::vector<RangedMeasurement_t>& doublesRanges() { return doublesRanges_; }
    std::vector<double>& doublesDefault() { return doublesDefault_; }

    // The option selectors' names, per selector the texts of its options,
    // and the default option of each; ErrorFeatureNotImplemented, with the
    // outputs untouched, when there are none.
    ErrorCodes_t copyOptions(std::vector<std::string>& names,
        std::vector<std::vector<std::string>>& options, std::vector<uint16_t>& defaults) const;
    // The numbers' names, ranges and defaults; ErrorFeatureNotImplemented,
    // with the outputs untouched, when there are none.
    ErrorCodes_t copyDoubles(std::vector<std::string>& names,
        std::vector<RangedMeasurement_t>& ranges, std::vector<double>& defaults) const;

private:
    uint16_t flagsNum_ = 0;
    std::vector<std::string> flagsNames_;
    std::vector<bool> flagsDefault_;
    uint16_t optionsNum_ = 0;
    std::vector<std::string> optionsNames_;
    std::vector<std::vector<std::string>> optionsDescriptions_;
    std::vector<uint16_t> optionsDefault_;
    uint16_t doublesNum_ = 0;
    std::vector<std::string> doublesNames_;
    std::vector<RangedMeasurement_t> doublesRanges_;
    std::vector<double> doublesDefault_;
};

#endif
