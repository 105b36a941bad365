/*
 * Sets the channel letters and boot mode after the base constructor, so these values replace the
 * inherited ones.
 */
#include "devicelib/ftdi/models/TravikGorskDurvane_zq3ab_artix7_PCBV01.h"

#include <utility>

TravikGorskDurvane_zq3ab_artix7_PCBV01::TravikGorskDurvane_zq3ab_artix7_PCBV01(std::string deviceId)
    : TravikGorskDurvane_zq3ab(std::move(deviceId))
{
    spiChannel = 'B';
    rxChannel = 'A';
    txChannel = 'A';
    spiBootMode = 1;
}
