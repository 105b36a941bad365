#ifndef TAVU_DEVICELIB_FPGA_MODELS_TAVUKORVIL_QUADANALOG_PCBV01_V05_H
#define TAVU_DEVICELIB_FPGA_MODELS_TAVUKORVIL_QUADANALOG_PCBV01_V05_H

#include "devicelib/fpga/models/TavuKorvil_PCBV03_V04.h"

#include <string>

// The four-channel 10 MHz amplifier on the QuadAnalog PCB V01 with
// "Korvil_quad_analog_V08.bit": no state array (the reaction time stays),
// and the "Interposer" option choosing the group of four channels the board
// reads, group g written as 3 - g into word 0 bits 7-8.
class TavuKorvil_QuadAnalog_PCBV01_V05 : public TavuKorvil_PCBV03_V04 {
public:
    explicit TavuKorvil_QuadAnalog_PCBV01_V05(std::string deviceId);

    // Its base's record and map layout with this revision's changes.
    static TavuModelRecord_t modelRecord();
    static TavuKorvilMapLayout_t mapLayout();

protected:
    // For the revisions of this one.
    TavuKorvil_QuadAnalog_PCBV01_V05(
        std::string deviceId, const TavuModelRecord_t& record, const TavuKorvilMapLayout_t& layout);
};

#endif
