#ifndef TAVU_DEVICELIB_FTDI_MODELS_TRAVIKGORSKDURVANE_ZQ3AB_ARTIX7_PCBV02_V01_H
#define TAVU_DEVICELIB_FTDI_MODELS_TRAVIKGORSKDURVANE_ZQ3AB_ARTIX7_PCBV02_V01_H

#include "devicelib/ftdi/models/TravikGorskDurvane_zq3ab_artix7_PCBV01.h"

#include <string>

// The eight-channel zq3ab amplifier on the Artix-7 board PCBV02 with
// firmware V01 (device type 54): the PCBV01 wiring, with an FPGA that loads
// itself (no boot step when the link opens).
class TravikGorskDurvane_zq3ab_artix7_PCBV02_V01 : public TravikGorskDurvane_zq3ab_artix7_PCBV01 {
public:
    explicit TravikGorskDurvane_zq3ab_artix7_PCBV02_V01(std::string deviceId);
};

#endif
