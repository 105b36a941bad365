/*
 * Differs from firmware V01 only in the protocol item limit, set once the base is built.
 */
#include "devicelib/ftdi/models/TravikGorskDurvane_zq3ab_artix7_PCBV02_V02.h"

#include <utility>

TravikGorskDurvane_zq3ab_artix7_PCBV02_V02::TravikGorskDurvane_zq3ab_artix7_PCBV02_V02(
    std::string deviceId)
    : TravikGorskDurvane_zq3ab_artix7_PCBV02_V01(std::move(deviceId))
{
    protocolMaxItemsNum = 255;
}
