/*
 * Builds the V01 record by editing the one V02 returns and passes it up the base constructors, so
 * that the whole chain is set up once from the oldest revision's record.
 */
#include "devicelib/ftdi/models/TravikMirelZQ1D_V01.h"

#include <utility>

TravikModelRecord_t TravikMirelZQ1D_V01::modelRecord()
{
    TravikModelRecord_t r = TravikMirelZQ1D_V02::modelRecord();
    r.upgradeNotes += "- Implemented holding voltage tuner\n";
    r.fwName = r.deviceName + "_V01";
    r.voltageHoldTunerImplemented = false;
    return r;
}

TravikMirelZQ1D_V01::TravikMirelZQ1D_V01(std::string deviceId)
    : TravikMirelZQ1D_V02(std::move(deviceId), modelRecord())
{ }

TravikMirelZQ1D_V01::TravikMirelZQ1D_V01(std::string deviceId, const TravikModelRecord_t& record)
    : TravikMirelZQ1D_V02(std::move(deviceId), record)
{ }
