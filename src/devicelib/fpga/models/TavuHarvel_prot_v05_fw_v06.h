#ifndef TAVU_DEVICELIB_FPGA_MODELS_TAVUHARVEL_PROT_V05_FW_V06_H
#define TAVU_DEVICELIB_FPGA_MODELS_TAVUHARVEL_PROT_V05_FW_V06_H

#include "devicelib/fpga/models/TavuHarvel_prot_v04_fw_v05.h"

#include <string>

// The 384-channel patch-clamp amplifier with the firmware "Harvel_V06.bit",
// register protocol 5: the fw_v05 model (protocol-reset bit included) with
// the receive layout of protocol 5, a 6-word header frame, no tail frame and
// a 2-word auxiliary frame announced by type word 774.
class TavuHarvel_prot_v05_fw_v06 : public TavuHarvel_prot_v04_fw_v05 {
public:
    explicit TavuHarvel_prot_v05_fw_v06(std::string deviceId);

    // The fw_v05 record with this firmware's changes.
    static TavuHarvelRecord_t modelRecord();
};

#endif
