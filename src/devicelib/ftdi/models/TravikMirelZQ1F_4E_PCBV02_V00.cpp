/*
 * Adapts the ZQ1F_4D PCBV02 V01 record and replaces how a readout choice is applied. Filter flags
 * and stored offset are set together under ljMutex; the filter coefficients are recomputed from
 * the new state after the lock is released.
 */
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV02_V00.h"

#include <mutex>
#include <utility>

TravikModelRecord_t TravikMirelZQ1F_4E_PCBV02_V00::modelRecord()
{
    TravikModelRecord_t r = TravikMirelZQ1F_4D_PCBV02_V01::modelRecord();
    r.deviceName = "MirelZq1F_4E";
    r.fwName = r.deviceName + "_PCBV02_V00";
    r.upgradeNotes += "- Implemented programmable digital output\n";
    r.maxOutputTriggerEventsNum = 1;
    r.voltageReadoutValues = {1};
    return r;
}

TravikMirelZQ1F_4E_PCBV02_V00::TravikMirelZQ1F_4E_PCBV02_V00(std::string deviceId)
    : TravikMirelZQ1F_4D_PCBV02_V01(std::move(deviceId), modelRecord())
{ }

ErrorCodes_t TravikMirelZQ1F_4E_PCBV02_V00::selectReadoutCorrections()
{
    {
        const std::lock_guard<std::mutex> lock(ljMutex);
        // An index other than 0 or 1 leaves the current flag as it was.
        if (selectedVoltageReadoutIdx == 0) {
            dataFilter.setCurrentFlag(true);
        } else if (selectedVoltageReadoutIdx == 1) {
            dataFilter.setCurrentFlag(false);
        }
        dataFilter.setVoltageFlag(true);
        updateReadoutOffset();
    }
    computeFilterCoefficients();
    return Success;
}

ErrorCodes_t TravikMirelZQ1F_4E_PCBV02_V00::updateReadoutOffset()
{
    // Takes no lock itself; selectReadoutCorrections calls it with ljMutex held.
    readoutOffsetCorrection = offsetInVoltagePrefix();
    return Success;
}
