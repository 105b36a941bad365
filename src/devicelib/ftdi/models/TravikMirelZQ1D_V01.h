#ifndef TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMIRELZQ1D_V01_H
#define TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMIRELZQ1D_V01_H

#include "devicelib/ftdi/models/TravikMirelZQ1D_V02.h"

#include <string>

// The reference single-channel amplifier with firmware V01 (device type 25):
// as V02, without the holding-voltage tuner (and so without the
// liquid-junction voltage).
class TravikMirelZQ1D_V01 : public TravikMirelZQ1D_V02 {
public:
    explicit TravikMirelZQ1D_V01(std::string deviceId);

    // The record of TravikMirelZQ1D_V02 with the feature this firmware lacks switched
    // off, its upgrade note appended and its firmware name.
    static TravikModelRecord_t modelRecord();

protected:
    // Builds the model from a record: this revision's or an older one's.
    TravikMirelZQ1D_V01(std::string deviceId, const TravikModelRecord_t& record);
};

#endif
