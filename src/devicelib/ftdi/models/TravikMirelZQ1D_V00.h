#ifndef TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMIRELZQ1D_V00_H
#define TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMIRELZQ1D_V00_H

#include "devicelib/ftdi/models/TravikMirelZQ1D_V01.h"

#include <string>

// The reference single-channel amplifier with firmware V00 (device type 26):
// as V01, with a single output-trigger event.
class TravikMirelZQ1D_V00 : public TravikMirelZQ1D_V01 {
public:
    explicit TravikMirelZQ1D_V00(std::string deviceId);

    // The record of TravikMirelZQ1D_V01 with the feature this firmware lacks switched
    // off, its upgrade note appended and its firmware name.
    static TravikModelRecord_t modelRecord();
};

#endif
