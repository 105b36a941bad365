#include "devicelib/fpga/models/TavuTestBoardZq3ab.h"

#include "devicelib/core/Measurement.h"
#include "devicelib/fpga/models/TavuHarvel_prot_v04_fw_v04.h"

#include <utility>

TavuHarvelRecord_t TavuTestBoardZq3ab::modelRecord()
{
    // The ranges, filters and capacitance and resistance tables are the
    // reference model's; what follows is what this board changes.
    TavuHarvelRecord_t r = TavuHarvel_prot_v04_fw_v04::modelRecord();

    // ---- identity
    r.deviceName = "TestBoardZQ3ab";
    r.bitstreamFileName = "TB_ZQ3ab_V02.bit";
    r.bootWaitSeconds = 2;
    r.rxStartDelaySeconds = 2;
    r.rxTransferBytes = 0x10000;
    r.clockRatio = 1.0;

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

    // ---- register image: 360 words, all 0
    r.txDataWords = 360;
    deriveMessageLimits(r);
    r.txDefaultWords.clear();

    r.clockFrequency = 10000.0;

    // ---- sampling rates, their periods and the current filter each selects.
    // In current clamp the voltage filter follows the rate through the same
    // map, as on the reference model, rather than staying at its first
    // filter at every rate.
    r.samplingRatesArray = measurements({6.25, 12.5, 25.0, 50.0, 100.0, 200.0}, PrefixKilo, "Hz");
    r.realSamplingRatesArray = measurements({160.0, 80.0, 40.0, 20.0, 10.0, 5.0}, PrefixMicro, "s");
    r.samplingRateCurrentFilterMap = {{0, 1}, {1, 2}, {2, 4}, {3, 5}, {4, 6}, {5, 7}};
    r.samplingRateVoltageFilterMap = r.samplingRateCurrentFilterMap;

    // ---- the tables derived from the clock ratio
    TavuHarvel_prot_v04_fw_v04::deriveClockTables(r);
    return r;
}

TavuTestBoardZq3ab::TavuTestBoardZq3ab(std::string deviceId)
    : TavuHarvelFamily(std::move(deviceId))
{
    applyModelRecord(modelRecord());
    RegisterMap::build(coders.owned(), harvelRegisterMap(mapWords()));
    // Every channel's compensation state and limits, before any clamping
    // modality is selected.
    initialiseCompensationState();
}

TavuTestBoardZq3ab::~TavuTestBoardZq3ab()
{
    deinitialize();
}

TavuHarvelMapWords_t TavuTestBoardZq3ab::mapWords()
{
    // The reference model's blocks in the same order, each shrunk to the
    // words 8 channels need, and the protocol reset.
    TavuHarvelMapWords_t w;
    // ---- per-channel switches: channel c at word W, bit c
    w.digitalOffsetCompensation = 12;
    w.stimulusOnOff = 13;
    w.channelOnOff = 14;
    w.calibResistor = 15;
    w.vcCurrentReaderOnOff = 16;
    w.ccVoltageReaderOnOff = 17;
    w.vcSwitch = 18;
    w.ccStimulusOnOff = 19;
    // ---- protocol header, then 15 items of 16 words (24-263)
    w.protocolHeader = 20;
    w.protocolItems = 24;
    // ---- one word per channel
    w.holdTuner = 264;
    w.halfTuner = 272;
    w.calibShConductance = 280;
    w.stimulusGain = 288;
    w.stimulusOffset = 296;
    w.readoutGain = 304;
    w.readoutOffset = 312;
    // ---- compensations
    w.pipetteCapEnable = 320;
    w.pipetteCapValue = 321;
    w.membraneCapEnable = 325;
    w.membraneCapValue = 326;
    w.membraneTauValue = 330;
    w.membraneTauRange = 334;
    w.rsCorrEnable = 335;
    w.rsCorrValue = 336;
    w.rsCorrBandwidth = 340;
    w.rsPredEnable = 342;
    w.rsPredGain = 343;
    w.rsPredTau = 347;
    // ---- one word per channel (351-358); word 359 carries nothing
    w.liquidJunction = 351;
    w.stimulusHalf = true;
    w.protocolReset = true;
    return w;
}
