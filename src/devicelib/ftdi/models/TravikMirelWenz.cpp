/*
 * Changes the channel letters in the V03 record before the base constructor receives it, leaving
 * every other entry as inherited.
 */
#include "devicelib/ftdi/models/TravikMirelWenz.h"

#include <utility>

TravikModelRecord_t TravikMirelWenz::modelRecord()
{
    TravikModelRecord_t r = TravikMirelZQ1D_V03::modelRecord();
    r.spiChannel = 'B';
    r.rxChannel = 'A';
    r.txChannel = 'A';
    return r;
}

TravikMirelWenz::TravikMirelWenz(std::string deviceId)
    : TravikMirelZQ1D_V03(std::move(deviceId), modelRecord())
{ }
