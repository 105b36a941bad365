#ifndef TAVU_DEVICELIB_FTDI_MODELS_TRAVIKFENRADURVANE_H
#define TAVU_DEVICELIB_FTDI_MODELS_TRAVIKFENRADURVANE_H

#include "devicelib/ftdi/models/TravikZq2Device.h"

#include <array>
#include <cstdint>
#include <string>

// The four-channel ZQ2-generation amplifier built for the partner instrument
// (device type 49): the four-channel ZQ2F's tables with rate labels of 1.25
// to 204.8 kHz beside the unchanged periods, a 100 Hz voltage filter, the
// channel-selection and protocol bits in word 2 (whose supply bits are
// free on this build), holding tuners and offset calibrations, and per
// channel a block of 15 registers holding the eight ZQ2 compensation
// registers from 4.
class TravikFenraDurvane : public TravikZq2Device {
public:
    explicit TravikFenraDurvane(std::string deviceId);

    // The model's tables.
    static TravikModelRecord_t modelRecord();

    // The tables of the build with `channels` (4 or more) channels: the
    // four-channel ZQ2F's with this build's differences, the channel words,
    // their default bits and the register blocks extended to the count.
    static TravikModelRecord_t partnerRecord(uint16_t channels);

    // The rate labels (kHz); the periods stay the four-channel ZQ2F's.
    static const std::array<double, 7> samplingRatesKilohertz;
};

#endif
