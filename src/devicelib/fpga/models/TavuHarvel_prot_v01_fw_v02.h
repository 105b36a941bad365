#ifndef TAVU_DEVICELIB_FPGA_MODELS_TAVUHARVEL_PROT_V01_FW_V02_H
#define TAVU_DEVICELIB_FPGA_MODELS_TAVUHARVEL_PROT_V01_FW_V02_H

#include "devicelib/fpga/models/RegisterMap.h"
#include "devicelib/fpga/models/TavuHarvelFamily.h"

#include <string>
#include <vector>

// The 384-channel patch-clamp amplifier running register protocol 1
// ("Harvel_V02.bit"): the reference model's amplifier, tables and family
// operations, without the stimulus half. Its register image has 4504 words:
// the block the reference model spends on the stimulus-half values does not
// exist, so every per-channel block after the holding values lies 384 words
// lower, and the protocol items carry no stimulus-half bit. A 20 s boot
// wait.
class TavuHarvel_prot_v01_fw_v02 : public TavuHarvelFamily {
public:
    explicit TavuHarvel_prot_v01_fw_v02(std::string deviceId);
    // Stops the device threads before this object goes.
    ~TavuHarvel_prot_v01_fw_v02() override;

    // The reference model's tables with this protocol's changes.
    static TavuHarvelRecord_t modelRecord();
    // The reference model's blocks, those after the holding values 384
    // words lower.
    static TavuHarvelMapWords_t mapWords();
};

#endif
