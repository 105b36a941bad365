#ifndef TAVU_DEVICELIB_FTDI_MODELS_TRAVIKZQ3DEVICE_H
#define TAVU_DEVICELIB_FTDI_MODELS_TRAVIKZQ3DEVICE_H

#include "devicelib/ftdi/models/TravikZq2Device.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One hardware range of a compensation register on the ZQ3 chips: taken
// while the value is at most max (the last range above that), the value is
// coded as its step count from min, OR-ed with the range's code bits.
struct Zq3SubRange_t {
    double step = 0.0;
    double min = 0.0;
    double max = 0.0;
    uint16_t code = 0;
};

// What a ZQ3 model states about its compensations: the control of each
// offered user parameter, the register coding constants and the pipette
// offsets that follow the membrane range (none on chips without them).
struct Zq3Compensations_t {
    // Controls of user parameters 0, 1, 2, 3, 5, 7 and 9 (prefix, unit,
    // name, step, steps, decimals, min, max); 7 is not offered.
    CompensationParams_t vcPipetteCapacitanceParams;
    CompensationParams_t membraneCapacitanceParams;
    CompensationParams_t accessResistanceParams;
    CompensationParams_t correctionPercentageParams;
    CompensationParams_t predictionGainParams;
    CompensationParams_t predictionTauParams;
    CompensationParams_t ccPipetteCapacitanceParams;
    // The ranges of the capacitance registers and of tau = Rs x Cm.
    std::vector<Zq3SubRange_t> vcPipetteCapacitanceRanges;
    std::vector<Zq3SubRange_t> membraneCapacitanceRanges;
    std::vector<Zq3SubRange_t> rsCmRanges;
    // Limit of tau (step, min, max) and coding of the corrected resistance.
    CompensationParams_t rsCmRegisterParams;
    CompensationParams_t rsCorrectionRegisterParams;
    // Added to the VC pipette capacitance while the membrane compensation is
    // on too, by the membrane range of Cm; empty: nothing is added.
    std::vector<double> pipetteCapacitanceOffsets;
};

// The compensation operations of the amplifiers on the ZQ3 chips (zq3ab and
// zq3cd, four and eight channels), on the sampling-rate switch table and
// readout corrections of the ZQ2 generation.
//
// A channel has six compensation registers from compensationRegisterBase
// in its block: the pipette capacitance (the VC value in voltage clamp, the
// CC value in current clamp), the membrane capacitance, tau = Rs x Cm, the
// corrected resistance, the prediction gain and the prediction tau. The
// capacitances and tau are coded by the model (its coders below); the
// others by the common steps.
//
// The values last accepted are kept per channel in seven caches: the VC
// pipette value, the five other registers, and the CC pipette value. The
// first register is one register whatever the mode, so each write of it
// lands in both pipette caches: a change of mode compares with what the
// register really holds, and VC -> CC -> VC sends the VC value again.
class TravikZq3Device : public TravikZq2Device {
public:
    // Register pairs of one compensation message.
    static constexpr std::size_t RegistersNum = 6;
    // Caches: VC pipette, membrane, tau, correction, gain, prediction tau,
    // CC pipette.
    static constexpr std::size_t CachesNum = 7;
    static constexpr std::size_t CcPipetteCache = 6;
    // The value every cache starts with.
    static constexpr uint16_t InitialRegisterValue = 0x00FF;

    // Stops the device threads before this object's members go.
    ~TravikZq3Device() override;

    // The family's controls and option field (no leak conductance, no
    // prediction-gain option on these chips).
    ErrorCodes_t getCompensationControl(
        CompensationUserParams_t parameter, CompensationControl_t& control) override;
    ErrorCodes_t setSelectedChannelOption(uint16_t optionIdx) override;
    // The family's set-up, then the model's controls on every channel, their
    // values in the user-value rows and every cache at 0x00FF.
    void initializeCompensations() override;

    // The coding of a value in its ranges: the range (the first whose max
    // holds it, else the last), the step count from the range's min (0
    // below it) rounded half away from zero and held within 0..countMax,
    // OR-ed with the range's code.
    static uint16_t subRangeCode(
        const std::vector<Zq3SubRange_t>& ranges, double x, uint16_t countMax);
    // The index of the range that codes x.
    static std::size_t subRangeIndex(const std::vector<Zq3SubRange_t>& ranges, double x);

    // The largest prediction-tau count; the register holds 8 bits.
    static constexpr uint16_t PredictionTauCountMax = 255;

protected:
    // What every zq3 record states alike: the holding tuners and readout
    // offsets with the reported offset's zero code and the given
    // liquid-junction resolution, step and ramp protocols of up to 15 items
    // with one output trigger of 21 events, and the link's payload limits
    // and 20 ms reset pulse.
    static void setZq3FeaturesProtocolsAndLink(
        TravikModelRecord_t& r, double liquidJunctionResolution);

    TravikZq3Device(std::string deviceId, const TravikModelRecord_t& record,
        const CompensationParams_t& readoutOffset, const Zq3Compensations_t& constants);

    // The model's coders of the pipette capacitance (VC and CC), the
    // membrane capacitance and tau = Rs x Cm.
    virtual uint16_t pipetteCapacitanceCode(double x) const = 0;
    virtual uint16_t membraneCapacitanceCode(double x) const = 0;
    virtual uint16_t rsCmCode(double tau) const = 0;

    // The checks (strict, non-finite values refused) whichever group is
    // on: the membrane capacitance, the gain and the current-clamp pipette
    // capacitance within their sets, the pipette capacitance, the access
    // resistance and the correction within their controls' limits, and the
    // register checks of each compensation the channel asks for; while the
    // VC group is on, the pipette offset; only when they pass and the VC
    // group is on, the compensable maxima of the pipette, membrane,
    // access-resistance and correction controls.
    bool compensationsWithinRanges() override;
    // Six (register, value) pairs of the selected channel; false when
    // neither group is on or they equal the values the caches hold.
    bool fillCompensationRegisters(std::vector<uint16_t>& payload) override;
    ErrorCodes_t storeCompensationRegisters(std::vector<uint16_t>& payload) override;

    // The model's constants.
    const Zq3Compensations_t zq3;
    // The pipette offset chosen by the last check with the VC group on.
    double pipetteCapacitanceOffset = 0.0;
    // Per cache, per channel: the value last accepted. (The ZQ2 base's
    // eight caches are not used by these chips.)
    std::array<std::vector<uint16_t>, CachesNum> zq3SentRegisters;

private:
    bool enabled(uint32_t type) const;
    double value(uint32_t parameter) const;
};

#endif
