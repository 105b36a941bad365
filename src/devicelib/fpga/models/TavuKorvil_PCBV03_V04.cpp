/*
 * Lengthens the register image by two words so that the reaction time fits ahead of the states.
 */
#include "devicelib/fpga/models/TavuKorvil_PCBV03_V04.h"

#include "devicelib/core/Measurement.h"

#include <utility>

TavuModelRecord_t TavuKorvil_PCBV03_V04::modelRecord()
{
    TavuModelRecord_t r = TavuKorvil_PCBV03_V03::modelRecord();
    r.bitstreamFileName = "Korvil_V07.bit";
    r.txDataWords = 442;
    // The limits copied from the base describe 440 words; this makes them 442 words and 221
    // registers.
    deriveMessageLimits(r);
    return r;
}

TavuKorvilMapLayout_t TavuKorvil_PCBV03_V04::mapLayout()
{
    TavuKorvilMapLayout_t l = TavuKorvil_PCBV03_V03::mapLayout();
    // State 19 then starts at 282 + 19 * 8 = 434 and ends at 441, the image's last word.
    l.firstStateWord = 282;
    l.reactionTime = true;
    return l;
}

TavuKorvil_PCBV03_V04::TavuKorvil_PCBV03_V04(std::string deviceId)
    : TavuKorvil_PCBV03_V04(std::move(deviceId), modelRecord(), mapLayout())
{ }

TavuKorvil_PCBV03_V04::TavuKorvil_PCBV03_V04(
    std::string deviceId, const TavuModelRecord_t& record, const TavuKorvilMapLayout_t& layout)
    : TavuKorvil_PCBV03_V03(std::move(deviceId), record, layout)
{ }
