/*
 * Limits the output trigger events to 21 on top of the V03 record. V01 starts from the result in
 * turn, so what is set here holds there too unless overwritten.
 */
#include "devicelib/ftdi/models/TravikMirelZQ1D_V02.h"

#include <utility>

TravikModelRecord_t TravikMirelZQ1D_V02::modelRecord()
{
    TravikModelRecord_t r = TravikMirelZQ1D_V03::modelRecord();
    r.upgradeNotes += "- Increased maximum amout of output trigger events\n";
    r.fwName = r.deviceName + "_V02";
    r.maxOutputTriggerEventsNum = 21;
    return r;
}

TravikMirelZQ1D_V02::TravikMirelZQ1D_V02(std::string deviceId)
    : TravikMirelZQ1D_V03(std::move(deviceId), modelRecord())
{ }

TravikMirelZQ1D_V02::TravikMirelZQ1D_V02(std::string deviceId, const TravikModelRecord_t& record)
    : TravikMirelZQ1D_V03(std::move(deviceId), record)
{ }
