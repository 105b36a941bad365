#ifndef TAVU_DEVICELIB_FPGA_TAVUMODALITYSWITCH_H
#define TAVU_DEVICELIB_FPGA_TAVUMODALITYSWITCH_H

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"
#include "devicelib/core/OptionList.h"
#include "devicelib/fpga/TavuCoders.h"
#include "devicelib/fpga/TavuCommandLink.h"

#include <cstdint>

// What the clamping-modality switch of an FPGA-board device needs of the
// device: the commands that follow a change of modality, each in its form
// that runs with commandMutex held, as the switch does. The reader,
// stimulus and compensation bodies are the model's.
class TavuModalityLink {
public:
    virtual ErrorCodes_t turnCcVoltageReaderOnHeld(bool on, bool apply) = 0;
    virtual ErrorCodes_t turnVcCurrentReaderOnHeld(bool on, bool apply) = 0;
    virtual ErrorCodes_t turnVcVoltageStimulusOnHeld(bool on, bool apply) = 0;
    virtual ErrorCodes_t turnCcCurrentStimulusOnHeld(bool on, bool apply) = 0;
    virtual ErrorCodes_t enableVcCompensationsHeld(bool on, bool apply) = 0;
    virtual ErrorCodes_t enableCcCompensationsHeld(bool on, bool apply) = 0;
    // The range selectors, with the settings that follow a range.
    virtual ErrorCodes_t setVcCurrentRangeHeld(uint16_t rangeIdx, bool apply) = 0;
    virtual ErrorCodes_t setVcVoltageRangeHeld(uint16_t rangeIdx, bool apply) = 0;
    virtual ErrorCodes_t setCcCurrentRangeHeld(uint16_t rangeIdx, bool apply) = 0;
    virtual ErrorCodes_t setCcVoltageRangeHeld(uint16_t rangeIdx, bool apply) = 0;
    virtual ErrorCodes_t selectVoltageReadoutHeld(uint16_t optionIdx, bool apply) = 0;
    virtual ErrorCodes_t selectCurrentReadoutHeld(uint16_t optionIdx, bool apply) = 0;
    virtual ErrorCodes_t stopProtocolHeld() = 0;
    // Sets which samples the data filter treats, then recomputes its
    // coefficients.
    virtual void setDataFilterSignals(bool voltages, bool currents) = 0;
    // The liquid-junction voltages after a change into voltage clamp
    // (applied on the board again) or out of it (kept as offsets of the
    // voltage samples instead).
    virtual void junctionFollowsModality(bool voltageClamp) = 0;
    // The index of the widest voltage-clamp current range; false when the
    // device has none.
    virtual bool widestVcCurrentRange(uint32_t& rangeIdx) = 0;

protected:
    ~TavuModalityLink() = default;
};

// The device-wide clamping modality of an FPGA-board device: encodes the
// modality selected among the model's and runs the settings that follow
// it, remembering the voltage-clamp current range while voltage clamp is
// left.
//
// Called under the device's commandMutex; owns no lock. Works on the
// device's settings it is bound to when it is built.
class TavuModalitySwitch {
public:
    // Where the device keeps the modality: the model's modalities with the
    // selected index, whether one was selected yet, the selected and the
    // previous modality, the voltage-clamp current range kept while voltage
    // clamp is left, and the signal ranges whose selections the follow-ups
    // apply again.
    struct Settings_t {
        OptionList<ClampingModality_t>& modalities;
        bool& modalitySet;
        ClampingModality_t& modality;
        ClampingModality_t& previousModality;
        uint32_t& storedVcCurrentRangeIdx;
        const OptionList<RangedMeasurement_t>& vcCurrentRanges;
        const OptionList<RangedMeasurement_t>& vcVoltageRanges;
        const OptionList<RangedMeasurement_t>& ccCurrentRanges;
        const OptionList<RangedMeasurement_t>& ccVoltageRanges;
    };

    TavuModalitySwitch(TavuCommandLink& commands, TavuModalityLink& device,
        const TavuCoderRecord_t& coders, const Settings_t& settings);
    TavuModalitySwitch(const TavuModalitySwitch&) = delete;
    TavuModalitySwitch& operator=(const TavuModalitySwitch&) = delete;

    // Switches the device to the modality of index modalityIdx (stopping
    // the protocol first when asked) and runs the settings that follow it:
    // the data filter's signals (its coefficients recomputed), the
    // liquid-junction voltages (applied in voltage clamp, kept as offsets of
    // the voltage samples outside it), the reader and stimulus switches,
    // ranges, compensation groups and readouts. Leaving voltage clamp stores
    // its current range and queues the widest one at once; returning
    // selects the stored range again. The index already selected does
    // nothing, except on the first call; an index beyond the modalities
    // answers ErrorValueOutOfRange. The results of the follow-up commands
    // are not looked at; the answer is the link status.
    ErrorCodes_t select(uint32_t modalityIdx, bool apply, bool stopProtocolFirst);

private:
    // The settings that follow a change to voltage clamp, and to the
    // zero-current or current clamp (currentStimulus: current clamp).
    void followVoltageClamp();
    void followCurrentClamp(bool currentStimulus);

    TavuCommandLink& commands_;
    TavuModalityLink& device_;
    const TavuCoderRecord_t& coders_;
    Settings_t settings_;
};

#endif
