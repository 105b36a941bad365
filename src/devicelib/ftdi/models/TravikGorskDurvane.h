#ifndef TAVU_DEVICELIB_FTDI_MODELS_TRAVIKGORSKDURVANE_H
#define TAVU_DEVICELIB_FTDI_MODELS_TRAVIKGORSKDURVANE_H

#include "devicelib/ftdi/models/TravikZq2Device.h"

#include <string>

// The eight-channel form of the partner-instrument ZQ2 amplifier (device
// type 50): the four-channel model's tables with eight channel words
// (switch words 3 to 10), 48 default switches, readouts 0 to 3 and eight
// register blocks of 15.
class TravikGorskDurvane : public TravikZq2Device {
public:
    explicit TravikGorskDurvane(std::string deviceId);

    // The model's tables.
    static TravikModelRecord_t modelRecord();
};

#endif
