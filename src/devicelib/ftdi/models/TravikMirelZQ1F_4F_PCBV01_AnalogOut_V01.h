#ifndef TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMIRELZQ1F_4F_PCBV01_ANALOGOUT_V01_H
#define TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMIRELZQ1F_4F_PCBV01_ANALOGOUT_V01_H

#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV03_V03.h"

#include <string>

// The single-channel ZQ1F amplifier, the 4F build with an analogue output on
// printed-circuit revision 1: the ZQ1F_4D PCBV03 V03 amplifier with three
// bits of word 1 renamed (device type 44).
class TravikMirelZQ1F_4F_PCBV01_AnalogOut_V01 : public TravikMirelZQ1F_4D_PCBV03_V03 {
public:
    explicit TravikMirelZQ1F_4F_PCBV01_AnalogOut_V01(std::string deviceId);

    // The record of TravikMirelZQ1F_4D_PCBV03_V03 with this revision's changes.
    static TravikModelRecord_t modelRecord();

protected:
    // Builds the model from a record: this class's or a derived one's.
    TravikMirelZQ1F_4F_PCBV01_AnalogOut_V01(
        std::string deviceId, const TravikModelRecord_t& record);
};

#endif
