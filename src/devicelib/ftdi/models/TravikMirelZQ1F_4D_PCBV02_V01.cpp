/*
 * Clears both holding tuners in the PCBV02_V02 record and adds a note for each. The firmware name
 * is rebuilt from deviceName, so the suffix replaces the inherited one, and a further revision
 * could start from this record the same way.
 */
#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV02_V01.h"

#include <utility>

TravikModelRecord_t TravikMirelZQ1F_4D_PCBV02_V01::modelRecord()
{
    TravikModelRecord_t r = TravikMirelZQ1F_4D_PCBV02_V02::modelRecord();
    r.upgradeNotes += "- Implemented holding voltage tuner\n";
    r.upgradeNotes += "- Implemented holding current tuner\n";
    r.fwName = r.deviceName + "_PCBV02_V01";
    r.voltageHoldTunerImplemented = false;
    r.currentHoldTunerImplemented = false;
    return r;
}

TravikMirelZQ1F_4D_PCBV02_V01::TravikMirelZQ1F_4D_PCBV02_V01(std::string deviceId)
    : TravikMirelZQ1F_4D_PCBV02_V02(std::move(deviceId), modelRecord())
{ }

TravikMirelZQ1F_4D_PCBV02_V01::TravikMirelZQ1F_4D_PCBV02_V01(
    std::string deviceId, const TravikModelRecord_t& record)
    : TravikMirelZQ1F_4D_PCBV02_V02(std::move(deviceId), record)
{ }
