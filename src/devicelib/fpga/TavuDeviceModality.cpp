// The clamping modality of the FPGA-board devices, per channel and for the
// whole device with every setting that depends on it, and the switches that
// start and stop the offset-recalibration and liquid-junction procedures of
// the procedure worker.
#include "devicelib/fpga/TavuDevice.h"

#include <utility>

// ---- per-channel modality ---------------------------------------------------------

ErrorCodes_t TavuDevice::setChannelsClampingModality(
    std::vector<uint16_t> channelIndexes, std::vector<ClampingModality_t> modalities, bool apply)
{
    const CommandLock command(commandMutex);
    return setChannelsClampingModalityHeld(std::move(channelIndexes), std::move(modalities), apply);
}

// ---- device modality -----------------------------------------------------------------

ErrorCodes_t TavuDevice::setClampingModalityByIndex(
    uint32_t modalityIdx, bool apply, bool stopProtocolFirst)
{
    const CommandLock command(commandMutex);
    if (modalityIdx >= clampingModalitiesNum() || modalityIdx >= clampingModalitiesArray().size()) {
        return ErrorValueOutOfRange;
    }
    if (modalityIdx == selectedClampingModalityIdx() && clampingModalitySet) {
        return Success;
    }
    if (stopProtocolFirst) {
        stopProtocolHeld();
    }
    clampingModalitySet = true;
    clampingModalities.select(modalityIdx);
    previousClampingModality = selectedClampingModality;
    selectedClampingModality = clampingModalitiesArray()[modalityIdx];
    if (coders.record().clampingModalityCoder != nullptr) {
        encodeBool(coders.record().clampingModalityCoder, modalityIdx);
    }

    switch (selectedClampingModality) {
    case VoltageClamp:
        followVoltageClamp();
        break;
    case ZeroCurrentClamp:
        followCurrentClamp(false);
        break;
    case CurrentClamp:
        followCurrentClamp(true);
        break;
    case DynamicClamp:
        setDataFilterSignals(false, false);
        break;
    default:
        break;
    }
    queueIfApplied(apply);
    // Some follow-ups queue whatever apply says: the link is reported in
    // any case.
    return linkStatus();
}

void TavuDevice::setDataFilterSignals(bool voltages, bool currents)
{
    {
        const std::lock_guard<std::mutex> lock(ljMutex);
        dataFilter.setVoltageFlag(voltages);
        dataFilter.setCurrentFlag(currents);
    }
    // The coefficients are built for the signals the filter treats; the
    // old ones would go on filtering the other signal.
    computeFilterCoefficients();
}

void TavuDevice::followVoltageClamp()
{
    // The recorded signal is the current now.
    setDataFilterSignals(false, true);
    junctionVoltages.followVoltageClamp(junctionSettings());

    enableCcCompensationsHeld(false, false);
    turnVcCurrentReaderOnHeld(true, false);
    turnVcVoltageStimulusOnHeld(true, true);
    turnCcCurrentStimulusOnHeld(false, false);
    turnCcVoltageReaderOnHeld(false, false);
    // Back from another modality, the range that was selected when voltage
    // clamp was left.
    const uint32_t currentRangeIdx = previousClampingModality == VoltageClamp
        ? selectedVcCurrentRangeIdx()
        : storedVcCurrentRangeIdx;
    setVcCurrentRangeHeld(static_cast<uint16_t>(currentRangeIdx), false);
    setVcVoltageRangeHeld(static_cast<uint16_t>(selectedVcVoltageRangeIdx()), false);
    enableVcCompensationsHeld(true, false);
    selectVoltageReadoutHeld(0, false);
    selectCurrentReadoutHeld(0, false);
}

void TavuDevice::followCurrentClamp(bool currentStimulus)
{
    // The recorded signal is the voltage now.
    setDataFilterSignals(true, false);
    junctionVoltages.followCurrentClamp(junctionSettings());

    if (previousClampingModality == VoltageClamp) {
        enableVcCompensationsHeld(false, false);
        // Kept for the return to voltage clamp; meanwhile the widest range
        // protects the current reader, and goes out at once.
        storedVcCurrentRangeIdx = selectedVcCurrentRangeIdx();
        RangedMeasurement_t widest;
        uint32_t widestIdx = 0;
        if (getMaxVCCurrentRange(widest, widestIdx) == Success) {
            setVcCurrentRangeHeld(static_cast<uint16_t>(widestIdx), true);
        }
    }
    turnCcVoltageReaderOnHeld(true, false);
    turnCcCurrentStimulusOnHeld(currentStimulus, true);
    turnVcVoltageStimulusOnHeld(false, false);
    turnVcCurrentReaderOnHeld(false, false);
    setCcCurrentRangeHeld(static_cast<uint16_t>(selectedCcCurrentRangeIdx()), false);
    setCcVoltageRangeHeld(static_cast<uint16_t>(selectedCcVoltageRangeIdx()), false);
    enableCcCompensationsHeld(true, false);
    selectVoltageReadoutHeld(1, false);
    selectCurrentReadoutHeld(1, false);
}

// ---- procedure switches ---------------------------------------------------------------

ErrorCodes_t TavuDevice::turnOffsetRecalibrationOnOff(
    std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool apply)
{
    // commandMutex before ljMutex, which the request holds while it calls
    // back to encode.
    const CommandLock command(commandMutex);
    return switchProcedure(false, channelIndexes, onValues, apply);
}

ErrorCodes_t TavuDevice::turnLjcOnOff(
    std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool apply)
{
    const CommandLock command(commandMutex);
    return switchProcedure(true, channelIndexes, onValues, apply);
}

ErrorCodes_t TavuDevice::switchProcedure(bool liquidJunction,
    const std::vector<uint16_t>& channelIndexes, const std::vector<bool>& onValues, bool apply)
{
    const ErrorCodes_t checked
        = switches.checkProcedureChannels(currentChannelsNum, channelIndexes, onValues.size());
    if (checked != Success) {
        return checked;
    }
    const auto perChannel = [this, liquidJunction](uint16_t ch, bool on) {
        switches.switchProcedureChannel(ch, on, liquidJunction);
    };
    // The request refuses, changing nothing, while the other procedure is
    // active; otherwise it starts and stops the channels' machines.
    const ErrorCodes_t result = liquidJunction
        ? procedures.requestLiquidJunction(channelIndexes, onValues, perChannel)
        : procedures.requestOffsetRecalibration(channelIndexes, onValues, perChannel);
    if (result != Success) {
        return result;
    }
    return queueIfApplied(apply);
}
