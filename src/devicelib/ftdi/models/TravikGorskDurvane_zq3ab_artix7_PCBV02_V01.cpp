/*
 * Keeps the PCBV01 wiring and replaces its boot mode 1 with 0 after that constructor has run.
 */
#include "devicelib/ftdi/models/TravikGorskDurvane_zq3ab_artix7_PCBV02_V01.h"

#include <utility>

TravikGorskDurvane_zq3ab_artix7_PCBV02_V01::TravikGorskDurvane_zq3ab_artix7_PCBV02_V01(
    std::string deviceId)
    : TravikGorskDurvane_zq3ab_artix7_PCBV01(std::move(deviceId))
{
    spiBootMode = 0;
}
