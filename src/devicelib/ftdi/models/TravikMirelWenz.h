#ifndef TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMIRELWENZ_H
#define TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMIRELWENZ_H

#include "devicelib/ftdi/models/TravikMirelZQ1D_V03.h"

#include <string>

// The V03 board wired to the FTDI chip's other channel (device type 58): its
// data and commands travel on channel A, its SPI EEPROM hangs on channel B.
// No identification row gives this type: it is built by direct
// construction only.
class TravikMirelWenz : public TravikMirelZQ1D_V03 {
public:
    explicit TravikMirelWenz(std::string deviceId);

    // The record of TravikMirelZQ1D_V03 with the channel letters swapped.
    static TravikModelRecord_t modelRecord();
};

#endif
