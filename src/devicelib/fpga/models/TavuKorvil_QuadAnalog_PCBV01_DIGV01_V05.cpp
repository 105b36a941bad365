/*
 * Swaps the bitstream name in the QuadAnalog record and leaves the rest to that model.
 */
#include "devicelib/fpga/models/TavuKorvil_QuadAnalog_PCBV01_DIGV01_V05.h"

#include "devicelib/core/Measurement.h"

#include <utility>

TavuModelRecord_t TavuKorvil_QuadAnalog_PCBV01_DIGV01_V05::modelRecord()
{
    TavuModelRecord_t r = TavuKorvil_QuadAnalog_PCBV01_V05::modelRecord();
    r.bitstreamFileName = "Korvil_quad_analog_digv01_V08.bit";
    return r;
}

TavuKorvilMapLayout_t TavuKorvil_QuadAnalog_PCBV01_DIGV01_V05::mapLayout()
{
    return TavuKorvil_QuadAnalog_PCBV01_V05::mapLayout();
}

// The unqualified calls find this class's own static functions, which hide the base's, so the base
// receives the new bitstream name.
TavuKorvil_QuadAnalog_PCBV01_DIGV01_V05::TavuKorvil_QuadAnalog_PCBV01_DIGV01_V05(
    std::string deviceId)
    : TavuKorvil_QuadAnalog_PCBV01_V05(std::move(deviceId), modelRecord(), mapLayout())
{ }
