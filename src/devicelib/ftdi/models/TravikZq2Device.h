#ifndef TAVU_DEVICELIB_FTDI_MODELS_TRAVIKZQ2DEVICE_H
#define TAVU_DEVICELIB_FTDI_MODELS_TRAVIKZQ2DEVICE_H

#include "devicelib/ftdi/models/TravikCompensatingDevice.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A model's constants for one compensation control or register: step,
// steps, decimals, range, prefix, unit and name (a set lists only the
// fields it needs; the others stay 0 or empty).
struct CompensationParams_t {
    double step = 0.0;
    double steps = 0.0;
    int32_t decimals = 0;
    double min = 0.0;
    double max = 0.0;
    int32_t prefix = PrefixNone;
    std::string unit;
    std::string name;
};

// The compensation and readout operations of the ZQ2-generation amplifiers
// (ZQ2E, ZQ2F and the multi-channel models built on the ZQ2 chip): eight
// 8-bit compensation registers per channel, sent as 255 - code (the
// membrane-capacitance register adds a range bit at 256), a leak
// conductance whose scale follows the voltage-clamp current range, a
// prediction gain chosen by the channel's option of the prediction entry,
// and readout corrections that move the holding correction and the digital
// filter with the readout selection.
//
// The compensation registers of channel c start at c x
// channelRegistersStride + compensationRegisterBase (0 on the ZQ2E, 4 on
// the later models). The models give their tables as records.
class TravikZq2Device : public TravikCompensatingDevice {
public:
    // Stops the device threads before this object goes.
    ~TravikZq2Device() override;

    // For the leak conductance (user parameter 8), the limits of the
    // selected VC current range first; then the family operation.
    ErrorCodes_t getCompensationControl(
        CompensationUserParams_t parameter, CompensationControl_t& control) override;
    // setSelectedChannelOption: the prediction gain of the option (the
    // shared operation of the compensating models, with predictionGains).
    // The family's set-up, then the controls of every channel, their
    // initial values, the gain of option 0 (the option the default switch
    // words select) and the sent-register caches (all 0).
    void initializeCompensations() override;
    // With a sampling-rate switch table: the rate's bits laid over a copy
    // of the image and sent (0x0801), then, once accepted, the image kept
    // and the family's rate change. A refused send changes nothing and
    // sends no rate. Without a table, the family's rate change alone.
    ErrorCodes_t setSamplingRate(uint16_t rateIdx, bool apply) override;

    // ---- the constant sets ----------------------------------------------------------

    static const CompensationParams_t vcPipetteCapacitanceParams;
    static const CompensationParams_t membraneCapacitanceParams;
    static const std::array<CompensationParams_t, 2> membraneCapacitanceRanges;
    static const CompensationParams_t accessResistanceParams;
    static const CompensationParams_t rsCmRegisterParams;
    static const CompensationParams_t rsCorrectionRegisterParams;
    static const CompensationParams_t correctionPercentageParams;
    static constexpr std::array<double, 2> predictionGains{{2.0, 3.0}};
    static const CompensationParams_t predictionPercentageParams;
    static const CompensationParams_t predictionTauParams;
    static const CompensationParams_t leakConductanceLowParams;
    static const CompensationParams_t leakConductanceHighParams;
    static const CompensationParams_t ccPipetteCapacitanceParams;
    static const CompensationParams_t bridgeResistanceParams;
    // Registers per channel.
    static constexpr std::size_t RegistersNum = 8;

protected:
    // Builds the model from its record; readoutOffset is the model's set of
    // the reported offset (its prefix converts the offset correction).
    TravikZq2Device(std::string deviceId, const TravikModelRecord_t& record,
        uint16_t compensationRegisterBase, const CompensationParams_t& readoutOffset);

    // The tables every ZQ2 model shares: the readout selections {0, 1} in
    // the two registers given, registers in blocks of 12 per channel with
    // the holding voltage in 12 and the holding current in 14, eight
    // compensation registers, every compensation but type 2 with the
    // correction-bandwidth and prediction-gain option fields in optionWord,
    // and the reported offset (zero at 32768, offsetStep a code).
    static void setZq2Registers(TravikModelRecord_t& r, uint16_t voltageReadoutRegister,
        uint16_t currentReadoutRegister, uint16_t optionWord, double offsetStep);

    // selectReadoutCorrections and updateReadoutOffset: the readout rule of
    // the compensating models (readout 0 voltage clamp, 1 current clamp),
    // the offset converted from the prefix of readoutOffsetParams.
    // The range checks of both groups (all strict), whichever group is
    // on, with the access resistance and the two percentages also within
    // their controls' limits, and, while the voltage-clamp group is on, the
    // compensable maxima. A value that is not a finite number is refused.
    bool compensationsWithinRanges() override;
    // Eight (register, value) pairs of the selected channel, each code held
    // within 0-255; false when they equal the values last accepted.
    bool fillCompensationRegisters(std::vector<uint16_t>& payload) override;
    ErrorCodes_t storeCompensationRegisters(std::vector<uint16_t>& payload) override;

    // The eight values of the selected channel as its controls give them.
    std::array<uint16_t, RegistersNum> registerValues() const;

    // The first compensation register of channel 0.
    const uint16_t compensationRegisterBase;
    // The set of the reported offset.
    const CompensationParams_t readoutOffsetParams;
    // The leak-conductance limits on VC current range 0 and on the others.
    CompensationControl_t leakConductanceLowControl;
    CompensationControl_t leakConductanceHighControl;
    // The bits that follow the sampling rate (absolute words; one bit list
    // per rate), empty on models without them.
    MultiSwitchTable_t samplingRateSwitches;
    // Per register, per channel: the value last accepted.
    std::array<std::vector<uint16_t>, RegistersNum> sentCompensationRegisters;

private:
    // x within half a step beyond the set's range.
    static bool fits(double x, const CompensationParams_t& p);
};

#endif
