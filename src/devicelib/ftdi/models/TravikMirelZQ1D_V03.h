#ifndef TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMIRELZQ1D_V03_H
#define TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMIRELZQ1D_V03_H

#include "devicelib/ftdi/models/TravikMirelZQ1D_V04.h"

#include <string>

// The reference single-channel amplifier with firmware V03 (device type 23):
// no repetitive output-trigger events.
class TravikMirelZQ1D_V03 : public TravikMirelZQ1D_V04 {
public:
    explicit TravikMirelZQ1D_V03(std::string deviceId);

    // The record of TravikMirelZQ1D_V04 with the feature this firmware lacks switched
    // off, its upgrade note appended and its firmware name.
    static TravikModelRecord_t modelRecord();

protected:
    // Builds the model from a record: this revision's or an older one's.
    TravikMirelZQ1D_V03(std::string deviceId, const TravikModelRecord_t& record);
};

#endif
