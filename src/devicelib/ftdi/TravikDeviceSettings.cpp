// The device-wide analog settings of the FTDI amplifiers: ranges and filters
// (options encoded into the switch words), the sampling rate (its own opcode
// and a hardware-reset pulse), the readout selections (registers) and the
// clamping modality, which drives the other settings in a fixed order.
#include "devicelib/core/Clock.h"
#include "devicelib/ftdi/TravikDevice.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"

#include <algorithm>
#include <chrono>
#include <mutex>

// ---- options in the switch words --------------------------------------------------

ErrorCodes_t TravikDevice::selectRangeHeld(const MultiSwitchTable_t& table,
    const std::vector<RangedMeasurement_t>& ranges, uint32_t rangesNum, uint16_t rangeIdx,
    OptionList<RangedMeasurement_t>& selectedIn, RangedMeasurement_t& range,
    std::atomic<double>& resolution)
{
    const uint32_t count = std::min<uint32_t>(rangesNum, static_cast<uint32_t>(ranges.size()));
    // The resolutions of the data once the amplifier took the range: the
    // switch words carry the change to the data (a range whose step equals
    // the present one changes nothing there).
    RangeResolutions_t to{voltageResolution.load(), currentResolution.load()};
    if (rangeIdx < count) {
        (&resolution == &voltageResolution ? to.voltage : to.current) = ranges[rangeIdx].step;
    }
    const bool changes
        = to.voltage != voltageResolution.load() || to.current != currentResolution.load();
    rangeChanges.stage(changes, to);
    const ErrorCodes_t result = switches.selectOption(table, count, rangeIdx);
    const bool announced = rangeChanges.unstage();
    if (result != Success) {
        return result;
    }
    if (changes && !announced) {
        // Accepted without an acknowledgement to mark it (the threads do
        // not run, or the model sends the switch words unacknowledged).
        markRangeChangeNow(to);
    }
    {
        const std::lock_guard<std::mutex> lock(ljMutex);
        selectedIn.select(rangeIdx);
        range = ranges[rangeIdx];
        resolution = range.step;
    }
    selectReadoutCorrections();
    return Success;
}

ErrorCodes_t TravikDevice::setVcCurrentRange(uint16_t rangeIdx, bool apply)
{
    const CommandLock command(commandMutex);
    return setVcCurrentRangeHeld(rangeIdx, apply);
}

ErrorCodes_t TravikDevice::setVcCurrentRangeHeld(uint16_t rangeIdx, bool /*apply*/)
{
    return selectRangeHeld(switches.tables().vcCurrentRangeSwitches, vcCurrentRangesArray(),
        vcCurrentRangesNum(), rangeIdx, vcCurrentRanges, currentRange, currentResolution);
}

ErrorCodes_t TravikDevice::setVcVoltageRange(uint16_t rangeIdx, bool apply)
{
    const CommandLock command(commandMutex);
    return setVcVoltageRangeHeld(rangeIdx, apply);
}

ErrorCodes_t TravikDevice::setVcVoltageRangeHeld(uint16_t rangeIdx, bool /*apply*/)
{
    return selectRangeHeld(switches.tables().vcVoltageRangeSwitches, vcVoltageRangesArray(),
        vcVoltageRangesNum(), rangeIdx, vcVoltageRanges, voltageRange, voltageResolution);
}

ErrorCodes_t TravikDevice::setCcCurrentRange(uint16_t rangeIdx, bool apply)
{
    const CommandLock command(commandMutex);
    return setCcCurrentRangeHeld(rangeIdx, apply);
}

ErrorCodes_t TravikDevice::setCcCurrentRangeHeld(uint16_t rangeIdx, bool /*apply*/)
{
    return selectRangeHeld(switches.tables().ccCurrentRangeSwitches, ccCurrentRangesArray(),
        ccCurrentRangesNum(), rangeIdx, ccCurrentRanges, currentRange, currentResolution);
}

ErrorCodes_t TravikDevice::setCcVoltageRange(uint16_t rangeIdx, bool apply)
{
    const CommandLock command(commandMutex);
    return setCcVoltageRangeHeld(rangeIdx, apply);
}

ErrorCodes_t TravikDevice::setCcVoltageRangeHeld(uint16_t rangeIdx, bool /*apply*/)
{
    return selectRangeHeld(switches.tables().ccVoltageRangeSwitches, ccVoltageRangesArray(),
        ccVoltageRangesNum(), rangeIdx, ccVoltageRanges, voltageRange, voltageResolution);
}

