/*
 * Switches repetitive triggers off in the V04 record and appends the matching note. Older
 * revisions append theirs after it, so upgradeNotes runs from the newest change back to the
 * oldest.
 */
#include "devicelib/ftdi/models/TravikMirelZQ1D_V03.h"

#include <utility>

TravikModelRecord_t TravikMirelZQ1D_V03::modelRecord()
{
    TravikModelRecord_t r = TravikMirelZQ1D_V04::modelRecord();
    r.upgradeNotes += "- Repetitive output trigger events\n";
    r.fwName = r.deviceName + "_V03";
    r.repetitiveTriggersAvailable = false;
    return r;
}

TravikMirelZQ1D_V03::TravikMirelZQ1D_V03(std::string deviceId)
    : TravikMirelZQ1D_V04(std::move(deviceId), modelRecord())
{ }

TravikMirelZQ1D_V03::TravikMirelZQ1D_V03(std::string deviceId, const TravikModelRecord_t& record)
    : TravikMirelZQ1D_V04(std::move(deviceId), record)
{ }
