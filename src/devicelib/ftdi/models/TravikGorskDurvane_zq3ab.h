#ifndef TAVU_DEVICELIB_FTDI_MODELS_TRAVIKGORSKDURVANE_ZQ3AB_H
#define TAVU_DEVICELIB_FTDI_MODELS_TRAVIKGORSKDURVANE_ZQ3AB_H

#include "devicelib/ftdi/models/TravikFenraDurvane_zq3ab.h"

#include <string>

// The eight-channel amplifier on the ZQ3 ab chip built for the partner
// instrument (device type 52): the four-channel model's tables, coding and
// compensation operations with eight channel words (switch words 2 to 9),
// 19 default switches and eight register blocks of 13.
class TravikGorskDurvane_zq3ab : public TravikFenraDurvane_zq3ab {
public:
    explicit TravikGorskDurvane_zq3ab(std::string deviceId);

    // The model's tables.
    static TravikModelRecord_t modelRecord();
};

#endif
