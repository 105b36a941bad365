#ifndef TAVU_DEVICELIB_FTDI_TRAVIKSETTINGS_H
#define TAVU_DEVICELIB_FTDI_TRAVIKSETTINGS_H

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/DataFilter.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"
#include "devicelib/core/OptionList.h"
#include "devicelib/core/RangeMarks.h"
#include "devicelib/ftdi/TravikCommandSender.h"
#include "devicelib/ftdi/TravikSwitches.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// The signals that have a range option, and the readouts.
enum TravikSignal_t { TravikVcCurrent, TravikVcVoltage, TravikCcCurrent, TravikCcVoltage };
enum TravikReadout_t { TravikVoltageReadout, TravikCurrentReadout };

// What the settings have the device do, with the device's commandMutex
// held. The modality steps are the device's own forms of its operations
// (those ending in Held), which a model may change.
class TravikSettingsLink {
public:
    // Sends the switch words with option idx of table (out of count) and
    // keeps them once accepted, as the switch image's selectOption does,
    // for a range whose acceptance changes the data's resolutions to `to`
    // (changes: they differ from the present ones): the device marks where
    // that change reaches the data.
    virtual ErrorCodes_t sendRangeSwitches(const MultiSwitchTable_t& table, uint32_t count,
        uint16_t idx, const RangeResolutions_t& to, bool changes)
        = 0;
    // The model's readout corrections, again after a range or readout
    // change.
    virtual ErrorCodes_t selectReadoutCorrections() = 0;
    // The data filter's coefficients for the rate just taken (the device
    // takes ljMutex for them).
    virtual void computeFilterCoefficients() = 0;
    // Sets (reset) or clears the hardware-reset bit.
    virtual ErrorCodes_t resetHwHeld(bool reset, bool apply) = 0;
    // The index of the voltage-clamp current range with the largest
    // maximum; false when there is none.
    virtual bool largestVcCurrentRange(uint32_t& idx) = 0;

    // ---- the steps of a modality change ----------------------------------------

    virtual ErrorCodes_t stopProtocolHeld() = 0;
    // Channel c's holding-voltage registers again, with its liquid-junction
    // voltage.
    virtual ErrorCodes_t updateLiquidJunctionVoltageHeld(uint16_t c, bool apply) = 0;
    virtual ErrorCodes_t enableVcCompensationsHeld(bool on, bool apply) = 0;
    virtual ErrorCodes_t enableCcCompensationsHeld(bool on, bool apply) = 0;
    virtual ErrorCodes_t turnVcCurrentReaderOnHeld(bool on, bool apply) = 0;
    virtual ErrorCodes_t turnVcVoltageStimulusOnHeld(bool on, bool apply) = 0;
    virtual ErrorCodes_t turnCcCurrentStimulusOnHeld(bool on, bool apply) = 0;
    virtual ErrorCodes_t turnCcVoltageReaderOnHeld(bool on, bool apply) = 0;
    // The device's range and readout selections (a model may change them).
    virtual ErrorCodes_t setVcCurrentRangeHeld(uint16_t rangeIdx, bool apply) = 0;
    virtual ErrorCodes_t setVcVoltageRangeHeld(uint16_t rangeIdx, bool apply) = 0;
    virtual ErrorCodes_t setCcCurrentRangeHeld(uint16_t rangeIdx, bool apply) = 0;
    virtual ErrorCodes_t setCcVoltageRangeHeld(uint16_t rangeIdx, bool apply) = 0;
    virtual ErrorCodes_t selectVoltageReadoutHeld(uint16_t value, bool apply) = 0;
    virtual ErrorCodes_t selectCurrentReadoutHeld(uint16_t value, bool apply) = 0;

protected:
    ~TravikSettingsLink() = default;
};

// A signal's ranges as the device keeps them: the model's options with the
// selected index, and the copy of the selected range (the device's current
// or voltage range, whichever kind was set last) with its step, which the
// sample decoding reads.
struct TravikRangeRecord_t {
    OptionList<RangedMeasurement_t>& ranges;
    RangedMeasurement_t& rangeCopy;
    std::atomic<double>& resolution;
};

// A readout selection as the model states it: the number of registers (0:
// the model has none), the values accepted and the registers written.
struct TravikReadoutTable_t {
    const uint16_t& registersNum;
    const std::vector<uint16_t>& values;
    const std::vector<uint16_t>& registers;
};

