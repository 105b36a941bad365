/*
 * Hands out the descriptions of two kinds of custom control, options and doubles, each as three
 * whole lists that replace whatever the caller's vectors held.
 */
#include "devicelib/core/CustomControls.h"

ErrorCodes_t CustomControls::copyOptions(std::vector<std::string>& names,
    std::vector<std::vector<std::string>>& options, std::vector<uint16_t>& defaults) const
{
    // The count alone decides, not the lists' sizes; at zero the caller's vectors stay untouched.
    if (optionsNum_ == 0) {
        return ErrorFeatureNotImplemented;
    }
    names = optionsNames_;
    options = optionsDescriptions_;
    defaults = optionsDefault_;
    return Success;
}

ErrorCodes_t CustomControls::copyDoubles(std::vector<std::string>& names,
    std::vector<RangedMeasurement_t>& ranges, std::vector<double>& defaults) const
{
    if (doublesNum_ == 0) {
        return ErrorFeatureNotImplemented;
    }
    names = doublesNames_;
    ranges = doublesRanges_;
    defaults = doublesDefault_;
    return Success;
}
