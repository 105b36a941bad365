/*
 * Presents the ZQ1F_4D PCBV02 V04 amplifier under the 4F name and relabels two bits of switch word
 * 1.
 */
#include "devicelib/ftdi/models/TravikMirelZQ1F_4F_PCBV02_V04.h"

#include <utility>

TravikModelRecord_t TravikMirelZQ1F_4F_PCBV02_V04::modelRecord()
{
    TravikModelRecord_t r = TravikMirelZQ1F_4D_PCBV02_V04::modelRecord();
    r.deviceName = "MirelZq1F_4F";
    r.fwName = r.deviceName + "_V04";
    // Only labels change here, for masks 0x0002 and 0x0100; the switch tables copied from the base
    // record stay as they are.
    r.switchWordsNames[1][1] = "Calib_EN";
    r.switchWordsNames[1][8] = "CC_EN";
    return r;
}

TravikMirelZQ1F_4F_PCBV02_V04::TravikMirelZQ1F_4F_PCBV02_V04(std::string deviceId)
    : TravikMirelZQ1F_4D_PCBV02_V04(std::move(deviceId), modelRecord())
{ }

TravikMirelZQ1F_4F_PCBV02_V04::TravikMirelZQ1F_4F_PCBV02_V04(
    std::string deviceId, const TravikModelRecord_t& record)
    : TravikMirelZQ1F_4D_PCBV02_V04(std::move(deviceId), record)
{ }
