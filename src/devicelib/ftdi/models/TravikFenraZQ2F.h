#ifndef TAVU_DEVICELIB_FTDI_MODELS_TRAVIKFENRAZQ2F_H
#define TAVU_DEVICELIB_FTDI_MODELS_TRAVIKFENRAZQ2F_H

#include "devicelib/ftdi/models/TravikZq2Device.h"

#include <array>
#include <string>
#include <vector>

// The four-channel amplifier on the ZQ2 "F" chip (device type 48): the
// single-channel ZQ2F's modalities, ranges, rates with the filter
// bandwidth bits of word 2, stimulus scaling, reported offset of +-1100 mV,
// readouts and compensations, on every channel; seven switch words (three
// device-wide, then one word per channel whose bit names carry the
// channel number), the voltage filter's second entry at 1 Hz, the eight
// ZQ2 compensation registers of channel c from 12 c + 4, no holding tuners
// and no protocol switch.
class TravikFenraZQ2F : public TravikZq2Device {
public:
    explicit TravikFenraZQ2F(std::string deviceId);

    // The model's tables.
    static TravikModelRecord_t modelRecord();

    // The stimulus scaling of the voltage and current-clamp current steps.
    static constexpr double stimulusScaleFactor = 1.1;
    static constexpr double stimulusScaleDivisor = 0.5;
    // The reported offset: 65536 codes of 0.0335693359375 mV, zero at 32768.
    static const CompensationParams_t readoutOffsetParams;

    // The channel words: the names of channel 1's word, and of the word of
    // channel c (0-3) with "CH1" replaced by "CH" + (c + 1).
    static const std::array<std::string, 16> channelWordTemplate;
    static std::vector<std::string> channelWordNames(uint16_t channelIdx);

    // The device-wide default bits and the code of one channel's
    // ("CH1_VC_EN1", "CH1_VC_CorrBW", "CH1_VC_Pred_range"); the whole code
    // is the device-wide one followed by the channel's once per channel.
    static const std::string deviceDefaultSwitchesCode;
    static const std::string channelDefaultSwitchesCode;
    static std::string defaultSwitchesCode();
};

#endif
