/*
 * Builds the eight-channel model from the record that TravikFenraDurvane::partnerRecord() makes
 * for that channel count, changing the names and readout values, and borrows its readout offset
 * from TravikFenraZQ2F and its sampling-rate switches from TravikMirelZQ2F.
 */
#include "devicelib/ftdi/models/TravikGorskDurvane.h"

#include "devicelib/ftdi/models/TravikFenraDurvane.h"
#include "devicelib/ftdi/models/TravikFenraZQ2F.h"
#include "devicelib/ftdi/models/TravikMirelZQ2F.h"

#include <utility>

namespace {

// The compensation registers start at register 4 of a channel's block.
constexpr uint16_t CompensationRegisterBase = 4;
constexpr uint16_t ChannelsNum = 8;

} // namespace

TravikModelRecord_t TravikGorskDurvane::modelRecord()
{
    TravikModelRecord_t r = TravikFenraDurvane::partnerRecord(ChannelsNum);
    r.deviceName = "GorskDurvane";
    r.fwName = r.deviceName;
    r.voltageReadoutValues = {0, 1, 2, 3};
    r.currentReadoutValues = {0, 1, 2, 3};
    return r;
}

TravikGorskDurvane::TravikGorskDurvane(std::string deviceId)
    : TravikZq2Device(std::move(deviceId), modelRecord(), CompensationRegisterBase,
        TravikFenraZQ2F::readoutOffsetParams)
{
    // Assigned in the body because an inherited member cannot stand in the initializer list.
    samplingRateSwitches = TravikMirelZQ2F::samplingRateSwitchesTable();
}
