#include "devicelib/fpga/models/TavuHarvel_prot_v01_fw_v02.h"

#include "devicelib/core/Measurement.h"
#include "devicelib/fpga/models/TavuHarvel_prot_v04_fw_v04.h"

#include <utility>

TavuHarvelRecord_t TavuHarvel_prot_v01_fw_v02::modelRecord()
{
    // Every table is the reference model's, entry for entry.
    TavuHarvelRecord_t r = TavuHarvel_prot_v04_fw_v04::modelRecord();
    r.bitstreamFileName = "Harvel_V02.bit";
    r.bootWaitSeconds = 20;
    r.clockFrequency = 10000.0;

    // ---- register image: 4504 words of 0, word 2 at 112
    r.txDataWords = 4504;
    deriveMessageLimits(r);
    r.txDefaultWords = {{2, 112}};

    // ---- no stimulus half: its start values keep their generic form
    r.defaultVoltageHalfTuner = {0.0, PrefixNone, "V"};
    r.defaultCurrentHalfTuner = {0.0, PrefixNone, "A"};
    return r;
}

TavuHarvel_prot_v01_fw_v02::TavuHarvel_prot_v01_fw_v02(std::string deviceId)
    : TavuHarvelFamily(std::move(deviceId))
{
    applyModelRecord(modelRecord());
    RegisterMap::build(coders.owned(), harvelRegisterMap(mapWords()));
    // Every channel's compensation state and limits, before any clamping
    // modality is selected.
    initialiseCompensationState();
}

TavuHarvel_prot_v01_fw_v02::~TavuHarvel_prot_v01_fw_v02()
{
    deinitialize();
}

TavuHarvelMapWords_t TavuHarvel_prot_v01_fw_v02::mapWords()
{
    // The reference map without the stimulus half: its 384 words of values
    // (832-1215 there) do not exist, so every block from word 832 on lies
    // 384 words lower, and the items carry no stimulus-half bit.
    TavuHarvelMapWords_t w = TavuHarvel_prot_v04_fw_v04::mapWords().loweredFrom(832, 384);
    w.stimulusHalf = false;
    return w;
}