ErrorCodes_t TravikDevice::setVcVoltageFilter(uint16_t filterIdx, bool /*apply*/)
{
    const CommandLock command(commandMutex);
    const ErrorCodes_t result = switches.selectOption(
        switches.tables().vcVoltageFilterSwitches, vcVoltageFiltersNum(), filterIdx);
    if (result == Success) {
        vcVoltageFilters.select(filterIdx);
    }
    return result;
}

ErrorCodes_t TravikDevice::setCcCurrentFilter(uint16_t filterIdx, bool /*apply*/)
{
    const CommandLock command(commandMutex);
    const ErrorCodes_t result = switches.selectOption(
        switches.tables().ccCurrentFilterSwitches, ccCurrentFiltersNum(), filterIdx);
    if (result == Success) {
        ccCurrentFilters.select(filterIdx);
    }
    return result;
}

// ---- sampling rate ------------------------------------------------------------------

ErrorCodes_t TravikDevice::setSamplingRate(uint16_t rateIdx, bool apply)
{
    const CommandLock command(commandMutex);
    return setSamplingRateHeld(rateIdx, apply);
}

ErrorCodes_t TravikDevice::setSamplingRateHeld(uint16_t rateIdx, bool /*apply*/)
{
    if (rateIdx >= samplingRatesNum() || rateIdx >= samplingRatesArray().size()) {
        return ErrorValueOutOfRange;
    }
    const ErrorCodes_t result = sendCommandHeld(TravikOpSamplingRate, {rateIdx}, 1);
    // The amplifier restarts its acquisition with a reset pulse, whatever it
    // answered.
    resetHwHeld(true, true);
    deviceClock().sleepFor(std::chrono::milliseconds(std::max(0, hwResetPulseMs)));
    resetHwHeld(false, true);
    if (result != Success) {
        // The amplifier did not take the rate: the data keep the old one.
        return result;
    }
    {
        const std::lock_guard<std::mutex> lock(ljMutex);
        samplingRates.select(rateIdx);
        samplingRate = samplingRatesArray()[rateIdx];
        if (rateIdx < realSamplingRatesArray.size()) {
            integrationStep = realSamplingRatesArray[rateIdx];
        }
    }
    computeFilterCoefficients();
    return Success;
}

// ---- readouts -----------------------------------------------------------------------

ErrorCodes_t TravikDevice::selectReadoutHeld(uint16_t registersNum,
    const std::vector<uint16_t>& values, const std::vector<uint16_t>& registers, uint16_t value)
{
    if (registersNum == 0) {
        return ErrorFeatureNotImplemented;
    }
    if (std::find(values.begin(), values.end(), value) == values.end()) {
        return ErrorValueOutOfRange;
    }
    std::vector<uint16_t> payload;
    for (uint16_t k = 0; k < registersNum && k < registers.size(); ++k) {
        payload.push_back(registers[k]);
        payload.push_back(value);
    }
    const ErrorCodes_t result
        = sendCommandHeld(TravikOpRegisters, payload, static_cast<uint16_t>(payload.size()));
    if (result != Success) {
        return result;
    }
    {
        // The data consumer's offset correction reads it under this lock.
        const std::lock_guard<std::mutex> lock(ljMutex);
        selectedVoltageReadoutIdx = value;
    }
    selectReadoutCorrections();
    return Success;
}

ErrorCodes_t TravikDevice::selectVoltageReadout(uint16_t value, bool apply)
{
    const CommandLock command(commandMutex);
    return selectVoltageReadoutHeld(value, apply);
}

ErrorCodes_t TravikDevice::selectVoltageReadoutHeld(uint16_t value, bool /*apply*/)
{
    return selectReadoutHeld(
        voltageReadoutRegistersNum, voltageReadoutValues, voltageReadoutRegisters, value);
}

ErrorCodes_t TravikDevice::selectCurrentReadout(uint16_t value, bool apply)
{
    const CommandLock command(commandMutex);
    return selectCurrentReadoutHeld(value, apply);
}

ErrorCodes_t TravikDevice::selectCurrentReadoutHeld(uint16_t value, bool /*apply*/)
{
    return selectReadoutHeld(
        currentReadoutRegistersNum, currentReadoutValues, currentReadoutRegisters, value);
}

