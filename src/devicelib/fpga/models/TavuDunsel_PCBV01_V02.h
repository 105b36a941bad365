#ifndef TAVU_DEVICELIB_FPGA_MODELS_TAVUDUNSEL_PCBV01_V02_H
#define TAVU_DEVICELIB_FPGA_MODELS_TAVUDUNSEL_PCBV01_V02_H

#include "devicelib/core/BoolCoder.h"
#include "devicelib/fpga/TavuOpalKellyDevice.h"
#include "devicelib/fpga/models/RegisterMap.h"
#include "devicelib/fpga/models/TavuModelRecord.h"

#include <string>
#include <vector>

// The dual-channel 10 MHz amplifier on an Opal Kelly module running
// "Dunsel_V0_6_pcbV1.bit": the four-channel line's frames (here 512 samples
// a frame: a voltage frame of the 2 latest readings, then a current frame of
// 512 samples of the 2 current channels), sampling rates, protocol words,
// 10.08 MHz time base and reset sequence, with two channels, one voltage
// range (±1 V), three voltage filters, a voltage path that is not inverted
// (holding voltages as codes counted up from 40000), no state array, and a
// 360-word register image with the calibration words at its end.
class TavuDunsel_PCBV01_V02 : public TavuOpalKellyDevice {
public:
    explicit TavuDunsel_PCBV01_V02(std::string deviceId);
    // Stops the device threads before this object goes.
    ~TavuDunsel_PCBV01_V02() override;

    // The model's tables.
    static TavuModelRecord_t modelRecord();

protected:
    // For the PCB V02 board: this model with its record; without voltage
    // filters no filter field is built.
    TavuDunsel_PCBV01_V02(std::string deviceId, const TavuModelRecord_t& record);

    // The reset sequence of the 10 MHz boards (TavuKorvilReset) on this
    // model's fields. Success.
    ErrorCodes_t runResetSequence() override;

    // The register map, on the tables the record filled.
    std::vector<CoderField_t> registerMap();

    // The fields only the reset sequence writes (word 0 bit 0, word 1 bits
    // 0 and 1).
    BoolCoder* preFpgaResetCoder = nullptr;
    BoolCoder* postFpgaResetPulseCoder = nullptr;
    BoolCoder* postFpgaResetEnableCoder = nullptr;
};

#endif
