/*
 * Adapts the V01 record before handing it to the V01 constructor, appending to the inherited
 * notes.
 */
#include "devicelib/ftdi/models/TravikMirelZQ1D_V00.h"

#include <utility>

TravikModelRecord_t TravikMirelZQ1D_V00::modelRecord()
{
    TravikModelRecord_t r = TravikMirelZQ1D_V01::modelRecord();
    r.upgradeNotes += "- Implemented programmable digital output\n";
    // Built from deviceName, so the inherited fwName plays no part.
    r.fwName = r.deviceName + "_V00";
    r.maxOutputTriggerEventsNum = 1;
    return r;
}

TravikMirelZQ1D_V00::TravikMirelZQ1D_V00(std::string deviceId)
    : TravikMirelZQ1D_V01(std::move(deviceId), modelRecord())
{ }
