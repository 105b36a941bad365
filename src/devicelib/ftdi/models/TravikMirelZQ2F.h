#ifndef TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMIRELZQ2F_H
#define TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMIRELZQ2F_H

#include "devicelib/ftdi/models/TravikZq2Device.h"

#include <array>
#include <string>

// The single-channel amplifier on the ZQ2 "F" chip (device type 43): the
// ZQ2E's modalities and compensations with four switch words, the filter
// bandwidth bits of word 2 following the sampling rate, stimulus steps
// scaled by 1.1 / 0.5, a reported offset of +-1100 mV, readout selection
// registers 2 and 3 and the eight ZQ2 compensation registers from 4.
class TravikMirelZQ2F : public TravikZq2Device {
public:
    explicit TravikMirelZQ2F(std::string deviceId);

    // The model's tables.
    static TravikModelRecord_t modelRecord();

    // The stimulus scaling of the voltage and current-clamp current steps.
    static constexpr double stimulusScaleFactor = 1.1;
    static constexpr double stimulusScaleDivisor = 0.5;
    // The reported offset: 65536 codes of 0.0335693359375 mV, zero at 32768.
    static const CompensationParams_t readoutOffsetParams;

    // The codes of the switch tables: character i is bit i of the table.
    static const std::array<std::string, 4> vcCurrentRangeCodes;
    static const std::array<std::string, 7> samplingRateCodes;
    static const std::string defaultSwitchesCode;
    // The filter bandwidth bits of word 2 for each sampling rate.
    static MultiSwitchTable_t samplingRateSwitchesTable();
};

#endif
