#ifndef TAVU_DEVICELIB_FPGA_MODELS_TAVUQUARRO_ZQ1C_PROT_V01_FW_V01_H
#define TAVU_DEVICELIB_FPGA_MODELS_TAVUQUARRO_ZQ1C_PROT_V01_FW_V01_H

#include "devicelib/fpga/TavuOpalKellyDevice.h"
#include "devicelib/fpga/models/RegisterMap.h"
#include "devicelib/fpga/models/TavuModelRecord.h"

#include <string>
#include <vector>

// The 192-channel lipid-bilayer amplifier on the ZQ1c chip (24 boards of 8
// channels behind an Opal Kelly module) running "Quarro_ZQ1c_V01.bit":
// voltage clamp only, four current ranges from 200 pA to 200 nA, seven
// sampling rates from 1.22 to 200 kHz with two current filters that follow
// them, two stimulus filters, a liquid-junction range of its own (±50 mV),
// voltage step and ramp protocol items and per-channel zap switches
// without a duration field. Data frames carry one sample of every channel
// (192 voltages, then 192 currents), with a 6-word header and no tail; the
// register image has 1660 words. Its record and register map are the
// model; its reset sequence is the timed reset of the ZQ chip boards
// (TavuTimedReset) after a 16 s boot wait.
class TavuQuarro_ZQ1c_prot_v01_fw_v01 : public TavuOpalKellyDevice {
public:
    explicit TavuQuarro_ZQ1c_prot_v01_fw_v01(std::string deviceId);
    // Stops the device threads before this object goes.
    ~TavuQuarro_ZQ1c_prot_v01_fw_v01() override;

    // The model's tables.
    static TavuModelRecord_t modelRecord();

protected:
    // The timed reset sequence with the model's boot wait. Success.
    ErrorCodes_t runResetSequence() override;

    // The register map, on the tables the record filled.
    std::vector<CoderField_t> registerMap();
};

#endif
