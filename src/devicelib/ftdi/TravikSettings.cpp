// The device-wide analog settings of the FTDI amplifiers: ranges and filters
// (options encoded into the switch words), the sampling rate (its own opcode
// and a hardware-reset pulse), the readout selections (registers) and the
// clamping modality, which drives the other settings in a fixed order.
#include "devicelib/ftdi/TravikSettings.h"

#include "devicelib/core/Clock.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"

#include <algorithm>
#include <chrono>

// ---- options in the switch words --------------------------------------------------

const MultiSwitchTable_t& TravikSettings::rangeTable(TravikSignal_t signal) const
{
    const TravikSwitchTables_t& tables = switches_.tables();
    switch (signal) {
    case TravikVcCurrent:
        return tables.vcCurrentRangeSwitches;
    case TravikVcVoltage:
        return tables.vcVoltageRangeSwitches;
    case TravikCcCurrent:
        return tables.ccCurrentRangeSwitches;
    case TravikCcVoltage:
    default:
        return tables.ccVoltageRangeSwitches;
    }
}

// Sends first and stores afterwards: when the switch words fail, the selection, the range copy and
// the resolution stay as they were.
ErrorCodes_t TravikSettings::selectRange(TravikSignal_t signal, uint16_t rangeIdx)
{
    const TravikRangeRecord_t& record = records_.ranges[signal];
    const std::vector<RangedMeasurement_t>& ranges = record.ranges.entries();
    // The smaller of the two sizes, so that an index below count is also a valid index into
    // ranges.
    const uint32_t count
        = std::min<uint32_t>(record.ranges.count(), static_cast<uint32_t>(ranges.size()));
    std::atomic<double>& voltageResolution = records_.ranges[TravikVcVoltage].resolution;
    std::atomic<double>& currentResolution = records_.ranges[TravikVcCurrent].resolution;
    // The resolutions of the data once the amplifier took the range: the
    // switch words carry the change to the data (a range whose step equals
    // the present one changes nothing there).
    RangeResolutions_t to{voltageResolution.load(), currentResolution.load()};
    // An index out of range leaves `to` at the present resolutions. Rejecting it is left to
    // sendRangeSwitches, which gets count and rangeIdx; the unchecked ranges[rangeIdx] after it
    // relies on that failure. The address, not the signal, decides which resolution changes: a
    // record sharing the VC voltage's resolution object sets to.voltage, any other sets
    // to.current.
    if (rangeIdx < count) {
        (&record.resolution == &voltageResolution ? to.voltage : to.current)
            = ranges[rangeIdx].step;
    }
    const bool changes
        = to.voltage != voltageResolution.load() || to.current != currentResolution.load();
    const ErrorCodes_t result
        = link_.sendRangeSwitches(rangeTable(signal), count, rangeIdx, to, changes);
    if (result != Success) {
        return result;
    }
    {
        // Selection, copy and step change under one hold of the lock, so a reader that takes
        // ljMutex_ does not see the new range with the old step.
        const std::lock_guard<std::mutex> lock(ljMutex_);
        record.ranges.select(rangeIdx);
        record.rangeCopy = ranges[rangeIdx];
        record.resolution = record.rangeCopy.step;
    }
    // Comes after the new range is stored and with ljMutex_ released.
    link_.selectReadoutCorrections();
    return Success;
}

ErrorCodes_t TravikSettings::selectFilter(bool vcVoltage, uint16_t filterIdx)
{
    // The same flag picks the option list and the switch table, so that filterIdx means the same
    // filter in both.
    OptionList<Measurement_t>& filters
        = vcVoltage ? records_.vcVoltageFilters : records_.ccCurrentFilters;
    const MultiSwitchTable_t& table = vcVoltage ? switches_.tables().vcVoltageFilterSwitches
                                                : switches_.tables().ccCurrentFilterSwitches;
    const ErrorCodes_t result = switches_.selectOption(table, filters.count(), filterIdx);
    if (result == Success) {
        filters.select(filterIdx);
    }
    return result;
}

// ---- sampling rate ------------------------------------------------------------------

