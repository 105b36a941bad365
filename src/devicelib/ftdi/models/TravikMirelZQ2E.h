#ifndef TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMIRELZQ2E_H
#define TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMIRELZQ2E_H

#include "devicelib/ftdi/models/TravikZq2Device.h"

#include <array>
#include <string>

// The single-channel amplifier on the ZQ2 "E" chip (device type 34): voltage
// clamp, zero-current and current clamp; four current ranges with their
// correction ranges chosen by five bits of word 0, two stimulus filters,
// three switch words, readout selection registers 10 (voltage) and 11
// (current), the holding voltage in 12 and 13 and the holding current in 14
// and 15, and the eight ZQ2 compensation registers from register 0.
//
// Compensation types 5 (leak) and 7 (bridge) are offered, but none of the
// family's enables switches them.
class TravikMirelZQ2E : public TravikZq2Device {
public:
    explicit TravikMirelZQ2E(std::string deviceId);

    // The model's tables.
    static TravikModelRecord_t modelRecord();

    // The reported offset: 65536 codes of 0.02288818359375 mV, zero at 32768.
    static const CompensationParams_t readoutOffsetParams;

    // The codes of the switch tables: character i is bit i of the table.
    static const std::array<std::string, 4> vcCurrentRangeCodes;
    static const std::array<std::string, 2> ccCurrentRangeCodes;
    static const std::array<std::string, 2> vcVoltageFilterCodes;
    static const std::array<std::string, 1> ccCurrentFilterCodes;
    static const std::string defaultSwitchesCode;
    static const std::string compensationSwitchesCode;
};

#endif
