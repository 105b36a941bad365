#ifndef TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMIRELZQ1F_4D_PCBV02_V03_H
#define TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMIRELZQ1F_4D_PCBV02_V03_H

#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV03_V03.h"

#include <string>

// The single-channel ZQ1F amplifier, firmware V03 on printed-circuit
// revision 2: only the firmware name differs (device type 31).
class TravikMirelZQ1F_4D_PCBV02_V03 : public TravikMirelZQ1F_4D_PCBV03_V03 {
public:
    explicit TravikMirelZQ1F_4D_PCBV02_V03(std::string deviceId);

    // The record of TravikMirelZQ1F_4D_PCBV03_V03 with this revision's changes.
    static TravikModelRecord_t modelRecord();

protected:
    // Builds the model from a record: this class's or a derived one's.
    TravikMirelZQ1F_4D_PCBV02_V03(std::string deviceId, const TravikModelRecord_t& record);
};

#endif
