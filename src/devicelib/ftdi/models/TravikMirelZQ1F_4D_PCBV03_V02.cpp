/*
 * Lowers the output trigger events to 21 in the PCBV03_V03 record, for this board revision and for
 * the PCBV02_V02 model built on it. The constructors only carry the finished record on to the base
 * class.
 */
#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV03_V02.h"

#include <utility>

TravikModelRecord_t TravikMirelZQ1F_4D_PCBV03_V02::modelRecord()
{
    TravikModelRecord_t r = TravikMirelZQ1F_4D_PCBV03_V03::modelRecord();
    r.upgradeNotes += "- Increased maximum amout of output trigger events\n";
    r.fwName = r.deviceName + "_PCBV03_V02";
    r.maxOutputTriggerEventsNum = 21;
    return r;
}

TravikMirelZQ1F_4D_PCBV03_V02::TravikMirelZQ1F_4D_PCBV03_V02(std::string deviceId)
    : TravikMirelZQ1F_4D_PCBV03_V03(std::move(deviceId), modelRecord())
{ }

TravikMirelZQ1F_4D_PCBV03_V02::TravikMirelZQ1F_4D_PCBV03_V02(
    std::string deviceId, const TravikModelRecord_t& record)
    : TravikMirelZQ1F_4D_PCBV03_V03(std::move(deviceId), record)
{ }
