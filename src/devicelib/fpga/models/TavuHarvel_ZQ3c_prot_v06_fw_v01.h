#ifndef TAVU_DEVICELIB_FPGA_MODELS_TAVUHARVEL_ZQ3C_PROT_V06_FW_V01_H
#define TAVU_DEVICELIB_FPGA_MODELS_TAVUHARVEL_ZQ3C_PROT_V06_FW_V01_H

#include "devicelib/fpga/models/TavuZq3cFamily.h"

#include <string>

// The 384-channel patch-clamp amplifier built on revision c of the ZQ3 chip
// (24 boards of 16 channels behind an Opal Kelly module) running
// "Harvel_ZQ3c_V01.bit": voltage and current clamp, step and ramp protocol
// items, five sampling rates from 5 to 80 kHz, four voltage-clamp current
// ranges (the two middle ones the same ±40 nA), two current-clamp current
// ranges and a ±250 mV current-clamp voltage range; compensations of 8-bit
// values over three pipette, four membrane and two time-constant ranges and
// four Rs-correction bandwidths; a "Clock Divider" option and eight
// device-wide "Offset" values. Data frames carry one sample of every channel
// with a 6-word header and a 2-word auxiliary frame, no tail; the register
// image has 5272 words. Its reset sequence is the timed reset of the ZQ
// chip boards after a 23 s boot wait.
class TavuHarvel_ZQ3c_prot_v06_fw_v01 : public TavuZq3cFamily {
public:
    explicit TavuHarvel_ZQ3c_prot_v06_fw_v01(std::string deviceId);
    // Stops the device threads before this object goes.
    ~TavuHarvel_ZQ3c_prot_v06_fw_v01() override;

    // The model's tables; the test benches of the chip start from them.
    static TavuHarvelRecord_t modelRecord();
    // Where the blocks of its register map begin.
    static TavuZq3cMapWords_t mapWords();

protected:
    // The timed reset sequence with the model's boot wait. Success.
    ErrorCodes_t runResetSequence() override;
};

#endif
