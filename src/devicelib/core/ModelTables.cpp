// How a device takes the tables of its model's record. The function is a
// member of the abstract device, declared there with the tables only named,
// so that MessageDispatcher.h does not carry the record.
#include "devicelib/core/ModelTables.h"

#include "devicelib/core/MessageDispatcher.h"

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
    clampingModalities.assign(t.clampingModalitiesArray);
    clampingModalities.setDefaultIdx(t.defaultClampingModalityIdx);

    // ---- option lists: each with its default (the count follows the list)
    vcCurrentRanges.assign(t.vcCurrentRangesArray);
    vcCurrentRanges.setDefaultIdx(t.defaultVcCurrentRangeIdx);
    vcVoltageRanges.assign(t.vcVoltageRangesArray);
    vcVoltageRanges.setDefaultIdx(t.defaultVcVoltageRangeIdx);
    ccCurrentRanges.assign(t.ccCurrentRangesArray);
    ccCurrentRanges.setDefaultIdx(t.defaultCcCurrentRangeIdx);
    ccVoltageRanges.assign(t.ccVoltageRangesArray);
    ccVoltageRanges.setDefaultIdx(t.defaultCcVoltageRangeIdx);
    vcVoltageFilters.assign(t.vcVoltageFiltersArray);
    ccCurrentFilters.assign(t.ccCurrentFiltersArray);
    samplingRates.assign(t.samplingRatesArray);
    samplingRates.setDefaultIdx(t.defaultSamplingRateIdx);
    realSamplingRatesArray = t.realSamplingRatesArray;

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
    if (t.defaultVcCurrentRangeIdx < t.vcCurrentRangesArray.size()) {
        currentRange = t.vcCurrentRangesArray[t.defaultVcCurrentRangeIdx];
        currentResolution = currentRange.step;
    }
    if (t.defaultVcVoltageRangeIdx < t.vcVoltageRangesArray.size()) {
        voltageRange = t.vcVoltageRangesArray[t.defaultVcVoltageRangeIdx];
        voltageResolution = voltageRange.step;
    }
    if (t.defaultSamplingRateIdx < t.samplingRatesArray.size()) {
        samplingRate = t.samplingRatesArray[t.defaultSamplingRateIdx];
    }
    if (t.defaultSamplingRateIdx < t.realSamplingRatesArray.size()) {
        integrationStep = t.realSamplingRatesArray[t.defaultSamplingRateIdx];
    }
}
