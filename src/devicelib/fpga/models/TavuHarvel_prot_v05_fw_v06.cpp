#include "devicelib/fpga/models/TavuHarvel_prot_v05_fw_v06.h"

#include <utility>

TavuHarvelRecord_t TavuHarvel_prot_v05_fw_v06::modelRecord()
{
    TavuHarvelRecord_t r = TavuHarvel_prot_v04_fw_v05::modelRecord();
    r.bitstreamFileName = "Harvel_V06.bit";
    // The receive layout of protocol 5; the tail frame is gone.
    // clang-format off
    r.rxFrames = {
        // kind                 type word  words
        {RxFrameKindData,       0,         768},
        {RxFrameKindHeader,     768,       6},
        {RxFrameKindAuxiliary,  774,       2},
    };
    // clang-format on
    return r;
}

TavuHarvel_prot_v05_fw_v06::TavuHarvel_prot_v05_fw_v06(std::string deviceId)
    : TavuHarvel_prot_v04_fw_v05(std::move(deviceId), modelRecord())
{ }
