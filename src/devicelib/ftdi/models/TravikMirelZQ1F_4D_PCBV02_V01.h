#ifndef TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMIRELZQ1F_4D_PCBV02_V01_H
#define TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMIRELZQ1F_4D_PCBV02_V01_H

#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV02_V02.h"

#include <string>

// The single-channel ZQ1F amplifier, firmware V01 on printed-circuit
// revision 2: neither holding tuner (device type 33).
class TravikMirelZQ1F_4D_PCBV02_V01 : public TravikMirelZQ1F_4D_PCBV02_V02 {
public:
    explicit TravikMirelZQ1F_4D_PCBV02_V01(std::string deviceId);

    // The record of TravikMirelZQ1F_4D_PCBV02_V02 with this revision's changes.
    static TravikModelRecord_t modelRecord();

protected:
    // Builds the model from a record: this class's or a derived one's.
    TravikMirelZQ1F_4D_PCBV02_V01(std::string deviceId, const TravikModelRecord_t& record);
};

#endif
