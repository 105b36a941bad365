#ifndef TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMIRELZQ1D_V04_H
#define TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMIRELZQ1D_V04_H

#include "devicelib/ftdi/models/TravikCompensatingDevice.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The single-channel, voltage-clamp-only amplifier of the FTDI family with
// the newest firmware of its board (device type 22): one voltage and one
// current reading per sample, four current ranges chosen by three bits of
// switch word 0, seven sampling rates, two switch words, and six
// compensation registers per channel whose codes this class computes from
// the compensation controls (pipette and membrane capacitance, access
// resistance, correction percentage and lag, prediction percentage).
//
// The compensation bits of switch word 0 are not one bit per compensation:
// each of the eight combinations of the three enables (pipette capacitance,
// membrane capacitance, series resistance) has its own complete set of the
// nine bits. The series-resistance enable (compensation type 2) is switched
// on by none of the family's operations, so that group stays off.
//
// Older firmware revisions derive from this class (TravikMirelZQ1D_V03 and
// on) through the protected constructor, with the record of their own.
class TravikMirelZQ1D_V04 : public TravikCompensatingDevice {
public:
    explicit TravikMirelZQ1D_V04(std::string deviceId);
    // Stops the device threads before this object goes.
    ~TravikMirelZQ1D_V04() override;

    // The model's tables.
    static TravikModelRecord_t modelRecord();

    // setVcCurrentRange: the family's range change, then the compensations
    // re-checked against the new range and, when they pass, the registers
    // sent again (the correction code depends on the range). A refused
    // register send after the range changed is reported: the amplifier
    // would otherwise apply another correction than the one shown.
    ErrorCodes_t setVcCurrentRangeHeld(uint16_t rangeIdx, bool apply) override;
    // The family's set-up, then the six controls on every channel, their
    // initial values and the register caches (15 and five times 255, codes
    // no computation gives, so that the first computed codes are sent).
    void initializeCompensations() override;
    // The nine compensation bits of the selected channel, as the
    // combination of its three enables gives them (combination 0 while the
    // voltage-clamp group is off).
    void updateCompensationSwitches(std::vector<uint16_t>& words) override;

    // ---- the model's constants -----------------------------------------------------

    // The largest corrected resistance (access resistance x correction /
    // 100, MOhm) per voltage-clamp current range.
    static constexpr std::array<double, 4> rsCorrMaxByVcRange{{2250.0, 225.0, 22.5, 2.25}};
    // Reported voltage offset: 1024 codes of 0.09765625 mV.
    static constexpr double offsetSteps = 1024.0;
    static constexpr double offsetStep = 0.09765625;
    static constexpr int32_t offsetPrefix = PrefixMilli;
    // Pipette capacitance (register 0, 4 bits).
    static constexpr double cpStep = 0.75;
    static constexpr double cpSteps = 16.0;
    static constexpr int32_t cpDecimals = 2;
    static constexpr double cpMin = 0.0;
    static constexpr double cpMax = 11.25;
    static constexpr int32_t cpPrefix = PrefixPico;
    // Membrane capacitance (register 1).
    static constexpr double cmSteps = 256.0;
    static constexpr int32_t cmDecimals = 1;
    static constexpr double cmStep = 0.988380088008801;
    static constexpr double cmMin = 0.1518151815181518;
    static constexpr double cmMax = 252.1887376237624;
    static constexpr int32_t cmPrefix = PrefixPico;
    // Access resistance.
    static constexpr int32_t rsPrefix = PrefixMega;
    // Membrane time constant (register 2), us with MOhm and pF.
    static constexpr double tauStep = 12.890625;
    static constexpr double tauMin = 1.98;
    static constexpr double tauMax = 3289.089375;
    // Correction (register 3, 10 bits).
    static constexpr double rsCorrMin = 0.0;
    static constexpr double rsCorrScale = 100.0;
    static constexpr double rsCorrStep = 0.09775171065493646;
    static constexpr int32_t rsCorrPrefix = PrefixNone;
    // Correction lag (register 4), us.
    static constexpr double rsLagSteps = 256.0;
    static constexpr int32_t rsLagDecimals = 1;
    static constexpr double rsLagStep = 3.90625;
    static constexpr double rsLagMin = 0.6;
    static constexpr double rsLagMax = 996.69375;
    static constexpr int32_t rsLagPrefix = PrefixMicro;
    // Prediction (register 5: its time constant), us.
    static constexpr double rsPredScale = 100.0;
    static constexpr int32_t rsPredPrefix = PrefixNone;
    static constexpr double rsPredTauStep = 3.90625;
    static constexpr double rsPredTauMin = 0.6;
    static constexpr double rsPredTauMax = 996.69375;

    static const std::string cpUnit;
    static const std::string cpName;
    static const std::string cmUnit;
    static const std::string cmName;
    static const std::string rsUnit;
    static const std::string rsName;
    static const std::string rsCorrUnit;
    static const std::string rsCorrName;
    static const std::string rsLagUnit;
    static const std::string rsLagName;
    static const std::string rsPredUnit;
    static const std::string rsPredName;

    // The codes of the switch tables: character i is bit i of the table.
    static const std::array<std::string, 4> vcCurrentRangeCodes;
    static const std::array<std::string, 1> vcVoltageRangeCodes;
    static const std::array<std::string, 1> vcVoltageFilterCodes;
    // Per combination a = pipette + 2 membrane + 4 series resistance, the
    // nine compensation bits in the order of compensationSwitches.
    static const std::array<std::string, 8> compensationSwitchCodes;

protected:
    // Builds the model from a record: this model's or a revision's.
    TravikMirelZQ1D_V04(std::string deviceId, const TravikModelRecord_t& record);

    // Current readings uncorrected, voltage readings shifted by the holding
    // voltage; only the current readings are digitally filtered.
    ErrorCodes_t selectReadoutCorrections() override;
    // The reported offset is kept but never added to the readings.
    ErrorCodes_t updateReadoutOffset() override;
    // The range checks of the selected channel's values (all strict), with
    // the access resistance and the two percentages also within their
    // controls' limits; when they pass, the compensable maxima are lowered
    // to what the registers can still take with the other values.
    bool compensationsWithinRanges() override;
    // Six (register, code) pairs of the selected channel, each code held
    // within its register (4 bits for the pipette, 10 for the correction, 8
    // for the others); a register whose compensation is off carries 0.
    // False when the codes equal the ones the amplifier last accepted.
    bool fillCompensationRegisters(std::vector<uint16_t>& payload) override;
    ErrorCodes_t storeCompensationRegisters(std::vector<uint16_t>& payload) override;

    // The combination codes as bit lists.
    std::array<std::vector<bool>, 8> compensationSwitchLuts;
    // Per register (pipette and membrane capacitance, time constant,
    // correction, lag, prediction), per channel: the code the amplifier
    // last accepted.
    std::array<std::vector<uint16_t>, 6> sentCompensationRegisters;

private:
    // The six codes of the selected channel as the controls now give them.
    std::array<uint16_t, 6> compensationCodes() const;
};

#endif
