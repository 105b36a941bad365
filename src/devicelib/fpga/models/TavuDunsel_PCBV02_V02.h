#ifndef TAVU_DEVICELIB_FPGA_MODELS_TAVUDUNSEL_PCBV02_V02_H
#define TAVU_DEVICELIB_FPGA_MODELS_TAVUDUNSEL_PCBV02_V02_H

#include "devicelib/fpga/models/TavuDunsel_PCBV01_V02.h"

#include <string>

// The dual-channel 10 MHz amplifier on PCB V02 ("Dunsel_V0_6_pcbV2.bit"):
// the PCB V01 model without voltage filters, so that word 11 stays 0.
class TavuDunsel_PCBV02_V02 : public TavuDunsel_PCBV01_V02 {
public:
    explicit TavuDunsel_PCBV02_V02(std::string deviceId);

    // The PCB V01 record with this board's changes.
    static TavuModelRecord_t modelRecord();
};

#endif