ErrorCodes_t TravikSettings::selectSamplingRate(uint16_t rateIdx)
{
    OptionList<Measurement_t>& rates = records_.samplingRates;
    // Both sizes are checked because the index is later used on entries() directly, which may be
    // shorter than count().
    if (rateIdx >= rates.count() || rateIdx >= rates.entries().size()) {
        return ErrorValueOutOfRange;
    }
    const ErrorCodes_t result = sender_.sendCommandHeld(TravikOpSamplingRate, {rateIdx}, 1);
    // The amplifier restarts its acquisition with a reset pulse, whatever it
    // answered.
    link_.resetHwHeld(true, true);
    // The sleep is the length of the pulse, between setting the reset and clearing it. A negative
    // resetPulseMs counts as 0, and the reset is still set and cleared.
    deviceClock().sleepFor(std::chrono::milliseconds(std::max(0, records_.resetPulseMs)));
    link_.resetHwHeld(false, true);
    if (result != Success) {
        // The amplifier did not take the rate: the data keep the old one.
        return result;
    }
    {
        const std::lock_guard<std::mutex> lock(ljMutex_);
        rates.select(rateIdx);
        records_.samplingRate = rates.entries()[rateIdx];
        // realSamplingRates is a separate list and may be shorter; without an entry for this rate
        // the integration step keeps its value.
        if (rateIdx < records_.realSamplingRates.size()) {
            records_.integrationStep = records_.realSamplingRates[rateIdx];
        }
    }
    // Runs after the new rate is stored; a refused rate returned earlier and leaves the
    // coefficients alone.
    link_.computeFilterCoefficients();
    return Success;
}

// ---- readouts -----------------------------------------------------------------------

ErrorCodes_t TravikSettings::selectReadout(TravikReadout_t readout, uint16_t value)
{
    const TravikReadoutTable_t& table = records_.readouts[readout];
    // A table with no registers marks a readout the model does not have, which
    // selectClampingModality's step does not count as a failure.
    if (table.registersNum == 0) {
        return ErrorFeatureNotImplemented;
    }
    if (std::find(table.values.begin(), table.values.end(), value) == table.values.end()) {
        return ErrorValueOutOfRange;
    }
    std::vector<uint16_t> payload;
    // Each register is followed by the same value: registers a and b with value 1 give a, 1, b, 1,
    // sent with length 4.
    for (uint16_t k = 0; k < table.registersNum && k < table.registers.size(); ++k) {
        payload.push_back(table.registers[k]);
        payload.push_back(value);
    }
    const ErrorCodes_t result = sender_.sendCommandHeld(
        TravikOpRegisters, payload, static_cast<uint16_t>(payload.size()));
    if (result != Success) {
        return result;
    }
    {
        // The data consumer's offset correction reads it under this lock.
        const std::lock_guard<std::mutex> lock(ljMutex_);
        records_.selectedReadoutIdx = value;
    }
    link_.selectReadoutCorrections();
    return Success;
}

// ---- clamping modality --------------------------------------------------------------

