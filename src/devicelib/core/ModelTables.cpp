// How a device takes the tables of its model's record. The function is a
// member of the abstract device, declared there with the tables only named,
// so that MessageDispatcher.h does not carry the record.
#include "devicelib/core/ModelTables.h"

#include "devicelib/core/MessageDispatcher.h"

namespace {

// The size of an option list, as its count member takes it.
template <typename Count, typename List> Count sizeOf(const List& list)
{
    return static_cast<Count>(list.size());
}

} // namespace

void MessageDispatcher::applyModelTables(const ModelTables_t& t)
{
    // ---- identity: a firmware name only where the record states one
    deviceName = t.deviceName;
    if (!t.fwName.empty()) {
        fwName = t.fwName;
    }
    upgradeNotes = t.upgradeNotes;

    // ---- channels and clamping modalities
    voltageChannelsNum = t.voltageChannelsNum;
    currentChannelsNum = t.currentChannelsNum;
    totalChannelsNum = static_cast<uint16_t>(t.voltageChannelsNum + t.currentChannelsNum);
    clampingModalitiesArray = t.clampingModalitiesArray;
    clampingModalitiesNum = sizeOf<uint32_t>(clampingModalitiesArray);
    defaultClampingModalityIdx = t.defaultClampingModalityIdx;

    // ---- option lists: each with its count and its default
    vcCurrentRangesArray = t.vcCurrentRangesArray;
    vcCurrentRangesNum = sizeOf<uint32_t>(vcCurrentRangesArray);
    defaultVcCurrentRangeIdx = t.defaultVcCurrentRangeIdx;
    vcVoltageRangesArray = t.vcVoltageRangesArray;
    vcVoltageRangesNum = sizeOf<uint32_t>(vcVoltageRangesArray);
    defaultVcVoltageRangeIdx = t.defaultVcVoltageRangeIdx;
    ccCurrentRangesArray = t.ccCurrentRangesArray;
    ccCurrentRangesNum = sizeOf<uint32_t>(ccCurrentRangesArray);
    defaultCcCurrentRangeIdx = t.defaultCcCurrentRangeIdx;
    ccVoltageRangesArray = t.ccVoltageRangesArray;
    ccVoltageRangesNum = sizeOf<uint32_t>(ccVoltageRangesArray);
    defaultCcVoltageRangeIdx = t.defaultCcVoltageRangeIdx;

    vcVoltageFiltersArray = t.vcVoltageFiltersArray;
    vcVoltageFiltersNum = sizeOf<uint32_t>(vcVoltageFiltersArray);
    ccCurrentFiltersArray = t.ccCurrentFiltersArray;
    ccCurrentFiltersNum = sizeOf<uint32_t>(ccCurrentFiltersArray);

    samplingRatesArray = t.samplingRatesArray;
    samplingRatesNum = sizeOf<uint32_t>(samplingRatesArray);
    realSamplingRatesArray = t.realSamplingRatesArray;
    defaultSamplingRateIdx = t.defaultSamplingRateIdx;

    // ---- protocols
    protocolMaxItemsNum = t.protocolMaxItemsNum;
    voltageProtocolStepImplemented = t.voltageProtocolStepImplemented;
    voltageProtocolRampImplemented = t.voltageProtocolRampImplemented;
    voltageProtocolSinImplemented = t.voltageProtocolSinImplemented;
    currentProtocolStepImplemented = t.currentProtocolStepImplemented;
    currentProtocolRampImplemented = t.currentProtocolRampImplemented;
    currentProtocolSinImplemented = t.currentProtocolSinImplemented;
    protocolTimeRange = t.protocolTimeRange;
    positiveProtocolTimeRange = t.positiveProtocolTimeRange;
    protocolFrequencyRange = t.protocolFrequencyRange;
    positiveProtocolFrequencyRange = t.positiveProtocolFrequencyRange;

    // ---- the signal ranges and the sampling rate the defaults name (nothing
    // is sent here)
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
}