// ---- clamping modality --------------------------------------------------------------

ErrorCodes_t TravikDevice::setClampingModalityByIndex(
    uint32_t modalityIdx, bool /*apply*/, bool stopProtocolFirst)
{
    const CommandLock command(commandMutex);
    if (modalityIdx >= clampingModalitiesNum() || modalityIdx >= clampingModalitiesArray().size()) {
        return ErrorValueOutOfRange;
    }
    if (modalityIdx == selectedClampingModalityIdx() && clampingModalitySet) {
        return Success;
    }
    ErrorCodes_t firstFailure = Success;
    // A step the model does not have is not a failure of the change.
    const auto step = [&firstFailure](ErrorCodes_t result) {
        if (firstFailure == Success && result != Success && result != ErrorFeatureNotImplemented
            && result != ErrorValueOutOfRange) {
            firstFailure = result;
        }
    };
    if (stopProtocolFirst) {
        // A model without protocols has nothing to stop; any other failure
        // of the stop is answered (a protocol may still run), never taken
        // for a step the model lacks.
        const ErrorCodes_t stopped = stopProtocolHeld();
        if (stopped != Success && (protocolsImplemented || stopped != ErrorFeatureNotImplemented)) {
            firstFailure = stopped;
        }
    }
    clampingModalitySet = true;
    clampingModalities.select(modalityIdx);
    previousClampingModality = selectedClampingModality;
    selectedClampingModality = clampingModalitiesArray()[modalityIdx];
    const bool fromCurrentClamp
        = previousClampingModality == ZeroCurrentClamp || previousClampingModality == CurrentClamp;
    const auto setFilterFlags = [this](bool voltage, bool current) {
        const std::lock_guard<std::mutex> lock(ljMutex);
        dataFilter.setVoltageFlag(voltage);
        dataFilter.setCurrentFlag(current);
    };
    const auto updateHoldingRegisters = [&] {
        for (uint16_t c = 0; c < currentChannelsNum; ++c) {
            step(updateLiquidJunctionVoltageHeld(c, true));
        }
    };

    switch (selectedClampingModality) {
    case VoltageClamp:
        setFilterFlags(false, true);
        updateHoldingRegisters();
        step(enableCcCompensationsHeld(false, true));
        step(turnVcCurrentReaderOnHeld(true, true));
        step(turnVcVoltageStimulusOnHeld(true, true));
        step(turnCcCurrentStimulusOnHeld(false, true));
        step(turnCcVoltageReaderOnHeld(false, true));
        if (fromCurrentClamp) {
            step(setVcCurrentRangeHeld(static_cast<uint16_t>(storedVcCurrentRangeIdx), true));
        }
        step(setVcVoltageRangeHeld(static_cast<uint16_t>(selectedVcVoltageRangeIdx()), true));
        step(enableVcCompensationsHeld(true, true));
        step(selectVoltageReadoutHeld(0, true));
        step(selectCurrentReadoutHeld(0, true));
        break;
    case ZeroCurrentClamp:
    case CurrentClamp: {
        setFilterFlags(true, false);
        updateHoldingRegisters();
        if (previousClampingModality == VoltageClamp) {
            step(enableVcCompensationsHeld(false, true));
            storedVcCurrentRangeIdx = selectedVcCurrentRangeIdx();
            RangedMeasurement_t largest;
            uint32_t largestIdx = 0;
            if (getMaxVCCurrentRange(largest, largestIdx) == Success) {
                step(setVcCurrentRangeHeld(static_cast<uint16_t>(largestIdx), true));
            }
        }
        step(turnCcVoltageReaderOnHeld(true, true));
        step(turnCcCurrentStimulusOnHeld(selectedClampingModality == CurrentClamp, true));
        step(turnVcVoltageStimulusOnHeld(false, true));
        step(turnVcCurrentReaderOnHeld(false, true));
        step(setCcCurrentRangeHeld(static_cast<uint16_t>(selectedCcCurrentRangeIdx()), true));
        step(setCcVoltageRangeHeld(static_cast<uint16_t>(selectedCcVoltageRangeIdx()), true));
        step(enableCcCompensationsHeld(true, true));
        step(selectVoltageReadoutHeld(1, true));
        step(selectCurrentReadoutHeld(1, true));
        break;
    }
    case DynamicClamp:
        setFilterFlags(false, false);
        break;
    default:
        break;
    }
    return firstFailure;
}
