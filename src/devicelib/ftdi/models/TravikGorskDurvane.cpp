#include "devicelib/ftdi/models/TravikGorskDurvane.h"

#include "devicelib/ftdi/models/TravikFenraDurvane.h"

#include <utility>

namespace {

// The compensation registers start at register 4 of a channel's block.
constexpr uint16_t CompensationRegisterBase = 4;

} // namespace

TravikModelRecord_t TravikGorskDurvane::modelRecord()
{
    TravikModelRecord_t r = TravikFenraDurvane::partnerRecord(8);
    r.deviceName = "GorskDurvane";
    r.fwName = r.deviceName;
    r.voltageReadoutValues = {0, 1, 2, 3};
    r.currentReadoutValues = {0, 1, 2, 3};
    return r;
}

TravikGorskDurvane::TravikGorskDurvane(std::string deviceId)
    : TravikZq2Device(std::move(deviceId), modelRecord(), CompensationRegisterBase,
        TravikFenraDurvane::readoutOffsetParams)
{
    samplingRateSwitches = TravikFenraDurvane::samplingRateTable();
}
