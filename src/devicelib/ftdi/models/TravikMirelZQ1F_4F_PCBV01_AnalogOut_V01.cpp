/*
 * Presents the ZQ1F_4D PCBV03 V03 amplifier under the 4F name, with new labels for three switch
 * bits.
 */
#include "devicelib/ftdi/models/TravikMirelZQ1F_4F_PCBV01_AnalogOut_V01.h"

#include <utility>

TravikModelRecord_t TravikMirelZQ1F_4F_PCBV01_AnalogOut_V01::modelRecord()
{
    TravikModelRecord_t r = TravikMirelZQ1F_4D_PCBV03_V03::modelRecord();
    r.deviceName = "MirelZq1F_4F";
    r.fwName = r.deviceName + "_AnalogOut_V01";
    // The indexes are word, then bit, so [1][15] labels mask 0x8000 of word 1; the copied record
    // must already hold these entries.
    r.switchWordsNames[1][1] = "Calib_EN";
    r.switchWordsNames[1][8] = "CC_EN";
    r.switchWordsNames[1][15] = "AnalogOut";
    return r;
}

TravikMirelZQ1F_4F_PCBV01_AnalogOut_V01::TravikMirelZQ1F_4F_PCBV01_AnalogOut_V01(
    std::string deviceId)
    : TravikMirelZQ1F_4D_PCBV03_V03(std::move(deviceId), modelRecord())
{ }

TravikMirelZQ1F_4F_PCBV01_AnalogOut_V01::TravikMirelZQ1F_4F_PCBV01_AnalogOut_V01(
    std::string deviceId, const TravikModelRecord_t& record)
    : TravikMirelZQ1F_4D_PCBV03_V03(std::move(deviceId), record)
{ }
