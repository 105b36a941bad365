#ifndef TAVU_DEVICELIB_FPGA_MODELS_TAVUPELLIN_V01_H
#define TAVU_DEVICELIB_FPGA_MODELS_TAVUPELLIN_V01_H

#include "devicelib/core/BoolCoder.h"
#include "devicelib/fpga/TavuOpalKellyDevice.h"
#include "devicelib/fpga/models/RegisterMap.h"
#include "devicelib/fpga/models/TavuModelRecord.h"

#include <string>
#include <vector>

// The 384-channel nanopore amplifier on an Opal Kelly module (24 boards of
// 16 channels) running "Pellin_V02.bit": voltage clamp only, two current
// ranges (the lower one selected at start), one voltage range, two current
// filters that follow the sampling rate, six rates from 6.25 to 200 kHz,
// voltage step and ramp protocol items, and a gate and a source voltage
// per board. Data frames carry one sample of every channel (384 voltages,
// then 384 currents); the register image has 3064 words. Its record and
// register map are the model; its own operation is the reset sequence,
// which sets two start-up fields of word 2 one second apart before the
// boot wait and the reset pulses.
class TavuPellin_V01 : public TavuOpalKellyDevice {
public:
    explicit TavuPellin_V01(std::string deviceId);
    // Stops the device threads before this object goes.
    ~TavuPellin_V01() override;

    // The model's tables.
    static TavuModelRecord_t modelRecord();

protected:
    // For the revisions: this model with a record of their own.
    TavuPellin_V01(std::string deviceId, const TavuModelRecord_t& record);

    // Start-up field 1 (3), 1 s, start-up field 2 (3), the boot wait, the
    // firmware reset set and cleared, 1 s, the hardware reset held 100 ms;
    // every wait on the device clock. The fields stay set. Success.
    ErrorCodes_t runResetSequence() override;

    // The register map, on the tables the record filled.
    std::vector<CoderField_t> registerMap();

    // The start-up field the reset sequence writes first (word 2, bits
    // 2-3) and the one it writes second (word 2, bits 0-1).
    BoolCoder* startupStage1Coder = nullptr;
    BoolCoder* startupStage2Coder = nullptr;
};

#endif
