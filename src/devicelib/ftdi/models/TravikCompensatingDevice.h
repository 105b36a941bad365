#ifndef TAVU_DEVICELIB_FTDI_MODELS_TRAVIKCOMPENSATINGDEVICE_H
#define TAVU_DEVICELIB_FTDI_MODELS_TRAVIKCOMPENSATINGDEVICE_H

#include "devicelib/ftdi/TravikFtdiDevice.h"
#include "devicelib/ftdi/models/TravikModelRecord.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// What the FTDI models that compute their compensation registers from the
// compensation controls share (the ZQ1D, ZQ1F and ZQ2 lines): the selected
// channel's control values and enables, the range checks of a value
// against a register's steps, the compensable maxima that the membrane
// time constant, the correction and the prediction leave, the (register,
// value) pairs of a channel with the caches of what the amplifier last
// accepted, the prediction gain chosen by the channel's option of the
// prediction entry, and the readout corrections of the models that select
// a voltage-clamp or current-clamp readout.
class TravikCompensatingDevice : public TravikFtdiDevice {
protected:
    // setSelectedChannelOption: with prediction gains, the gain of the
    // option, then the family operation; the channel keeps the new gain
    // only when the amplifier accepted the switch words, and an option
    // beyond the list changes nothing. Without: the family operation alone.
    ErrorCodes_t setSelectedChannelOptionHeld(uint16_t optionIdx) override;

    // User parameters without an enumerator of their own.
    static constexpr uint32_t UserParamRsLag = 4;
    static constexpr uint32_t UserParamRsPred = 6;
    static constexpr uint32_t UserParamRsPredTau = 7;
    static constexpr uint32_t UserParamLeak = 8;
    static constexpr uint32_t UserParamBridge = 10;
    // The compensation types that enable the models' registers and bits.
    static constexpr uint32_t CpType = 0;
    static constexpr uint32_t CmType = 1;
    static constexpr uint32_t RsType = 2;
    static constexpr uint32_t CorrType = 3;
    static constexpr uint32_t PredType = 4;
    static constexpr uint32_t LeakType = 5;
    static constexpr uint32_t CcCpType = 6;
    static constexpr uint32_t BridgeType = 7;

    // Builds the model from its record. readoutOffsetPrefix is the prefix
    // of the reported offset; predictionGains, when given, the gain of each
    // option of the prediction entry (it must outlive the object).
    TravikCompensatingDevice(std::string deviceId, const TravikModelRecord_t& record,
        int32_t readoutOffsetPrefix, const std::array<double, 2>* predictionGains);

    // Readout 0: voltage readings shifted by the holding voltage, currents
    // filtered; readout 1: currents shifted by the holding current,
    // voltages filtered; any other readout changes nothing.
    ErrorCodes_t selectReadoutCorrections() override;
    // Readout 0: no correction; otherwise the reported offset in the
    // voltage range's prefix.
    ErrorCodes_t updateReadoutOffset() override;
    // The reported offset in the prefix of the voltage range.
    double offsetInVoltagePrefix() const;

    // The value of the selected channel's control of a user parameter (0
    // when the controls do not exist yet).
    double controlValue(uint32_t parameter) const;
    // The selected channel's request of a compensation type while its
    // group is on (types 6 and 7 belong to the current-clamp group).
    bool compensationEnabled(uint32_t type) const;

    // The selected channel has a control of each parameter and its value
    // is a finite number.
    bool selectedValuesFinite(std::initializer_list<uint32_t> parameters) const;
    // The selected channel's value of each parameter lies strictly within
    // half a step beyond the lowest value its own control offers (its
    // minimum or compensable minimum) and its maximum: for the values that
    // the register checks do not bound on their own (a percentage is
    // unbounded while the access resistance it scales is 0).
    bool valuesWithinTheirControls(std::initializer_list<uint32_t> parameters) const;
    // x rounded half away from zero and held within 0..maxCode, the codes
    // of its register (a value that is not a number codes 0): a value the
    // range checks would refuse, such as one left behind by a range change,
    // never wraps into another register code.
    static uint16_t roundedCode(double x, uint16_t maxCode);
    // A usable prediction gain: finite and above 0.
    static bool gainUsable(double gain);

    // Every implemented control of the record (and every named one that is
    // not) on every channel, and the implemented ones' values into the
    // value matrix.
    void spreadModelControls();
    // The value matrix from the channels' implemented controls.
    void storeControlValues();
    // Every channel's prediction gain at the gain of option 0 (the option
    // the default switch words select).
    void startPredictionGains();

    // x strictly within half a step beyond min and max.
    static bool withinHalfStep(double x, double min, double max, double step);
    // A corrected resistance strictly within its limits widened by 0.1 %.
    static bool withinCorrectionLimits(double x, double min, double max);

    // The largest values of the membrane capacitance, the access
    // resistance, the correction and the prediction that keep the
    // registers within their ranges with the other values of the selected
    // channel (a zero access resistance, correction or prediction counts
    // as its control's step). The limits in the order of the fields.
    struct CompensableLimits_t {
        // Largest membrane capacitance.
        double cmMax = 0.0;
        // Largest access resistance x membrane capacitance.
        double rsCmMax = 0.0;
        // Largest corrected resistance and full scale of the correction.
        double corrMax = 0.0;
        double corrScale = 0.0;
        // Largest prediction time constant and full scale of the prediction.
        double predTauMax = 0.0;
        double predScale = 0.0;
        // The prediction gain (1 where the model has none).
        double gain = 1.0;
    };
    void lowerCompensableMaxima(const CompensableLimits_t& limits);

    // The (register, value) pairs of the selected channel from firstRegister
    // on into payload; true when a value differs from the one last accepted
    // (or no cache exists yet).
    template <std::size_t N>
    bool fillRegisterPairs(std::vector<uint16_t>& payload, const std::array<uint16_t, N>& values,
        uint32_t firstRegister, const std::array<std::vector<uint16_t>, N>& caches) const
    {
        const uint16_t c = selectedChannelIdx;
        if (payload.size() < 2 * N) {
            payload.resize(2 * N, 0);
        }
        bool changed = false;
        for (std::size_t k = 0; k < N; ++k) {
            payload[2 * k] = static_cast<uint16_t>(firstRegister + k);
            payload[2 * k + 1] = values[k];
            changed = changed || c >= caches[k].size() || caches[k][c] != values[k];
        }
        return changed;
    }
    // The values of accepted pairs into the selected channel's caches.
    template <std::size_t N>
    void storeRegisterPairs(
        const std::vector<uint16_t>& payload, std::array<std::vector<uint16_t>, N>& caches) const
    {
        const uint16_t c = selectedChannelIdx;
        if (payload.size() < 2 * N) {
            return;
        }
        for (std::size_t k = 0; k < N; ++k) {
            if (c < caches[k].size()) {
                caches[k][c] = payload[2 * k + 1];
            }
        }
    }

private:
    const int32_t readoutOffsetPrefix;
    const std::array<double, 2>* const optionGains;
};

#endif
