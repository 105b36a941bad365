#ifndef TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMIRELZQ1F_4D_PCBV03_V04_H
#define TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMIRELZQ1F_4D_PCBV03_V04_H

#include "devicelib/ftdi/models/TravikCompensatingDevice.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The single-channel ZQ1F amplifier with voltage clamp, zero-current clamp
// and current clamp, printed-circuit revision 3 with the newest firmware
// (device type 27): the four current ranges of the ZQ1D board with their
// correction ranges, two current-clamp ranges, a stimulus and a current
// filter, readout selection registers 9 (voltage) and 10 (current), and
// seven compensation registers per channel, of which codes 1 to 6 go to
// the amplifier as 255 - code. The prediction register scales with a gain
// that the channel's option of the prediction entry chooses (2 or 3).
//
// The compensation-dependent bits follow the family rule (one bit per
// compensation type). Compensation type 7 (bridge) is offered but none of
// the family's enables switches it: its register stays at 255 and
// "CC_BridgeDIS" stays set.
//
// Older firmware and printed-circuit revisions, and the ZQ1F_4E and
// ZQ1F_4F lines, derive from this class through the protected constructor.
class TravikMirelZQ1F_4D_PCBV03_V04 : public TravikCompensatingDevice {
public:
    explicit TravikMirelZQ1F_4D_PCBV03_V04(std::string deviceId);
    // Stops the device threads before this object goes.
    ~TravikMirelZQ1F_4D_PCBV03_V04() override;

    // The model's tables.
    static TravikModelRecord_t modelRecord();

    // The family's set-up, then the eight controls on every channel, their
    // initial values, the prediction gain of option 0 (the option the
    // default switch words select) and the register caches.
    void initializeCompensations() override;

    // ---- the model's constants -----------------------------------------------------

    // Reported voltage offset: 1024 codes of 0.09765625 mV.
    static constexpr double offsetSteps = 1024.0;
    static constexpr double offsetStep = 0.09765625;
    static constexpr int32_t offsetPrefix = PrefixMilli;
    // Voltage-clamp pipette capacitance (register 0, 4 bits).
    static constexpr double cpStep = 0.75;
    static constexpr double cpSteps = 16.0;
    static constexpr int32_t cpDecimals = 2;
    static constexpr double cpMin = 0.0;
    static constexpr double cpMax = 11.25;
    static constexpr int32_t cpPrefix = PrefixPico;
    // Membrane capacitance (register 1).
    static constexpr double cmStep = 1.0;
    static constexpr double cmSteps = 256.0;
    static constexpr int32_t cmDecimals = 1;
    static constexpr double cmMin = 0.0;
    static constexpr double cmMax = 255.0;
    static constexpr int32_t cmPrefix = PrefixPico;
    // Access resistance.
    static constexpr int32_t rsPrefix = PrefixMega;
    // Membrane time constant (register 2), us with MOhm and pF.
    static constexpr double tauStep = 9.9;
    static constexpr double tauMin = 0.0;
    static constexpr double tauMax = 2524.5;
    // Correction (register 3): the corrected resistance, MOhm.
    static constexpr double rsCorrStep = 0.09926470588235294;
    static constexpr double rsCorrMin = 0.0;
    static constexpr double rsCorrMax = 25.3125;
    static constexpr double rsCorrScale = 100.0;
    static constexpr int32_t rsCorrPrefix = PrefixNone;
    // Prediction gain per option of the prediction entry.
    static constexpr std::array<double, 2> rsPredGains{{2.0, 3.0}};
    static constexpr double rsPredScale = 100.0;
    static constexpr int32_t rsPredPrefix = PrefixNone;
    // Prediction time constant (register 4), us.
    static constexpr double rsPredTauStep = 3.0;
    static constexpr double rsPredTauSteps = 256.0;
    static constexpr int32_t rsPredTauDecimals = 1;
    static constexpr double rsPredTauMin = 0.0;
    static constexpr double rsPredTauMax = 765.0;
    static constexpr int32_t rsPredTauPrefix = PrefixMicro;
    // Current-clamp pipette capacitance (register 5).
    static constexpr double ccCpStep = 0.125;
    static constexpr double ccCpSteps = 256.0;
    static constexpr int32_t ccCpDecimals = 2;
    static constexpr double ccCpMin = 0.0;
    static constexpr double ccCpMax = 31.875;
    static constexpr int32_t ccCpPrefix = PrefixPico;
    // Bridge resistance (register 6).
    static constexpr double bridgeMin = 0.0;
    static constexpr double bridgeMax = 40.0;
    static constexpr double bridgeSteps = 256.0;
    static constexpr double bridgeStep = 0.1568627450980392;
    static constexpr int32_t bridgeDecimals = 2;
    static constexpr int32_t bridgePrefix = PrefixMega;

    static const std::string cpUnit;
    static const std::string cpName;
    static const std::string cmUnit;
    static const std::string cmName;
    static const std::string rsUnit;
    static const std::string rsName;
    static const std::string rsCorrUnit;
    static const std::string rsCorrName;
    static const std::string rsPredUnit;
    static const std::string rsPredName;
    static const std::string rsPredTauUnit;
    static const std::string rsPredTauName;
    static const std::string ccCpUnit;
    static const std::string ccCpName;
    static const std::string bridgeUnit;
    static const std::string bridgeName;

    // The codes of the switch tables: character i is bit i of the table.
    static const std::array<std::string, 4> vcCurrentRangeCodes;
    static const std::array<std::string, 2> ccCurrentRangeCodes;
    static const std::array<std::string, 1> vcVoltageRangeCodes;
    static const std::array<std::string, 1> ccVoltageRangeCodes;
    static const std::array<std::string, 1> vcVoltageFilterCodes;
    static const std::array<std::string, 1> ccCurrentFilterCodes;
    static const std::string defaultSwitchesCode;
    static const std::string vcVoltageStimulusSwitchesCode;
    static const std::string ccCurrentStimulusSwitchesCode;

protected:
    // Builds the model from a record: this model's or a revision's.
    TravikMirelZQ1F_4D_PCBV03_V04(std::string deviceId, const TravikModelRecord_t& record);

    // The range checks of both groups (all strict), whichever group is
    // on, with the access resistance and the two percentages also within
    // their controls' limits, and, while the voltage-clamp group is on, the
    // compensable maxima. A value that is not a finite number is refused.
    bool compensationsWithinRanges() override;
    // Seven (register, value) pairs of the selected channel, the pipette
    // code held within 0-15 and the others within 0-255; values 1 to 6 are
    // sent as 255 - code. False when they equal the ones last accepted.
    bool fillCompensationRegisters(std::vector<uint16_t>& payload) override;
    ErrorCodes_t storeCompensationRegisters(std::vector<uint16_t>& payload) override;

    // Per register, per channel: the value the amplifier last accepted
    // (register 0 as code, registers 1-6 as 255 - code).
    std::array<std::vector<uint16_t>, 7> sentCompensationRegisters;

private:
    // The seven values as the selected channel's controls give them.
    std::array<uint16_t, 7> registerValues() const;
};

#endif
