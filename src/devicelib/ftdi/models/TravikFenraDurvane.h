#ifndef TAVU_DEVICELIB_FTDI_MODELS_TRAVIKFENRADURVANE_H
#define TAVU_DEVICELIB_FTDI_MODELS_TRAVIKFENRADURVANE_H

#include "devicelib/ftdi/models/TravikZq2Device.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The four-channel ZQ2-generation amplifier built for the partner instrument
// (device type 49): per channel voltage clamp, zero-current and current
// clamp with the ZQ2F ranges, seven switch words (three device-wide, then
// one per channel), the filter-bandwidth bits of word 2 following the
// sampling rate, the channel-selection and protocol bits in word 2, holding
// tuners and offset calibrations, and per channel a block of 15 registers
// holding the eight ZQ2 compensation registers from 4.
class TravikFenraDurvane : public TravikZq2Device {
public:
    explicit TravikFenraDurvane(std::string deviceId);

    // The model's tables.
    static TravikModelRecord_t modelRecord();

    // The tables of the build with `channels` channels: the per-channel
    // switch words, register blocks and default switches follow the count.
    static TravikModelRecord_t partnerRecord(uint16_t channels);
    // The bits that follow the sampling rate: TH_filter_BW3..BW0 of word 2.
    static MultiSwitchTable_t samplingRateTable();

    // The stimulus scaling of the VC voltage and CC current steps.
    static constexpr double stimulusScaleFactor = 1.1;
    static constexpr double stimulusScaleDivisor = 0.5;
    // The reported offset: 65536 codes of 0.0335693359375 mV, zero at 32768.
    static const CompensationParams_t readoutOffsetParams;

    // The codes of the switch tables: character i is bit i of the table.
    static const std::array<std::string, 4> vcCurrentRangeCodes;
    static const std::array<std::string, 7> samplingRateCodes;
    // Words 0 to 2 (24 entries), then three entries per channel word.
    static const std::string deviceDefaultSwitchesCode;
    static const std::string channelDefaultSwitchesCode;

    // The 16 bit names of channel c's word (c counted from 0).
    static std::vector<std::string> channelWordNames(uint16_t c);
};

#endif
