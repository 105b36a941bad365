#ifndef TAVU_DEVICELIB_FTDI_MODELS_TRAVIKGORSKDURVANE_ZQ3CD_ARTIX7_PCBV01_H
#define TAVU_DEVICELIB_FTDI_MODELS_TRAVIKGORSKDURVANE_ZQ3CD_ARTIX7_PCBV01_H

#include "devicelib/ftdi/models/TravikZq3Device.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The eight-channel amplifier on the ZQ3 cd chip mounted on the Artix-7
// board PCBV01 (device type 57): voltage clamp, zero-current and current
// clamp; the data link on chip channel A, the SPI EEPROM and the FPGA's
// boot lines on B, the FPGA booted when the link opens; six sampling rates
// whose filter bits in word 0 and clock-divider bits in word 1 follow the
// rate; per-channel input, calibration, reader and clamping bits; per
// channel a block of 14 registers with the six ZQ3 compensation registers
// from 4 and a default register at 17. The pipette capacitance is coded in
// three ranges of 256 steps with the range in bits 8-9 (codes 0x000, 0x100,
// 0x300), tau = Rs x Cm in two (0x000, 0x100), the membrane capacitance in
// four (0x000 to 0x300) with its count held to the 8 bits below the code.
class TravikGorskDurvane_zq3cd_artix7_PCBV01 : public TravikZq3Device {
public:
    explicit TravikGorskDurvane_zq3cd_artix7_PCBV01(std::string deviceId);

    // The model's tables.
    static TravikModelRecord_t modelRecord();
    // The compensation constants of the zq3cd chip.
    static const Zq3Compensations_t compensations;
    // The bits that follow the sampling rate: VC_ADC_Filter3, 2, 1 of word
    // 0, ClockDiv 1 and 0 of word 1.
    static MultiSwitchTable_t samplingRateTable();

    // The reported offset: 8192 codes of 0.125 mV from -512 mV.
    static const CompensationParams_t readoutOffsetParams;

    // The codes of the switch tables: character i is bit i of the table.
    static const std::array<std::string, 6> samplingRateCodes;
    static const std::array<std::string, 4> fourOptionCodes;
    static const std::string defaultSwitchesCode;
    static const std::string channelDefaultSwitchesCode;

    // Every register count holds 8 bits below its range code.
    static constexpr uint16_t CountMax = 255;
    // The value of each channel's default register (14 c + 17).
    static constexpr uint16_t DefaultRegisterValue = 0x0040;

    // The 16 bit names of channel c's word (c counted from 0).
    static std::vector<std::string> channelWordNames(uint16_t c);

protected:
    uint16_t pipetteCapacitanceCode(double x) const override;
    uint16_t membraneCapacitanceCode(double x) const override;
    uint16_t rsCmCode(double tau) const override;
};

#endif
