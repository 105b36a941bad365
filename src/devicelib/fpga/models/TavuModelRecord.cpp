// How the FPGA-board family applies a model's record, and the message limits
// a record derives. The two applying functions are members of the device
// classes, declared there with the record only named, so that the family's
// files never include a file of its models.
#include "devicelib/fpga/models/TavuModelRecord.h"

#include "devicelib/fpga/TavuOpalKellyDevice.h"

#include <algorithm>
#include <array>

namespace {

// The size of an option list, as its count member takes it.
template <typename Count, typename List> Count sizeOf(const List& list)
{
    return static_cast<Count>(list.size());
}

} // namespace

void TavuDevice::applyModelRecord(const TavuModelRecord_t& r)
{
    applyModelTables(r);
    bootWaitSeconds = r.bootWaitSeconds;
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

    // ---- clock, state array and zap
    clockFrequency = r.clockFrequency;
    maxStateArrayStatesNum = r.maxStateArrayStatesNum;
    zapDurationRange = r.zapDurationRange;

    // ---- the family's option lists, each with its default (the count follows the list)
    liquidJunctionRanges.assign(r.liquidJunctionRangesArray);
    liquidJunctionRanges.setDefaultIdx(r.defaultLiquidJunctionRangeIdx);
    liquidJunctionSameRangeAsVcDac = r.liquidJunctionSameRangeAsVcDac;
    vcCurrentFilters.assign(r.vcCurrentFiltersArray);
    vcCurrentFilters.setDefaultIdx(r.defaultVcCurrentFilterIdx);
    vcVoltageFilters.setDefaultIdx(r.defaultVcVoltageFilterIdx);
    ccCurrentFilters.setDefaultIdx(r.defaultCcCurrentFilterIdx);
    ccVoltageFilters.assign(r.ccVoltageFiltersArray);
    ccVoltageFilters.setDefaultIdx(r.defaultCcVoltageFilterIdx);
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
    calibValues.ranges().calibVcCurrentGainRange = r.calibVcCurrentGainRange;
    calibValues.ranges().calibVcCurrentOffsetRanges = r.calibVcCurrentOffsetRanges;
    calibValues.ranges().calibVcVoltageGainRange = r.calibVcVoltageGainRange;
    calibValues.ranges().calibVcVoltageOffsetRanges = r.calibVcVoltageOffsetRanges;
    calibValues.ranges().calibCcCurrentGainRange = r.calibCcCurrentGainRange;
    calibValues.ranges().calibCcCurrentOffsetRanges = r.calibCcCurrentOffsetRanges;
    calibValues.ranges().calibCcVoltageGainRange = r.calibCcVoltageGainRange;
    calibValues.ranges().calibCcVoltageOffsetRanges = r.calibCcVoltageOffsetRanges;
    calibValues.ranges().calibShConductanceRanges = r.calibShConductanceRanges;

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

    // ---- the selections the device starts with: the defaults (the signal
    // ranges and the sampling rate they name are set with the tables)
    vcCurrentRanges.select(defaultVcCurrentRangeIdx());
    vcVoltageRanges.select(defaultVcVoltageRangeIdx());
    vcCurrentFilters.select(defaultVcCurrentFilterIdx());
    samplingRates.select(defaultSamplingRateIdx());
    if (r.defaultClampingModalitySelected
        && defaultClampingModalityIdx() < clampingModalitiesArray().size()) {
        clampingModalities.select(defaultClampingModalityIdx());
        selectedClampingModality = clampingModalitiesArray()[defaultClampingModalityIdx()];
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

void deriveMessageLimits(TavuModelRecord_t& r)
{
    // Each kind as applyModelRecord takes it: the last entry that names it.
    std::array<uint16_t, RxFrameKindsNum> typeWords;
    std::array<uint16_t, RxFrameKindsNum> lengths{};
    typeWords.fill(RxFrameTypeAbsent);
    for (const RxFrameLayout_t& frame : r.rxFrames) {
        if (frame.kind < RxFrameKindsNum) {
            typeWords[frame.kind] = frame.typeWord;
            lengths[frame.kind] = frame.words;
        }
    }
    uint32_t longestFrameWords = 0;
    for (uint16_t k = 0; k < RxFrameKindsNum; ++k) {
        if (typeWords[k] != RxFrameTypeAbsent) {
            longestFrameWords = std::max<uint32_t>(longestFrameWords, lengths[k]);
        }
    }
    r.rxMaxPayloadBytes = 2 * longestFrameWords;
    r.txMaxWords = r.txDataWords;
    r.txMaxRegisters = static_cast<uint16_t>(r.txDataWords / 2);
}