// Where the device keeps what the settings select, for the rest of the
// system to read.
struct TravikSettingRecords_t {
    // Per TravikSignal_t.
    std::array<TravikRangeRecord_t, 4> ranges;
    OptionList<Measurement_t>& vcVoltageFilters;
    OptionList<Measurement_t>& ccCurrentFilters;
    // The model's rates with the selected index, the true rate of each (its
    // inverse the integration step), the rate and its step.
    OptionList<Measurement_t>& samplingRates;
    const std::vector<Measurement_t>& realSamplingRates;
    Measurement_t& samplingRate;
    Measurement_t& integrationStep;
    // Length of the hardware-reset pulse that follows a rate change.
    const int32_t& resetPulseMs;
    // Per TravikReadout_t, and the selected value (one for both readouts).
    std::array<TravikReadoutTable_t, 2> readouts;
    uint16_t& selectedReadoutIdx;
    // The model's modalities with the selected index; whether one was set;
    // the selected and the previous modality; the voltage-clamp current
    // range to restore when voltage clamp is entered again.
    OptionList<ClampingModality_t>& modalities;
    bool& modalitySet;
    ClampingModality_t& selectedModality;
    ClampingModality_t& previousModality;
    uint32_t& storedVcCurrentRangeIdx;
    // Its voltage and current flags follow the modality.
    DataFilter& dataFilter;
    // The channels whose holding registers a modality change sends again.
    const uint16_t& channelsNum;
    // Whether the model runs protocols (a stop then cannot fail for want of
    // them).
    const bool& protocolsImplemented;
};

// The device-wide analog settings of an FTDI amplifier: ranges and filters
// (options encoded into the switch words, sent with opcode 0x0801), the
// sampling rate (its own opcode, then a hardware-reset pulse), the readout
// selections (registers, opcode 0x0802) and the clamping modality, which
// drives the other settings in a fixed order through the device's forms of
// them (TravikSettingsLink).
//
// A setting is kept only once the amplifier accepted it; an index at or
// beyond its table answers ErrorValueOutOfRange with nothing sent or kept.
//
// Called under the device's commandMutex; owns no lock. What the sample
// decoding and the procedure worker read (the selected ranges and their
// steps, the rate, the readout selection, the data filter's flags) is
// written under the device's ljMutex, which the part is given:
// commandMutex, then ljMutex.
class TravikSettings {
public:
    TravikSettings(TravikCommandSender& sender, TravikSettingsLink& link, TravikSwitches& switches,
        std::mutex& ljMutex, const TravikSettingRecords_t& records)
        : sender_(sender)
        , link_(link)
        , switches_(switches)
        , ljMutex_(ljMutex)
        , records_(records)
    { }
    TravikSettings(const TravikSettings&) = delete;
    TravikSettings& operator=(const TravikSettings&) = delete;

    // Range rangeIdx of the signal into the switch words; once accepted, the
    // selection, the range copy and its resolution are recorded and the
    // readout corrections re-derived. Where the amplifier's acknowledgement
    // of the switch words cannot mark it, the change of resolution reaches
    // the data at once.
    ErrorCodes_t selectRange(TravikSignal_t signal, uint16_t rangeIdx);
    // Filter filterIdx of the voltage-clamp voltage filters (vcVoltage) or
    // the current-clamp current filters into the switch words; recorded once
    // accepted.
    ErrorCodes_t selectFilter(bool vcVoltage, uint16_t filterIdx);
    // Opcode 0x0401 with the index, then the hardware-reset pulse on the
    // device clock whatever the answer; the rate, its period and the data
    // filters change only when the amplifier accepted it. Answers the
    // send's result.
    ErrorCodes_t selectSamplingRate(uint16_t rateIdx);
    // Writes value into every register of the readout:
    // ErrorFeatureNotImplemented without readout registers,
    // ErrorValueOutOfRange for a value the readout does not accept. Only an
    // accepted value becomes the selected readout and re-derives the
    // readout corrections.
    ErrorCodes_t selectReadout(TravikReadout_t readout, uint16_t value);
    // Changes the clamping modality through the other settings in a fixed
    // order (readers and stimuli, ranges, compensation groups, readouts,
    // holding registers). The first call always runs; the selected index
    // again does nothing. Voltage clamp entered from zero-current or current
    // clamp restores the voltage-clamp current range that was in use when
    // voltage clamp was left; leaving voltage clamp selects the range with
    // the largest maximum. The whole sequence runs; the answer is the first
    // failure of a step the model has (steps it lacks, which answer
    // ErrorFeatureNotImplemented or ErrorValueOutOfRange, are skipped). A
    // protocol stop asked first that fails on a model with protocols is
    // always answered, whatever its code.
    ErrorCodes_t selectClampingModality(uint32_t modalityIdx, bool stopProtocolFirst);

private:
    // The switch table of a signal's ranges.
    const MultiSwitchTable_t& rangeTable(TravikSignal_t signal) const;

    TravikCommandSender& sender_;
    TravikSettingsLink& link_;
    TravikSwitches& switches_;
    // The device's ljMutex (see the class comment).
    std::mutex& ljMutex_;
    TravikSettingRecords_t records_;
};

#endif
