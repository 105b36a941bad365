#ifndef TAVU_DEVICELIB_FPGA_MODELS_TAVUTORMID_PROT_V04_FW_V03_H
#define TAVU_DEVICELIB_FPGA_MODELS_TAVUTORMID_PROT_V04_FW_V03_H

#include "devicelib/fpga/TavuOpalKellyDevice.h"
#include "devicelib/fpga/models/RegisterMap.h"
#include "devicelib/fpga/models/TavuModelRecord.h"

#include <string>
#include <vector>

// The 384-channel voltage-clamp amplifier on an Opal Kelly module
// ("Harvel_V03.1.bit", register protocol 4): the reference patch-clamp
// layout reduced to voltage clamp. The same 4888-word image with every
// field it keeps at the reference model's word; no clamping-modality field,
// no current-clamp ranges, filters, calibration, holding current, stimulus
// half, current protocols or compensations (those operations answer
// ErrorFeatureNotImplemented); three voltage-clamp current ranges written as
// the codes 0, 1 and 3; the current readers and the voltage-clamp switches
// of every channel held on from the start (their words all ones, with no
// coder); a protocol-reset bit; the Harvel reset sequence after a 21 s boot
// wait.
class TavuTormid_prot_v04_fw_v03 : public TavuOpalKellyDevice {
public:
    explicit TavuTormid_prot_v04_fw_v03(std::string deviceId);
    // Stops the device threads before this object goes.
    ~TavuTormid_prot_v04_fw_v03() override;

    // The model's tables.
    static TavuModelRecord_t modelRecord();

protected:
    // The Harvel reset sequence with this model's boot wait.
    ErrorCodes_t runResetSequence() override;

    // The register map, on the tables the record filled.
    std::vector<CoderField_t> registerMap();
};

#endif
