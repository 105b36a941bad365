/*
 * Derives a two-filter model by copying the PCB V01 record and layout and overriding entries; the
 * constructors hand both to the base, which applies the record before it builds the register map.
 */
#include "devicelib/fpga/models/TavuKorvil_PCBV03_V03.h"

#include "devicelib/core/Measurement.h"

#include <utility>

TavuModelRecord_t TavuKorvil_PCBV03_V03::modelRecord()
{
    TavuModelRecord_t r = TavuKorvil_PCBV01_V03::modelRecord();
    r.bitstreamFileName = "Korvil_V05.bit";
    r.vcVoltageFiltersArray = measurements({16.0, 1.6}, PrefixKilo, "Hz");
    return r;
}

TavuKorvilMapLayout_t TavuKorvil_PCBV03_V03::mapLayout()
{
    TavuKorvilMapLayout_t l = TavuKorvil_PCBV01_V03::mapLayout();
    // Matched by index to the record's filters: 16 kHz takes 0x00, 1.6 kHz takes 0x55.
    l.voltageFilterPatterns = {0x00, 0x55};
    return l;
}

TavuKorvil_PCBV03_V03::TavuKorvil_PCBV03_V03(std::string deviceId)
    : TavuKorvil_PCBV03_V03(std::move(deviceId), modelRecord(), mapLayout())
{ }

TavuKorvil_PCBV03_V03::TavuKorvil_PCBV03_V03(
    std::string deviceId, const TavuModelRecord_t& record, const TavuKorvilMapLayout_t& layout)
    : TavuKorvil_PCBV01_V03(std::move(deviceId), record, layout)
{ }
