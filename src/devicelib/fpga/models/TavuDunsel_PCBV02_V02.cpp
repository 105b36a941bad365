/*
 * Copies the other board's record, swaps the bitstream name, empties the voltage filters, and
 * builds the device from the result.
 */
#include "devicelib/fpga/models/TavuDunsel_PCBV02_V02.h"

#include <utility>

TavuModelRecord_t TavuDunsel_PCBV02_V02::modelRecord()
{
    TavuModelRecord_t r = TavuDunsel_PCBV01_V02::modelRecord();
    r.bitstreamFileName = "Dunsel_V0_6_pcbV2.bit";
    r.vcVoltageFiltersArray.clear();
    r.defaultVcVoltageFilterIdx = 0;
    return r;
}

TavuDunsel_PCBV02_V02::TavuDunsel_PCBV02_V02(std::string deviceId)
    : TavuDunsel_PCBV01_V02(std::move(deviceId), modelRecord())
{ }
