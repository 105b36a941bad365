#ifndef TAVU_DEVICELIB_FPGA_MODELS_TAVUKORVIL_SB_PCBV01_V05_H
#define TAVU_DEVICELIB_FPGA_MODELS_TAVUKORVIL_SB_PCBV01_V05_H

#include "devicelib/fpga/models/TavuKorvil_QuadAnalog_PCBV01_V05.h"

#include <string>

// The four-channel 10 MHz amplifier on the SB PCB V01 with
// "Korvil_SB_V01.bit": the QuadAnalog model with three voltage filters, 16,
// 1.6 and 0.16 kHz.
class TavuKorvil_SB_PCBV01_V05 : public TavuKorvil_QuadAnalog_PCBV01_V05 {
public:
    explicit TavuKorvil_SB_PCBV01_V05(std::string deviceId);

    // Its base's record and map layout with this revision's changes.
    static TavuModelRecord_t modelRecord();
    static TavuKorvilMapLayout_t mapLayout();
};

#endif
