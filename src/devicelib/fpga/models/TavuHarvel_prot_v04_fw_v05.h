#ifndef TAVU_DEVICELIB_FPGA_MODELS_TAVUHARVEL_PROT_V04_FW_V05_H
#define TAVU_DEVICELIB_FPGA_MODELS_TAVUHARVEL_PROT_V04_FW_V05_H

#include "devicelib/fpga/models/RegisterMap.h"
#include "devicelib/fpga/models/TavuHarvel_prot_v04_fw_v04.h"

#include <string>
#include <vector>

// The 384-channel patch-clamp amplifier with the firmware "Harvel_V05.bit"
// of register protocol 4: the reference model with a protocol-reset bit
// (word 4, bit 14), through which protocols are started and stopped
// instead of by sending the whole register image.
class TavuHarvel_prot_v04_fw_v05 : public TavuHarvel_prot_v04_fw_v04 {
public:
    explicit TavuHarvel_prot_v04_fw_v05(std::string deviceId);

    // The reference model's record with this firmware's changes.
    static TavuHarvelRecord_t modelRecord();

protected:
    // For the revisions of this firmware: this model with their record.
    TavuHarvel_prot_v04_fw_v05(std::string deviceId, const TavuHarvelRecord_t& record);

    // The fields this firmware adds to the reference map.
    std::vector<CoderField_t> addedRegisterMap();
};

#endif
