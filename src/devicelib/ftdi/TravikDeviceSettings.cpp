// What the settings part (TravikSettings) has the device do beyond the
// model's hooks and the device's Held forms: the range change that the
// switch words carry, and the largest voltage-clamp current range.
#include "devicelib/ftdi/TravikDevice.h"

ErrorCodes_t TravikDevice::sendRangeSwitches(const MultiSwitchTable_t& table, uint32_t count,
    uint16_t idx, const RangeResolutions_t& to, bool changes)
{
    rangeChanges.stage(changes, to);
    const ErrorCodes_t result = switches.selectOption(table, count, idx);
    const bool announced = rangeChanges.unstage();
    if (result == Success && changes && !announced) {
        // Accepted without an acknowledgement to mark it (the threads do
        // not run, or the model sends the switch words unacknowledged).
        rangeChanges.markNow(to);
    }
    return result;
}

bool TravikDevice::largestVcCurrentRange(uint32_t& idx)
{
    RangedMeasurement_t largest;
    return getMaxVCCurrentRange(largest, idx) == Success;
}
