/*
 * Copies the fw_v04 record, replaces its bitstream name and boot wait, and passes it to the base's
 * protected constructor, which applies it.
 */
#include "devicelib/fpga/models/TavuHarvel_prot_v04_fw_v03.h"

#include <utility>

TavuHarvelRecord_t TavuHarvel_prot_v04_fw_v03::modelRecord()
{
    TavuHarvelRecord_t r = TavuHarvel_prot_v04_fw_v04::modelRecord();
    r.bitstreamFileName = "Harvel_V03.bit";
    r.bootWaitSeconds = 21;
    return r;
}

TavuHarvel_prot_v04_fw_v03::TavuHarvel_prot_v04_fw_v03(std::string deviceId)
    : TavuHarvel_prot_v04_fw_v04(std::move(deviceId), modelRecord())
{ }
