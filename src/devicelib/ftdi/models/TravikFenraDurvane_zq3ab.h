#ifndef TAVU_DEVICELIB_FTDI_MODELS_TRAVIKFENRADURVANE_ZQ3AB_H
#define TAVU_DEVICELIB_FTDI_MODELS_TRAVIKFENRADURVANE_ZQ3AB_H

#include "devicelib/ftdi/models/TravikZq3Device.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The four-channel amplifier on the ZQ3 ab chip built for the partner
// instrument (device type 51): voltage clamp, zero-current and current
// clamp; four VC current ranges chosen by two bits of word 0, six sampling
// rates whose filter bits in word 0 follow the rate, two device-wide switch
// words and one per channel, holding tuners and offset calibrations, and
// per channel a block of 13 registers with the six ZQ3 compensation
// registers from 4. Capacitances are coded in four ranges of 64 steps with
// the range in bits 6-7, tau = Rs x Cm in two ranges of 256 steps with the
// range in bit 8; a VC pipette value gets 5, 15, 45 or 135 pF added (by
// the membrane range) while the membrane compensation is on too.
class TravikFenraDurvane_zq3ab : public TravikZq3Device {
public:
    explicit TravikFenraDurvane_zq3ab(std::string deviceId);

    // The model's tables.
    static TravikModelRecord_t modelRecord();
    // The tables of the zq3ab amplifier with `channels` channels.
    static TravikModelRecord_t zq3abRecord(uint16_t channels);
    // The compensation constants of the zq3ab chip.
    static const Zq3Compensations_t compensations;
    // The bits that follow the sampling rate: VC_ADC_Filter3, 2, 1 of word 0.
    static MultiSwitchTable_t samplingRateTable();

    // The reported offset: 8192 codes of 0.125 mV from -512 mV.
    static const CompensationParams_t readoutOffsetParams;

    // The codes of the switch tables: character i is bit i of the table.
    static const std::array<std::string, 6> samplingRateCodes;
    static const std::array<std::string, 4> vcCurrentRangeCodes;
    static const std::array<std::string, 3> filterCodes;
    static const std::string deviceDefaultSwitchesCode;
    static const std::string channelDefaultSwitchesCode;

    // Step counts of the capacitance registers (6 bits) and of tau (8 bits).
    static constexpr uint16_t CapacitanceCountMax = 63;
    static constexpr uint16_t RsCmCountMax = 255;

    // The 16 bit names of channel c's word (c counted from 0).
    static std::vector<std::string> channelWordNames(uint16_t c);

protected:
    // A zq3ab amplifier of another channel count (the eight-channel model).
    TravikFenraDurvane_zq3ab(std::string deviceId, const TravikModelRecord_t& record);

    uint16_t pipetteCapacitanceCode(double x) const override;
    uint16_t membraneCapacitanceCode(double x) const override;
    uint16_t rsCmCode(double tau) const override;
};

#endif
