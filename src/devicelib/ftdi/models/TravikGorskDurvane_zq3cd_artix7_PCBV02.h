#ifndef TAVU_DEVICELIB_FTDI_MODELS_TRAVIKGORSKDURVANE_ZQ3CD_ARTIX7_PCBV02_H
#define TAVU_DEVICELIB_FTDI_MODELS_TRAVIKGORSKDURVANE_ZQ3CD_ARTIX7_PCBV02_H

#include "devicelib/ftdi/models/TravikGorskDurvane_zq3cd_artix7_PCBV01.h"

#include <string>

// The zq3cd amplifier on the Artix-7 board PCBV02 (device type 56): the
// PCBV01 model with an FPGA that loads itself (no boot step when the link
// opens).
class TravikGorskDurvane_zq3cd_artix7_PCBV02 : public TravikGorskDurvane_zq3cd_artix7_PCBV01 {
public:
    explicit TravikGorskDurvane_zq3cd_artix7_PCBV02(std::string deviceId);
};

#endif
