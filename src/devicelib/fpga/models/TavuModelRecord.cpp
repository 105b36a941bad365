// How the FPGA-board family applies a model's record. The two functions are
// members of the device classes, declared there with the record only named,
// so that the family's files never include a file of its models.
#include "devicelib/fpga/models/TavuModelRecord.h"

#include "devicelib/fpga/TavuOpalKellyDevice.h"

namespace {

// The size of an option list, as its count member takes it.
template <typename Count, typename List> Count sizeOf(const List& list)
{
    return static_cast<Count>(list.size());
}

} // namespace

void TavuDevice::applyModelRecord(const TavuModelRecord_t& r)
{
    // ---- identity and timing
    deviceName = r.deviceName;
    fwName = r.fwName;
    upgradeNotes = r.upgradeNotes;
    bootWaitSeconds = r.bootWaitSeconds;

    // ---- channels and boards
    voltageChannelsNum = r.voltageChannelsNum;
    currentChannelsNum = r.currentChannelsNum;
    totalChannelsNum = static_cast<uint16_t>(r.voltageChannelsNum + r.currentChannelsNum);
    totalBoardsNum = r.totalBoardsNum;

    // ---- receive framing: the kinds the record lists, every other one absent
    rxSyncWord = r.rxSyncWord;
    rxSamplesPerMessage = r.rxSamplesPerMessage;
    rxMaxPayloadBytes = r.rxMaxPayloadBytes;
    rxWordOffsets.assign(RxFrameKindsNum, RxFrameTypeAbsent);
    rxWordLengths.assign(RxFrameKindsNum, 0);
    for (const RxFrameLayout_t& frame : r.rxFrames) {
        if (frame.kind < RxFrameKindsNum) {
            rxWordOffsets[frame.kind] = frame.typeWord;
            rxWordLengths[frame.kind] = frame.words;
        }
    }

    // ---- protocols, state array and zap
    protocolMaxItemsNum = r.protocolMaxItemsNum;
    clockFrequency = r.clockFrequency;
    voltageProtocolStepImplemented = r.voltageProtocolStepImplemented;
    voltageProtocolRampImplemented = r.voltageProtocolRampImplemented;
    voltageProtocolSinImplemented = r.voltageProtocolSinImplemented;
    currentProtocolStepImplemented = r.currentProtocolStepImplemented;
    currentProtocolRampImplemented = r.currentProtocolRampImplemented;
    currentProtocolSinImplemented = r.currentProtocolSinImplemented;
    protocolTimeRange = r.protocolTimeRange;
    positiveProtocolTimeRange = r.positiveProtocolTimeRange;
    protocolFrequencyRange = r.protocolFrequencyRange;
    positiveProtocolFrequencyRange = r.positiveProtocolFrequencyRange;
    maxStateArrayStatesNum = r.maxStateArrayStatesNum;
    zapDurationRange = r.zapDurationRange;

    // ---- option lists: each with its count and its default
    clampingModalitiesArray = r.clampingModalitiesArray;
    clampingModalitiesNum = sizeOf<uint32_t>(clampingModalitiesArray);
    defaultClampingModalityIdx = r.defaultClampingModalityIdx;

    vcCurrentRangesArray = r.vcCurrentRangesArray;
    vcCurrentRangesNum = sizeOf<uint32_t>(vcCurrentRangesArray);
    defaultVcCurrentRangeIdx = r.defaultVcCurrentRangeIdx;
    vcVoltageRangesArray = r.vcVoltageRangesArray;
    vcVoltageRangesNum = sizeOf<uint32_t>(vcVoltageRangesArray);
    defaultVcVoltageRangeIdx = r.defaultVcVoltageRangeIdx;
    liquidJunctionRangesArray = r.liquidJunctionRangesArray;
    liquidJunctionRangesNum = sizeOf<uint32_t>(liquidJunctionRangesArray);
    defaultLiquidJunctionRangeIdx = r.defaultLiquidJunctionRangeIdx;
    liquidJunctionSameRangeAsVcDac = r.liquidJunctionSameRangeAsVcDac;
    ccCurrentRangesArray = r.ccCurrentRangesArray;
    ccCurrentRangesNum = sizeOf<uint32_t>(ccCurrentRangesArray);
    defaultCcCurrentRangeIdx = r.defaultCcCurrentRangeIdx;
    ccVoltageRangesArray = r.ccVoltageRangesArray;
    ccVoltageRangesNum = sizeOf<uint32_t>(ccVoltageRangesArray);
    defaultCcVoltageRangeIdx = r.defaultCcVoltageRangeIdx;

    vcCurrentFiltersArray = r.vcCurrentFiltersArray;
    vcCurrentFiltersNum = sizeOf<uint32_t>(vcCurrentFiltersArray);
    defaultVcCurrentFilterIdx = r.defaultVcCurrentFilterIdx;
    vcVoltageFiltersArray = r.vcVoltageFiltersArray;
    vcVoltageFiltersNum = sizeOf<uint32_t>(vcVoltageFiltersArray);
    defaultVcVoltageFilterIdx = r.defaultVcVoltageFilterIdx;
    ccCurrentFiltersArray = r.ccCurrentFiltersArray;
    ccCurrentFiltersNum = sizeOf<uint32_t>(ccCurrentFiltersArray);
    defaultCcCurrentFilterIdx = r.defaultCcCurrentFilterIdx;
    ccVoltageFiltersArray = r.ccVoltageFiltersArray;
    ccVoltageFiltersNum = sizeOf<uint32_t>(ccVoltageFiltersArray);
    defaultCcVoltageFilterIdx = r.defaultCcVoltageFilterIdx;

    samplingRatesArray = r.samplingRatesArray;
    samplingRatesNum = sizeOf<uint32_t>(samplingRatesArray);
    realSamplingRatesArray = r.realSamplingRatesArray;
    defaultSamplingRateIdx = r.defaultSamplingRateIdx;
    samplingRateCurrentFilterMap = r.samplingRateCurrentFilterMap;
    samplingRateVoltageFilterMap = r.samplingRateVoltageFilterMap;

    // ---- start values, gate and source voltages
    defaultVoltageHoldTuner = r.defaultVoltageHoldTuner;
    defaultCurrentHoldTuner = r.defaultCurrentHoldTuner;
    defaultVoltageHalfTuner = r.defaultVoltageHalfTuner;
    defaultCurrentHalfTuner = r.defaultCurrentHalfTuner;
    gateVoltageRange = r.gateVoltageRange;
    sourceVoltageRange = r.sourceVoltageRange;

    // ---- calibration
    calibVcCurrentGainRange = r.calibVcCurrentGainRange;
    calibVcCurrentOffsetRanges = r.calibVcCurrentOffsetRanges;
    calibVcVoltageGainRange = r.calibVcVoltageGainRange;
    calibVcVoltageOffsetRanges = r.calibVcVoltageOffsetRanges;
    calibCcCurrentGainRange = r.calibCcCurrentGainRange;
    calibCcCurrentOffsetRanges = r.calibCcCurrentOffsetRanges;
    calibCcVoltageGainRange = r.calibCcVoltageGainRange;
    calibCcVoltageOffsetRanges = r.calibCcVoltageOffsetRanges;
    calibShConductanceRanges = r.calibShConductanceRanges;

    // ---- compensations
    pipetteCapacitanceRanges = r.pipetteCapacitanceRanges;
    membraneCapacitanceRanges = r.membraneCapacitanceRanges;
    membraneCapTauRanges = r.membraneCapTauRanges;
    rsCorrValueRange = r.rsCorrValueRange;
    rsPredGainRange = r.rsPredGainRange;
    rsPredTauRange = r.rsPredTauRange;
    rsCorrBwArray = r.rsCorrBwArray;
    defaultRsCorrBwIdx = r.defaultRsCorrBwIdx;
    defaultUserDomainParams = r.defaultUserDomainParams;

    // ---- custom controls
    customFlagsNames = r.customFlagsNames;
    customFlagsNum = sizeOf<uint16_t>(customFlagsNames);
    customFlagsDefault = r.customFlagsDefault;
    customOptionsNames = r.customOptionsNames;
    customOptionsNum = sizeOf<uint16_t>(customOptionsNames);
    customOptionsDescriptions = r.customOptionsDescriptions;
    customOptionsDefault = r.customOptionsDefault;
    customDoublesNames = r.customDoublesNames;
    customDoublesNum = sizeOf<uint16_t>(customDoublesNames);
    customDoublesRanges = r.customDoublesRanges;
    customDoublesDefault = r.customDoublesDefault;

    // ---- the selections the device starts with: the defaults, and the
    // signal ranges and the sampling rate they name
    selectedVcCurrentRangeIdx = defaultVcCurrentRangeIdx;
    selectedVcVoltageRangeIdx = defaultVcVoltageRangeIdx;
    selectedVcCurrentFilterIdx = defaultVcCurrentFilterIdx;
    selectedSamplingRateIdx = defaultSamplingRateIdx;
    if (defaultVcCurrentRangeIdx < vcCurrentRangesArray.size()) {
        currentRange = vcCurrentRangesArray[defaultVcCurrentRangeIdx];
        currentResolution = currentRange.step;
    }
    if (defaultVcVoltageRangeIdx < vcVoltageRangesArray.size()) {
        voltageRange = vcVoltageRangesArray[defaultVcVoltageRangeIdx];
        voltageResolution = voltageRange.step;
    }
    if (defaultSamplingRateIdx < samplingRatesArray.size()) {
        samplingRate = samplingRatesArray[defaultSamplingRateIdx];
    }
    if (defaultSamplingRateIdx < realSamplingRatesArray.size()) {
        integrationStep = realSamplingRatesArray[defaultSamplingRateIdx];
    }
    if (r.defaultClampingModalitySelected
        && defaultClampingModalityIdx < clampingModalitiesArray.size()) {
        selectedClampingModalityIdx = defaultClampingModalityIdx;
        selectedClampingModality = clampingModalitiesArray[defaultClampingModalityIdx];
    }

    // ---- the register image, with an empty changed window
    txDataWords = r.txDataWords;
    txMaxWords = r.txMaxWords;
    txMaxRegisters = r.txMaxRegisters;
    txWords.assign(txDataWords, 0);
    for (const ImageWord_t& w : r.txDefaultWords) {
        if (w.word < txWords.size()) {
            txWords[w.word] = w.value;
        }
    }
    txModifiedStartingWord = txDataWords;
    txModifiedEndingWord = 0;
}

void TavuOpalKellyDevice::applyModelRecord(const TavuModelRecord_t& r)
{
    TavuDevice::applyModelRecord(r);
    bitstreamFileName = r.bitstreamFileName;
    rxStartDelaySeconds = r.rxStartDelaySeconds;
    rxTransferBytes = r.rxTransferBytes;
}
