#ifndef TAVU_DEVICELIB_FPGA_MODELS_TAVUHARVEL_PROT_V04_FW_V04_H
#define TAVU_DEVICELIB_FPGA_MODELS_TAVUHARVEL_PROT_V04_FW_V04_H

#include "devicelib/fpga/models/RegisterMap.h"
#include "devicelib/fpga/models/TavuHarvelFamily.h"

#include <string>
#include <vector>

// The 384-channel patch-clamp amplifier on an Opal Kelly module (24 boards
// of 16 channels), register protocol 4 in the bitstream "Harvel_V04.bit":
// voltage and current clamp, step and ramp protocol items, five sampling
// rates from 5 to 80 kHz, four voltage-clamp current ranges, and the
// compensation of pipette capacitance (in both clamps), membrane
// capacitance with its time constant, access-resistance correction (eight
// bandwidths) and prediction. Data frames carry one sample of every channel
// (384 voltages, then 384 currents); the register image has 4888 words.
// Its record and register map are the model; the compensations, switches
// and the reset sequence (a 23 s boot wait) are the family's. The firmware
// revisions of this model start from its record.
class TavuHarvel_prot_v04_fw_v04 : public TavuHarvelFamily {
public:
    explicit TavuHarvel_prot_v04_fw_v04(std::string deviceId);
    // Stops the device threads before this object goes.
    ~TavuHarvel_prot_v04_fw_v04() override;

    // The model's tables.
    static TavuHarvelRecord_t modelRecord();
    // Where the blocks of its register map begin.
    static TavuHarvelMapWords_t mapWords();
    // The tables that derive from the record's clock ratio: the membrane
    // and prediction time constants, the Rs-correction bandwidths and the
    // start access resistance (the membrane ranges set).
    static void deriveClockTables(TavuHarvelRecord_t& r);

protected:
    // For the revisions: this model with a record of their own.
    TavuHarvel_prot_v04_fw_v04(std::string deviceId, const TavuHarvelRecord_t& record);
};

#endif
