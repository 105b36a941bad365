// The device commands of the FPGA-board devices: values turned into register
// fields through the model's coders, kept for the accessors, mirrored into
// the channel models and queued as the changed window of the register image.
#include "devicelib/fpga/TavuDevice.h"

#include "devicelib/core/ChannelModel.h"

#include <cstddef>
#include <utility>

// ---- helpers --------------------------------------------------------------------

ErrorCodes_t TavuDevice::queueIfApplied(bool apply)
{
    if (!apply) {
        return Success;
    }
    stackOutgoingMessage(txWords, TxMsgTypeCommand);
    return linkStatus();
}

ErrorCodes_t TavuDevice::queueMessage(TxMsgType_t type, bool wholeImage)
{
    if (wholeImage) {
        registerImage.changeAll();
    }
    stackOutgoingMessage(txWords, type);
    return linkStatus();
}

ChannelModel* TavuDevice::channelModelAt(uint16_t channelIdx) const
{
    return channelIdx < channelGrid.channelModels().size() ? channelGrid.channelModels()[channelIdx]
                                                           : nullptr;
}

// ---- filters and sampling rate ----------------------------------------------------------

ErrorCodes_t TavuDevice::updateFiltersForSamplingRateHeld()
{
    selectors.followSamplingRate(
        {selectedClampingModality, selectedSamplingRateIdx(), samplingRateCurrentFilterMap,
            samplingRateVoltageFilterMap, vcCurrentFilters, ccVoltageFilters});
    return Success;
}

ErrorCodes_t TavuDevice::setSamplingRate(uint16_t rateIdx, bool apply)
{
    const CommandLock command(commandMutex);
    const ErrorCodes_t selected = selectors.selectSamplingRate(
        {samplingRates, realSamplingRatesArray, samplingRate, integrationStep}, rateIdx);
    if (selected != Success) {
        return selected;
    }
    updateFiltersForSamplingRateHeld();
    computeFilterCoefficients();
    // The state array's reaction time counted in samples of the new rate.
    protocols.followSamplingRate();
    const ErrorCodes_t sent = queueIfApplied(apply);
    // Data received at the old rate are of no use any more.
    purgeData();
    return sent;
}
