// What the settings part (TravikSettings) has the device do: the range
// change that the switch words carry, the model's hooks and the device's
// Held forms, which a model may change.
#include "devicelib/ftdi/TravikDevice.h"

ErrorCodes_t TravikDevice::SettingsLink::sendRangeSwitches(const MultiSwitchTable_t& table,
    uint32_t count, uint16_t idx, const RangeResolutions_t& to, bool changes)
{
    device_.rangeChanges.stage(changes, to);
    const ErrorCodes_t result = device_.switches.selectOption(table, count, idx);
    const bool announced = device_.rangeChanges.unstage();
    if (result == Success && changes && !announced) {
        // Accepted without an acknowledgement to mark it (the threads do
        // not run, or the model sends the switch words unacknowledged).
        device_.markRangeChangeNow(to);
    }
    return result;
}

bool TravikDevice::SettingsLink::largestVcCurrentRange(uint32_t& idx)
{
    RangedMeasurement_t largest;
    return device_.getMaxVCCurrentRange(largest, idx) == Success;
}

ErrorCodes_t TravikDevice::SettingsLink::selectRange(TravikSignal_t signal, uint16_t rangeIdx)
{
    switch (signal) {
    case TravikVcCurrent:
        return device_.setVcCurrentRangeHeld(rangeIdx, true);
    case TravikVcVoltage:
        return device_.setVcVoltageRangeHeld(rangeIdx, true);
    case TravikCcCurrent:
        return device_.setCcCurrentRangeHeld(rangeIdx, true);
    case TravikCcVoltage:
    default:
        return device_.setCcVoltageRangeHeld(rangeIdx, true);
    }
}

ErrorCodes_t TravikDevice::SettingsLink::selectReadout(TravikReadout_t readout, uint16_t value)
{
    return readout == TravikVoltageReadout ? device_.selectVoltageReadoutHeld(value, true)
                                           : device_.selectCurrentReadoutHeld(value, true);
}
