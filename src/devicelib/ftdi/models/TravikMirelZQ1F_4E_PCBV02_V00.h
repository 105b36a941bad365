#ifndef TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMIRELZQ1F_4E_PCBV02_V00_H
#define TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMIRELZQ1F_4E_PCBV02_V00_H

#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV02_V01.h"

#include <string>

// The single-channel ZQ1F amplifier, 4E build, with the oldest firmware on
// printed-circuit revision 2 (device type 42): the ZQ1F_4D PCBV02 V01
// amplifier under its own name, with a single output-trigger event and the
// voltage readout fixed at 1. Its readings always carry the reported
// offset and its voltage readings are always digitally filtered.
class TravikMirelZQ1F_4E_PCBV02_V00 : public TravikMirelZQ1F_4D_PCBV02_V01 {
public:
    explicit TravikMirelZQ1F_4E_PCBV02_V00(std::string deviceId);

    // The record of TravikMirelZQ1F_4D_PCBV02_V01 with this firmware's changes.
    static TravikModelRecord_t modelRecord();

protected:
    // Sets only the digital-filter flags (the current filter follows the
    // readout, the voltage filter stays on); the tuner corrections are
    // left as they are.
    ErrorCodes_t selectReadoutCorrections() override;
    // The reported offset in the voltage range's prefix, whatever the
    // readout.
    ErrorCodes_t updateReadoutOffset() override;
};

#endif
