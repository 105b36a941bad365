#ifndef TAVU_DEVICELIB_FPGA_MODELS_TAVUHARVEL_PROT_V04_FW_V03_H
#define TAVU_DEVICELIB_FPGA_MODELS_TAVUHARVEL_PROT_V04_FW_V03_H

#include "devicelib/fpga/models/TavuHarvel_prot_v04_fw_v04.h"

#include <string>

// The 384-channel patch-clamp amplifier with the earlier firmware
// "Harvel_V03.bit" of register protocol 4: the reference model's tables,
// register map and operations, with a 21 s boot wait.
class TavuHarvel_prot_v04_fw_v03 : public TavuHarvel_prot_v04_fw_v04 {
public:
    explicit TavuHarvel_prot_v04_fw_v03(std::string deviceId);

    // The reference model's record with this firmware's changes.
    static TavuHarvelRecord_t modelRecord();
};

#endif
