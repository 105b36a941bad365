// The device-wide clamping modality of the FPGA-board devices and the
// settings that follow it.
#include "devicelib/fpga/TavuModalitySwitch.h"

TavuModalitySwitch::TavuModalitySwitch(TavuCommandLink& commands, TavuModalityLink& device,
    const TavuCoderRecord_t& coders, const Settings_t& settings)
    : commands_(commands)
    , device_(device)
    , coders_(coders)
    , settings_(settings)
{ }

ErrorCodes_t TavuModalitySwitch::select(uint32_t modalityIdx, bool apply, bool stopProtocolFirst)
{
    const Settings_t& s = settings_;
    if (modalityIdx >= s.modalities.count() || modalityIdx >= s.modalities.entries().size()) {
        return ErrorValueOutOfRange;
    }
    if (modalityIdx == s.modalities.selectedIdx() && s.modalitySet) {
        return Success;
    }
    if (stopProtocolFirst) {
        device_.stopProtocolHeld();
    }
    s.modalitySet = true;
    s.modalities.select(modalityIdx);
    s.previousModality = s.modality;
    s.modality = s.modalities.entries()[modalityIdx];
    if (coders_.clampingModalityCoder != nullptr) {
        commands_.encodeBool(coders_.clampingModalityCoder, modalityIdx);
    }

    switch (s.modality) {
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
        device_.setDataFilterSignals(false, false);
        break;
    default:
        break;
    }
    commands_.queueIfApplied(apply);
    // Some follow-ups queue whatever apply says: the link is reported in
    // any case.
    return commands_.commandLinkStatus();
}

void TavuModalitySwitch::followVoltageClamp()
{
    const Settings_t& s = settings_;
    // The recorded signal is the current now.
    device_.setDataFilterSignals(false, true);
    device_.junctionFollowsModality(true);

    device_.enableCcCompensationsHeld(false, false);
    device_.turnVcCurrentReaderOnHeld(true, false);
    device_.turnVcVoltageStimulusOnHeld(true, true);
    device_.turnCcCurrentStimulusOnHeld(false, false);
    device_.turnCcVoltageReaderOnHeld(false, false);
    // Back from another modality, the range that was selected when voltage
    // clamp was left.
    const uint32_t currentRangeIdx = s.previousModality == VoltageClamp
        ? s.vcCurrentRanges.selectedIdx()
        : s.storedVcCurrentRangeIdx;
    device_.setVcCurrentRangeHeld(static_cast<uint16_t>(currentRangeIdx), false);
    device_.setVcVoltageRangeHeld(static_cast<uint16_t>(s.vcVoltageRanges.selectedIdx()), false);
    device_.enableVcCompensationsHeld(true, false);
    device_.selectVoltageReadoutHeld(0, false);
    device_.selectCurrentReadoutHeld(0, false);
}

void TavuModalitySwitch::followCurrentClamp(bool currentStimulus)
{
    const Settings_t& s = settings_;
    // The recorded signal is the voltage now.
    device_.setDataFilterSignals(true, false);
    device_.junctionFollowsModality(false);

    if (s.previousModality == VoltageClamp) {
        device_.enableVcCompensationsHeld(false, false);
        // Kept for the return to voltage clamp; meanwhile the widest range
        // protects the current reader, and goes out at once.
        s.storedVcCurrentRangeIdx = s.vcCurrentRanges.selectedIdx();
        uint32_t widestIdx = 0;
        if (device_.widestVcCurrentRange(widestIdx)) {
            device_.setVcCurrentRangeHeld(static_cast<uint16_t>(widestIdx), true);
        }
    }
    device_.turnCcVoltageReaderOnHeld(true, false);
    device_.turnCcCurrentStimulusOnHeld(currentStimulus, true);
    device_.turnVcVoltageStimulusOnHeld(false, false);
    device_.turnVcCurrentReaderOnHeld(false, false);
    device_.setCcCurrentRangeHeld(static_cast<uint16_t>(s.ccCurrentRanges.selectedIdx()), false);
    device_.setCcVoltageRangeHeld(static_cast<uint16_t>(s.ccVoltageRanges.selectedIdx()), false);
    device_.enableCcCompensationsHeld(true, false);
    device_.selectVoltageReadoutHeld(1, false);
    device_.selectCurrentReadoutHeld(1, false);
}
