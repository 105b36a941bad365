#ifndef TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMIRELZQ1D_V02_H
#define TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMIRELZQ1D_V02_H

#include "devicelib/ftdi/models/TravikMirelZQ1D_V03.h"

#include <string>

// The reference single-channel amplifier with firmware V02 (device type 24):
// as V03, with at most 21 output-trigger events.
class TravikMirelZQ1D_V02 : public TravikMirelZQ1D_V03 {
public:
    explicit TravikMirelZQ1D_V02(std::string deviceId);

    // The record of TravikMirelZQ1D_V03 with the feature this firmware lacks switched
    // off, its upgrade note appended and its firmware name.
    static TravikModelRecord_t modelRecord();

protected:
    // Builds the model from a record: this revision's or an older one's.
    TravikMirelZQ1D_V02(std::string deviceId, const TravikModelRecord_t& record);
};

#endif
