/*
 * Gives the QuadAnalog model a third, slower voltage filter and its own set of filter patterns.
 */
#include "devicelib/fpga/models/TavuKorvil_SB_PCBV01_V05.h"

#include "devicelib/core/Measurement.h"

#include <utility>

TavuModelRecord_t TavuKorvil_SB_PCBV01_V05::modelRecord()
{
    TavuModelRecord_t r = TavuKorvil_QuadAnalog_PCBV01_V05::modelRecord();
    r.bitstreamFileName = "Korvil_SB_V01.bit";
    r.vcVoltageFiltersArray = measurements({16.0, 1.6, 0.16}, PrefixKilo, "Hz");
    return r;
}

TavuKorvilMapLayout_t TavuKorvil_SB_PCBV01_V05::mapLayout()
{
    TavuKorvilMapLayout_t l = TavuKorvil_QuadAnalog_PCBV01_V05::mapLayout();
    // By index, 16 kHz takes 0x00, 1.6 kHz 0xAA and 0.16 kHz 0xFF; the inherited 0x55 for 1.6 kHz
    // is replaced.
    l.voltageFilterPatterns = {0x00, 0xAA, 0xFF};
    return l;
}

TavuKorvil_SB_PCBV01_V05::TavuKorvil_SB_PCBV01_V05(std::string deviceId)
    : TavuKorvil_QuadAnalog_PCBV01_V05(std::move(deviceId), modelRecord(), mapLayout())
{ }
