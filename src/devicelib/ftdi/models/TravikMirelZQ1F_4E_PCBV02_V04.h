#ifndef TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMIRELZQ1F_4E_PCBV02_V04_H
#define TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMIRELZQ1F_4E_PCBV02_V04_H

#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV02_V04.h"

#include <string>

// The single-channel ZQ1F amplifier, the 4E build of the ZQ1F_4D amplifier
// PCBV02 V04: the tables and operations of that class under its own name
// (device type 38).
class TravikMirelZQ1F_4E_PCBV02_V04 : public TravikMirelZQ1F_4D_PCBV02_V04 {
public:
    explicit TravikMirelZQ1F_4E_PCBV02_V04(std::string deviceId);

    // The record of TravikMirelZQ1F_4D_PCBV02_V04 with this revision's changes.
    static TravikModelRecord_t modelRecord();

protected:
    // Builds the model from a record: this class's or a derived one's.
    TravikMirelZQ1F_4E_PCBV02_V04(std::string deviceId, const TravikModelRecord_t& record);
};

#endif
