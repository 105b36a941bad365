#ifndef TAVU_DEVICELIB_FTDI_MODELS_TRAVIKGORSKDURVANE_ZQ3AB_ARTIX7_PCBV01_H
#define TAVU_DEVICELIB_FTDI_MODELS_TRAVIKGORSKDURVANE_ZQ3AB_ARTIX7_PCBV01_H

#include "devicelib/ftdi/models/TravikGorskDurvane_zq3ab.h"

#include <string>

// The eight-channel zq3ab amplifier on the Artix-7 board PCBV01 (device
// type 55): the data link on chip channel A for both directions, the SPI
// EEPROM and the FPGA's boot lines on B; the FPGA is booted when the link
// opens.
class TravikGorskDurvane_zq3ab_artix7_PCBV01 : public TravikGorskDurvane_zq3ab {
public:
    explicit TravikGorskDurvane_zq3ab_artix7_PCBV01(std::string deviceId);
};

#endif
