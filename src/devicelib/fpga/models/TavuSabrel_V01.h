#ifndef TAVU_DEVICELIB_FPGA_MODELS_TAVUSABREL_V01_H
#define TAVU_DEVICELIB_FPGA_MODELS_TAVUSABREL_V01_H

#include "devicelib/fpga/TavuRuxaDevice.h"
#include "devicelib/fpga/models/RegisterMap.h"
#include "devicelib/fpga/models/TavuModelRecord.h"

#include <string>
#include <vector>

// The single-channel 10 MHz amplifier on the USB data board: one voltage and
// one current channel sampled at 1.25 to 40 MHz, voltage clamp only, data
// frames of 1024 samples per channel (all voltages, then all currents), a
// 260-word register image with a protocol area of 15 items from word 14.
// Transport, reset sequence and parsing are TavuRuxaDevice's, the commands
// TavuDevice's; the model is its record and its register map.
class TavuSabrel_V01 : public TavuRuxaDevice {
public:
    explicit TavuSabrel_V01(std::string deviceId);
    // Stops the device threads before this object goes.
    ~TavuSabrel_V01() override;

    // The model's tables.
    static TavuModelRecord_t modelRecord();

protected:
    // The register map, on the tables the record filled.
    std::vector<CoderField_t> registerMap();
};

#endif
