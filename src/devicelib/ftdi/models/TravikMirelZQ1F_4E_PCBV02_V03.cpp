/*
 * Reuses the ZQ1F_4D PCBV02 V03 record and behaviour, changing only the device and firmware names.
 */
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV02_V03.h"

#include <utility>

TravikModelRecord_t TravikMirelZQ1F_4E_PCBV02_V03::modelRecord()
{
    TravikModelRecord_t r = TravikMirelZQ1F_4D_PCBV02_V03::modelRecord();
    r.deviceName = "MirelZq1F_4E";
    // Built from deviceName, so that must be set first; gives "MirelZq1F_4E_PCBV02_V03".
    r.fwName = r.deviceName + "_PCBV02_V03";
    return r;
}

TravikMirelZQ1F_4E_PCBV02_V03::TravikMirelZQ1F_4E_PCBV02_V03(std::string deviceId)
    : TravikMirelZQ1F_4D_PCBV02_V03(std::move(deviceId), modelRecord())
{ }

TravikMirelZQ1F_4E_PCBV02_V03::TravikMirelZQ1F_4E_PCBV02_V03(
    std::string deviceId, const TravikModelRecord_t& record)
    : TravikMirelZQ1F_4D_PCBV02_V03(std::move(deviceId), record)
{ }
