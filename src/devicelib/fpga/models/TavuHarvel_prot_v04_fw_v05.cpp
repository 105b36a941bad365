/*
 * Layers one register field on the fw_v04 model: the base constructor applies the record and
 * builds the reference map, then this class builds its added field into the same coders.
 */
#include "devicelib/fpga/models/TavuHarvel_prot_v04_fw_v05.h"

#include <utility>

TavuHarvelRecord_t TavuHarvel_prot_v04_fw_v05::modelRecord()
{
    TavuHarvelRecord_t r = TavuHarvel_prot_v04_fw_v04::modelRecord();
    r.bitstreamFileName = "Harvel_V05.bit";
    r.bootWaitSeconds = 23;
    return r;
}

TavuHarvel_prot_v04_fw_v05::TavuHarvel_prot_v04_fw_v05(std::string deviceId)
    : TavuHarvel_prot_v04_fw_v05(std::move(deviceId), modelRecord())
{ }

TavuHarvel_prot_v04_fw_v05::TavuHarvel_prot_v04_fw_v05(
    std::string deviceId, const TavuHarvelRecord_t& record)
    : TavuHarvel_prot_v04_fw_v04(std::move(deviceId), record)
{
    // The base constructor builds only from its own static mapWords(), so the added field needs
    // this second build, which revisions passing their own record also get.
    RegisterMap::build(coders.owned(), addedRegisterMap());
}

std::vector<CoderField_t> TavuHarvel_prot_v04_fw_v05::addedRegisterMap()
{
    // The protocol and state-array coders, which the map fills.
    TavuProtocolEncoder::Coders_t& pc = protocolEncoder.coders();
    // clang-format off
    return {
        //                                    word bit bits
        boolField(&pc.protocolResetCoder,     4,   14, 1),
    };
    // clang-format on
}
