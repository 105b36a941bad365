#ifndef TAVU_DEVICELIB_FPGA_MODELS_TAVUKORVIL_PCBV03_V03_H
#define TAVU_DEVICELIB_FPGA_MODELS_TAVUKORVIL_PCBV03_V03_H

#include "devicelib/fpga/models/TavuKorvil_PCBV01_V03.h"

#include <string>

// The four-channel 10 MHz amplifier on PCB V03 with "Korvil_V05.bit": the
// PCB V01 model with two voltage filters, 16 and 1.6 kHz. It is the base of
// the later revisions; no device type names it.
class TavuKorvil_PCBV03_V03 : public TavuKorvil_PCBV01_V03 {
public:
    explicit TavuKorvil_PCBV03_V03(std::string deviceId);

    // Its base's record and map layout with this revision's changes.
    static TavuModelRecord_t modelRecord();
    static TavuKorvilMapLayout_t mapLayout();

protected:
    // For the revisions of this one.
    TavuKorvil_PCBV03_V03(
        std::string deviceId, const TavuModelRecord_t& record, const TavuKorvilMapLayout_t& layout);
};

#endif
