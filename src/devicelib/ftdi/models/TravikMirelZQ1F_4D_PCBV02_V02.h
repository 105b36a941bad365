#ifndef TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMIRELZQ1F_4D_PCBV02_V02_H
#define TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMIRELZQ1F_4D_PCBV02_V02_H

#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV03_V02.h"

#include <string>

// The single-channel ZQ1F amplifier, firmware V02 on printed-circuit
// revision 2: only the firmware name differs (device type 32).
class TravikMirelZQ1F_4D_PCBV02_V02 : public TravikMirelZQ1F_4D_PCBV03_V02 {
public:
    explicit TravikMirelZQ1F_4D_PCBV02_V02(std::string deviceId);

    // The record of TravikMirelZQ1F_4D_PCBV03_V02 with this revision's changes.
    static TravikModelRecord_t modelRecord();

protected:
    // Builds the model from a record: this class's or a derived one's.
    TravikMirelZQ1F_4D_PCBV02_V02(std::string deviceId, const TravikModelRecord_t& record);
};

#endif
