#ifndef TAVU_DEVICELIB_FTDI_MODELS_TRAVIKGORSKDURVANE_ZQ3AB_ARTIX7_PCBV02_V02_H
#define TAVU_DEVICELIB_FTDI_MODELS_TRAVIKGORSKDURVANE_ZQ3AB_ARTIX7_PCBV02_V02_H

#include "devicelib/ftdi/models/TravikGorskDurvane_zq3ab_artix7_PCBV02_V01.h"

#include <string>

// The PCBV02 board with firmware V02 (device type 53): protocols of up to
// 255 items.
class TravikGorskDurvane_zq3ab_artix7_PCBV02_V02
    : public TravikGorskDurvane_zq3ab_artix7_PCBV02_V01 {
public:
    explicit TravikGorskDurvane_zq3ab_artix7_PCBV02_V02(std::string deviceId);
};

#endif
