/*
 * Differs from the PCBV01 model only in the boot mode, set once the base is built.
 */
#include "devicelib/ftdi/models/TravikGorskDurvane_zq3cd_artix7_PCBV02.h"

#include <utility>

TravikGorskDurvane_zq3cd_artix7_PCBV02::TravikGorskDurvane_zq3cd_artix7_PCBV02(std::string deviceId)
    : TravikGorskDurvane_zq3cd_artix7_PCBV01(std::move(deviceId))
{
    spiBootMode = 0;
}