ErrorCodes_t TravikSettings::selectClampingModality(uint32_t modalityIdx, bool stopProtocolFirst)
{
    // The change is not rolled back: the new modality is recorded before its steps are sent, a
    // failing step does not stop the later ones, and the first real failure is answered at the
    // end.
    OptionList<ClampingModality_t>& modalities = records_.modalities;
    if (modalityIdx >= modalities.count() || modalityIdx >= modalities.entries().size()) {
        return ErrorValueOutOfRange;
    }
    // Until a modality has been set once, selecting the index that is already selected still runs
    // the whole sequence, so the amplifier gets its settings.
    if (modalityIdx == modalities.selectedIdx() && records_.modalitySet) {
        return Success;
    }
    ErrorCodes_t firstFailure = Success;
    // A step the model does not have is not a failure of the change.
    const auto step = [&firstFailure](ErrorCodes_t result) {
        // Results of Success, ErrorFeatureNotImplemented, ErrorDeviceNotConnected and then another
        // failure leave ErrorDeviceNotConnected as the answer.
        if (firstFailure == Success && result != Success && result != ErrorFeatureNotImplemented
            && result != ErrorValueOutOfRange) {
            firstFailure = result;
        }
    };
    if (stopProtocolFirst) {
        // A model without protocols has nothing to stop; any other failure
        // of the stop is answered (a protocol may still run), never taken
        // for a step the model lacks.
        const ErrorCodes_t stopped = link_.stopProtocolHeld();
        if (stopped != Success
            && (records_.protocolsImplemented || stopped != ErrorFeatureNotImplemented)) {
            firstFailure = stopped;
        }
    }
    records_.modalitySet = true;
    modalities.select(modalityIdx);
    // Must come before selectedModality is overwritten: both the restoring and the saving of the
    // VC current range depend on the modality being left.
    records_.previousModality = records_.selectedModality;
    records_.selectedModality = modalities.entries()[modalityIdx];
    const bool fromCurrentClamp = records_.previousModality == ZeroCurrentClamp
        || records_.previousModality == CurrentClamp;
    const auto setFilterFlags = [this](bool voltage, bool current) {
        const std::lock_guard<std::mutex> lock(ljMutex_);
        records_.dataFilter.setVoltageFlag(voltage);
        records_.dataFilter.setCurrentFlag(current);
    };
    const auto updateHoldingRegisters = [&] {
        // One channel's failure does not keep the others from being updated.
        for (uint16_t c = 0; c < records_.channelsNum; ++c) {
            step(link_.updateLiquidJunctionVoltageHeld(c, true));
        }
    };
    const auto selectedRange = [this](TravikSignal_t signal) {
        // Reads the selection when called, so the range sent is the one selected at that step, not
        // at the start of the change.
        return static_cast<uint16_t>(records_.ranges[signal].ranges.selectedIdx());
    };

    switch (records_.selectedModality) {
    case VoltageClamp:
        setFilterFlags(false, true);
        updateHoldingRegisters();
        // The compensations of the clamp being left go off first; those of the clamp being entered
        // come on only after its reader, stimulus and ranges are set.
        step(link_.enableCcCompensationsHeld(false, true));
        step(link_.turnVcCurrentReaderOnHeld(true, true));
        step(link_.turnVcVoltageStimulusOnHeld(true, true));
        step(link_.turnCcCurrentStimulusOnHeld(false, true));
        step(link_.turnCcVoltageReaderOnHeld(false, true));
        // Undoes the switch to the largest range made on leaving voltage clamp. From dynamic
        // clamp, which saves no range, the present one is kept.
        if (fromCurrentClamp) {
            step(link_.setVcCurrentRangeHeld(
                static_cast<uint16_t>(records_.storedVcCurrentRangeIdx), true));
        }
        step(link_.setVcVoltageRangeHeld(selectedRange(TravikVcVoltage), true));
        step(link_.enableVcCompensationsHeld(true, true));
        step(link_.selectVoltageReadoutHeld(0, true));
        step(link_.selectCurrentReadoutHeld(0, true));
        break;
    case ZeroCurrentClamp:
    case CurrentClamp: {
        setFilterFlags(true, false);
        updateHoldingRegisters();
        // Only on leaving voltage clamp, so that a move between the two current clamps does not
        // overwrite the saved index. With range 1 selected and 3 the largest, current clamp saves
        // 1 and selects 3; going on to zero current clamp keeps the 1, and voltage clamp then
        // restores it.
        if (records_.previousModality == VoltageClamp) {
            step(link_.enableVcCompensationsHeld(false, true));
            records_.storedVcCurrentRangeIdx
                = records_.ranges[TravikVcCurrent].ranges.selectedIdx();
            uint32_t largestIdx = 0;
            // When no largest range is found, the VC current range stays as selected; its index
            // has been saved either way.
            if (link_.largestVcCurrentRange(largestIdx)) {
                step(link_.setVcCurrentRangeHeld(static_cast<uint16_t>(largestIdx), true));
            }
        }
        step(link_.turnCcVoltageReaderOnHeld(true, true));
        // The one step in which the two modalities differ: with zero current clamp the current
        // stimulus is turned off, with current clamp on.
        step(link_.turnCcCurrentStimulusOnHeld(records_.selectedModality == CurrentClamp, true));
        step(link_.turnVcVoltageStimulusOnHeld(false, true));
        step(link_.turnVcCurrentReaderOnHeld(false, true));
        step(link_.setCcCurrentRangeHeld(selectedRange(TravikCcCurrent), true));
        step(link_.setCcVoltageRangeHeld(selectedRange(TravikCcVoltage), true));
        step(link_.enableCcCompensationsHeld(true, true));
        step(link_.selectVoltageReadoutHeld(1, true));
        step(link_.selectCurrentReadoutHeld(1, true));
        break;
    }
    case DynamicClamp:
        // Only the filter flags change here: readers, stimuli, ranges, compensations and readouts
        // stay as the previous modality left them.
        setFilterFlags(false, false);
        break;
    default:
        break;
    }
    return firstFailure;
}
