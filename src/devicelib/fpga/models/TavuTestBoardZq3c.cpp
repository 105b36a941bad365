#include "devicelib/fpga/models/TavuTestBoardZq3c.h"

#include "devicelib/core/Measurement.h"
#include "devicelib/fpga/models/TavuHarvel_ZQ3c_prot_v06_fw_v01.h"

#include <utility>

TavuHarvelRecord_t TavuTestBoardZq3c::modelRecord()
{
    // The chip's ranges, filters, compensation tables and custom controls
    // are the ZQ3c model's; what follows is what this board changes.
    TavuHarvelRecord_t r = TavuHarvel_ZQ3c_prot_v06_fw_v01::modelRecord();

    // ---- identity; the ZQ3d bench keeps the name
    r.deviceName = "TestBoardZQ3cd";
    r.bitstreamFileName = "TB_ZQ3c_V01.bit";
    r.bootWaitSeconds = 2;
    r.rxStartDelaySeconds = 2;
    r.rxTransferBytes = 0x10000;

    // ---- channels and boards: one chip of 8 channels
    r.voltageChannelsNum = 8;
    r.currentChannelsNum = 8;
    r.totalBoardsNum = 1;

    // ---- receive framing: one sample of every channel per data frame,
    // voltages first; each type word is the previous one plus its length.
    // clang-format off
    r.rxFrames = {
        // kind                 type word  words
        {RxFrameKindData,       0,         16},
        {RxFrameKindHeader,     16,        4},
        {RxFrameKindTail,       20,        1},
        {RxFrameKindAuxiliary,  21,        1},
    };
    // clang-format on

    // ---- register image: 370 words of 0 but every channel's readout-select
    // bit (word 17) and bandwidth code 1 (words 350-351)
    r.txDataWords = 370;
    deriveMessageLimits(r);
    r.txDefaultWords = {{17, 0x00FF}, {350, 0x1111}, {351, 0x1111}};

    // ---- sampling rates: the ZQ3c model's five and 160 kHz, which selects
    // the 100 kHz filters
    r.samplingRatesArray = measurements({5.0, 10.0, 20.0, 40.0, 80.0, 160.0}, PrefixKilo, "Hz");
    r.realSamplingRatesArray
        = measurements({200.0, 100.0, 50.0, 25.0, 12.5, 6.25}, PrefixMicro, "s");
    r.samplingRateCurrentFilterMap = {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 5}, {5, 6}};
    r.samplingRateVoltageFilterMap = r.samplingRateCurrentFilterMap;
    return r;
}

TavuTestBoardZq3c::TavuTestBoardZq3c(std::string deviceId)
    : TavuZq3cFamily(std::move(deviceId))
{
    applyModelRecord(modelRecord());
    RegisterMap::build(coders.owned(), zq3cRegisterMap(mapWords()));
    // Every channel's compensation state and limits, before any clamping
    // modality is selected.
    initialiseCompensationState();
}

TavuTestBoardZq3c::~TavuTestBoardZq3c()
{
    deinitialize();
}

TavuZq3cMapWords_t TavuTestBoardZq3c::mapWords()
{
    // The ZQ3c model's blocks in the same order, one word for each of its
    // 24-word switch blocks; words 1, 2, 5-9, 15, 18, 19, 22 and 369 carry
    // nothing.
    TavuZq3cMapWords_t w;
    // ---- per-channel switches: channel c at word W, bit c
    w.digitalOffsetCompensation = 12;
    w.stimulusOnOff = 13;
    w.channelOnOff = 14;
    w.calibResistor = 16;
    w.vcReadoutSelect = 17;
    w.vcCurrentReaderOnOff = 20;
    w.ccVoltageReaderOnOff = 21;
    w.ccStimulusOnOff = 23;
    // ---- protocol header, then 15 items of 16 words (24-267)
    w.protocolHeader = 24;
    w.protocolItems = 28;
    // ---- one word per channel
    w.holdTuner = 268;
    w.halfTuner = 276;
    w.offsets = 284;
    w.calibShConductance = 288;
    w.stimulusGain = 296;
    w.stimulusOffset = 304;
    w.readoutGain = 312;
    w.readoutOffset = 320;
    // ---- compensations
    w.pipetteCapEnable = 328;
    w.pipetteCapValue = 329;
    w.pipetteCapRange = 333;
    w.membraneCapEnable = 334;
    w.membraneCapValue = 335;
    w.membraneCapRange = 339;
    w.membraneTauValue = 340;
    w.membraneTauRange = 344;
    w.rsCorrEnable = 345;
    w.rsCorrValue = 346;
    w.rsCorrBandwidth = 350;
    w.rsPredEnable = 352;
    w.rsPredGain = 353;
    w.rsPredTau = 357;
    w.liquidJunction = 361;
    w.protocolReset = true;
    return w;
}
