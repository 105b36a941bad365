#ifndef TAVU_DEVICELIB_FPGA_MODELS_TAVUKORVIL_PCBV03_V04_H
#define TAVU_DEVICELIB_FPGA_MODELS_TAVUKORVIL_PCBV03_V04_H

#include "devicelib/fpga/models/TavuKorvil_PCBV03_V03.h"

#include <string>

// The four-channel 10 MHz amplifier on PCB V03 with "Korvil_V07.bit": a
// 442-word image, the state array's reaction time (in samples) in word 280
// and every state two words further on, from word 282.
class TavuKorvil_PCBV03_V04 : public TavuKorvil_PCBV03_V03 {
public:
    explicit TavuKorvil_PCBV03_V04(std::string deviceId);

    // Its base's record and map layout with this revision's changes.
    static TavuModelRecord_t modelRecord();
    static TavuKorvilMapLayout_t mapLayout();

protected:
    // For the revisions of this one.
    TavuKorvil_PCBV03_V04(
        std::string deviceId, const TavuModelRecord_t& record, const TavuKorvilMapLayout_t& layout);
};

#endif
