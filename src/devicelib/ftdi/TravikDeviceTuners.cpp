// The holding values, liquid-junction voltages and calibration offsets go
// through the tuners part (TravikTuners.h) with the selected ranges and the
// values the rest of the system reads.
#include "devicelib/ftdi/TravikDevice.h"

// ---- holding values --------------------------------------------------------------

ErrorCodes_t TravikDevice::setHoldingVoltageTuner(
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> voltages, bool /*apply*/)
{
    // The lock comes before the range index is read, so the range lookup and the tuner call run as
    // one step under commandMutex.
    const CommandLock command(commandMutex);
    return tuners.setHoldingVoltages(channelIndexes, voltages,
        TravikTuners::usableRange(vcVoltageRangesArray(), selectedVcVoltageRangeIdx()),
        selectedVoltageHoldVector, selectedLiquidJunctionVector);
}

// Works like setHoldingVoltageTuner, on the current-clamp current range, but hands over only the
// holding vector: liquid-junction values play no part here.
ErrorCodes_t TravikDevice::setHoldingCurrentTuner(
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> currents, bool /*apply*/)
{
    const CommandLock command(commandMutex);
    return tuners.setHoldingCurrents(channelIndexes, currents,
        TravikTuners::usableRange(ccCurrentRangesArray(), selectedCcCurrentRangeIdx()),
        selectedCurrentHoldVector);
}

// ---- liquid junction ---------------------------------------------------------------

ErrorCodes_t TravikDevice::updateLiquidJunctionVoltage(uint16_t channelIdx, bool apply)
{
    const CommandLock command(commandMutex);
    return updateLiquidJunctionVoltageHeld(channelIdx, apply);
}

// The caller must hold commandMutex, because the selected range and both value vectors are used
// here without a lock. The value of apply has no effect.
ErrorCodes_t TravikDevice::updateLiquidJunctionVoltageHeld(uint16_t channelIdx, bool /*apply*/)
{
    // Both vectors go along, as in setHoldingVoltages and setLiquidJunctions, so the three paths
    // work on the same holding and junction values.
    return tuners.updateLiquidJunction(channelIdx,
        TravikTuners::usableRange(vcVoltageRangesArray(), selectedVcVoltageRangeIdx()),
        selectedVoltageHoldVector, selectedLiquidJunctionVector);
}

ErrorCodes_t TravikDevice::setLiquidJunctionVoltage(
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> voltages, bool /*apply*/)
{
    const CommandLock command(commandMutex);
    return tuners.setLiquidJunctions(channelIndexes, voltages, voltageHoldTunerImplemented,
        TravikTuners::usableRange(vcVoltageRangesArray(), selectedVcVoltageRangeIdx()),
        selectedVoltageHoldVector, selectedLiquidJunctionVector);
}

// ---- calibration offsets ------------------------------------------------------------

TravikTuners::CalibOffset_t TravikDevice::vcCurrentOffset()
{
    // Takes the range index selected at the moment of the call, so it is built anew for each
    // operation, under commandMutex, as both callers do. The channel count matches the table
    // loadCalibration sets up: one row per voltage-clamp current range, one entry per current
    // channel.
    return TravikTuners::CalibOffset_t{vcCurrentOffsetImplemented, currentChannelsNum,
        selectedVcCurrentRangeIdx(), vcCurrentRangesArray(), calibration.params().vcCurrentOffsets,
        tuners.registers().vcCurrentOffsetRegister};
}

TravikTuners::CalibOffset_t TravikDevice::ccVoltageOffset()
{
    // Current clamp measures voltage, so the count is voltageChannelsNum, the row length that
    // loadCalibration gives ccVoltageOffsets.
    return TravikTuners::CalibOffset_t{ccVoltageOffsetImplemented, voltageChannelsNum,
        selectedCcVoltageRangeIdx(), ccVoltageRangesArray(), calibration.params().ccVoltageOffsets,
        tuners.registers().ccVoltageOffsetRegister};
}

ErrorCodes_t TravikDevice::setCalibVcCurrentOffset(
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> offsets, bool /*apply*/)
{
    const CommandLock command(commandMutex);
    return tuners.setCalibOffsets(vcCurrentOffset(), channelIndexes, offsets);
}

ErrorCodes_t TravikDevice::updateCalibVcCurrentOffset(
    std::vector<uint16_t> channelIndexes, bool /*apply*/)
{
    const CommandLock command(commandMutex);
    // No offsets come in here: beyond the channel indexes, the tuners get only the descriptor with
    // its calibration table.
    return tuners.updateCalibOffsets(vcCurrentOffset(), channelIndexes);
}

ErrorCodes_t TravikDevice::setCalibCcVoltageOffset(
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> offsets, bool /*apply*/)
{
    const CommandLock command(commandMutex);
    return tuners.setCalibOffsets(ccVoltageOffset(), channelIndexes, offsets);
}

ErrorCodes_t TravikDevice::updateCalibCcVoltageOffset(
    std::vector<uint16_t> channelIndexes, bool /*apply*/)
{
    const CommandLock command(commandMutex);
    return tuners.updateCalibOffsets(ccVoltageOffset(), channelIndexes);
}
