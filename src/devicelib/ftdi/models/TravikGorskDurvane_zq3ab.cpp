/*
 * Reuses the four-channel class whole, handing its constructor a record that zq3abRecord() builds
 * for eight channels.
 */
#include "devicelib/ftdi/models/TravikGorskDurvane_zq3ab.h"

#include <utility>

TravikModelRecord_t TravikGorskDurvane_zq3ab::modelRecord()
{
    return zq3abRecord(8);
}

TravikGorskDurvane_zq3ab::TravikGorskDurvane_zq3ab(std::string deviceId)
    : TravikFenraDurvane_zq3ab(std::move(deviceId), modelRecord())
{ }
