#ifndef TAVU_DEVICELIB_FPGA_MODELS_TAVUKORVIL_QUADANALOG_PCBV01_DIGV01_V05_H
#define TAVU_DEVICELIB_FPGA_MODELS_TAVUKORVIL_QUADANALOG_PCBV01_DIGV01_V05_H

#include "devicelib/fpga/models/TavuKorvil_QuadAnalog_PCBV01_V05.h"

#include <string>

// The QuadAnalog board with the digital board V01,
// "Korvil_quad_analog_digv01_V08.bit": only the bitstream differs.
class TavuKorvil_QuadAnalog_PCBV01_DIGV01_V05 : public TavuKorvil_QuadAnalog_PCBV01_V05 {
public:
    explicit TavuKorvil_QuadAnalog_PCBV01_DIGV01_V05(std::string deviceId);

    // Its base's record and map layout with this revision's changes.
    static TavuModelRecord_t modelRecord();
    static TavuKorvilMapLayout_t mapLayout();
};

#endif
