#ifndef TAVU_DEVICELIB_FPGA_MODELS_TAVUKORVIL_PCBV01_V03_H
#define TAVU_DEVICELIB_FPGA_MODELS_TAVUKORVIL_PCBV01_V03_H

#include "devicelib/core/BoolCoder.h"
#include "devicelib/fpga/TavuOpalKellyDevice.h"
#include "devicelib/fpga/models/RegisterMap.h"
#include "devicelib/fpga/models/TavuModelRecord.h"

#include <string>
#include <vector>

// The four-channel 10 MHz amplifier on an Opal Kelly module running
// "Korvil_V04.bit": voltage clamp only, six sampling rates from 26.67 MHz
// down to 0.83 MHz, two voltage ranges (±1 V and ±20 V), three voltage
// filters, voltage step, ramp and sine protocol items of up to 20 items
// timed by a 10.08 MHz clock, and a state array of 20 states. Frames carry
// 256 samples: a voltage frame of the 4 latest voltage readings, then a
// current frame of 256 samples of the 4 current channels. The voltage path
// is inverted on the board: the protocol, liquid-junction and voltage-offset
// fields take the negated value, the holding and state voltages are codes
// counted down from 40000. The register image has 440 words. Its record and
// register map are the model; its reset sequence is its own (six steps
// 100 ms apart, no boot wait), which the later revisions and the dual-channel
// models share.
// What the revisions of the line change in the register map.
struct TavuKorvilMapLayout_t {
    // The pattern word 11 takes for each voltage filter.
    std::vector<uint32_t> voltageFilterPatterns{0x00, 0x55, 0xAA};
    // Where state 0 begins (8 words a state); the state count and initial
    // state sit in the two words before the state-array block.
    uint16_t firstStateWord = 280;
    // The reaction time of the state array (word 280, in samples).
    bool reactionTime = false;
    // The "Interposer" option in word 0 bits 7-8.
    bool interposer = false;
};

class TavuKorvil_PCBV01_V03 : public TavuOpalKellyDevice {
public:
    explicit TavuKorvil_PCBV01_V03(std::string deviceId);
    // Stops the device threads before this object goes.
    ~TavuKorvil_PCBV01_V03() override;

    // The model's tables and map layout.
    static TavuModelRecord_t modelRecord();
    static TavuKorvilMapLayout_t mapLayout();

protected:
    // For the revisions: the line with a record and map layout of their own.
    TavuKorvil_PCBV01_V03(
        std::string deviceId, const TavuModelRecord_t& record, const TavuKorvilMapLayout_t& layout);

    // The reset sequence of the 10 MHz boards (TavuKorvilReset) on this
    // model's fields. Success.
    ErrorCodes_t runResetSequence() override;

    // The register map, on the tables the record filled.
    std::vector<CoderField_t> registerMap(const TavuKorvilMapLayout_t& layout);

    // The fields only the reset sequence writes (word 0 bit 0, word 1 bits
    // 0 and 1).
    BoolCoder* preFpgaResetCoder = nullptr;
    BoolCoder* postFpgaResetPulseCoder = nullptr;
    BoolCoder* postFpgaResetEnableCoder = nullptr;
};

#endif
