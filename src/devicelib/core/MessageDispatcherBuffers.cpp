// The received-data machinery common to every device: the application's
// sample buffer, the conversion of raw samples, the recomputation of the
// data filter, and the base bodies that create, configure and destroy the
// channel data.
#include "devicelib/core/MessageDispatcher.h"

#include "devicelib/core/Clock.h"
#include "devicelib/core/SampleConversion.h"

#include <chrono>
#include <new>

namespace {

// The sample buffer: 0x200000 bytes.
constexpr std::size_t RxDataBufferSamples = 0x100000;

} // namespace

ErrorCodes_t MessageDispatcher::allocateRxDataBuffer(int16_t*& data)
{
    // Default-initialised: the producer writes every value before reading it.
    data = new (std::nothrow) int16_t[RxDataBufferSamples];
    return data == nullptr ? ErrorMemoryInitialization : Success;
}

ErrorCodes_t MessageDispatcher::deallocateRxDataBuffer(int16_t*& data)
{
    delete[] data;
    data = nullptr;
    return Success;
}

ErrorCodes_t MessageDispatcher::convertCurrentValues(const int16_t* in, double* out, int32_t count)
{
    // The data thread converts, row by row, while a range command may
    // change the resolution.
    const double resolution = currentResolution.load(std::memory_order_relaxed);
    for (int32_t i = 0; i < count; ++i) {
        out[i] = in[i] * resolution;
    }
    return Success;
}

ErrorCodes_t MessageDispatcher::convertVoltageValues(const int16_t* in, double* out, int32_t count)
{
    const double resolution = voltageResolution.load(std::memory_order_relaxed);
    for (int32_t i = 0; i < count; ++i) {
        out[i] = in[i] * resolution;
    }
    return Success;
}

ErrorCodes_t MessageDispatcher::convertRowsIntoShared(
    const int16_t* in, double* out, uint32_t rows, uint32_t channels, uint32_t voltageChannels)
{
    const double voltage = voltageResolution.load(std::memory_order_relaxed);
    const double current = currentResolution.load(std::memory_order_relaxed);
    streamScaledRowsShared(in, out, rows, channels, voltageChannels, voltage, current);
    return Success;
}

ErrorCodes_t MessageDispatcher::setDownsamplingRatio(uint32_t ratio)
{
    if (ratio == 0) {
        return ErrorValueOutOfRange;
    }
    // The received-data path reads the ratio under the same lock.
    const std::lock_guard<std::mutex> lock(ljMutex);
    selectedDownsamplingRatio = ratio;
    downsamplingFlag = ratio != 1;
    computeFilterCoefficientsLocked();
    return Success;
}

void MessageDispatcher::computeFilterCoefficients()
{
    const std::lock_guard<std::mutex> lock(ljMutex);
    computeFilterCoefficientsLocked();
}

void MessageDispatcher::computeFilterCoefficientsLocked()
{
    dataFilter.computeCoefficients(
        samplingRate, integrationStep, downsamplingFlag, selectedDownsamplingRatio);
}

void MessageDispatcher::createChannelData()
{
    // A model without boards gets no board or channel models.
    channelsPerBoard
        = totalBoardsNum == 0 ? 0 : static_cast<uint16_t>(currentChannelsNum / totalBoardsNum);
    createModels(totalBoardsNum, channelsPerBoard);

    dataFilter.resetHistories(totalChannelsNum);

    // Procedure state: every channel idle, not started, with empty sums.
    procedures.createChannels(currentChannelsNum, currentResolution.load());

    // Liquid-junction ranges default to the voltage-clamp voltage ranges,
    // with the count the model offers. A default index beyond the table
    // keeps the present range.
    if (liquidJunctionRangesArray().empty()) {
        const uint32_t offered = liquidJunctionRangesNum();
        liquidJunctionRanges.assign(vcVoltageRangesArray());
        liquidJunctionRanges.setCount(offered);
    }
    if (defaultLiquidJunctionRangeIdx() < liquidJunctionRangesArray().size()) {
        liquidJunctionRange = liquidJunctionRangesArray()[defaultLiquidJunctionRangeIdx()];
    }
    selectedLiquidJunctionVector.assign(currentChannelsNum,
        Measurement_t(0.0, liquidJunctionRange.prefix, liquidJunctionRange.unit));
    ccLiquidJunctionOffsets.assign(currentChannelsNum, 0);

    loadCalibration();
}

ErrorCodes_t MessageDispatcher::applyDefaultConfiguration()
{
    const std::vector<bool> allTrue(currentChannelsNum, true);
    const std::vector<bool> allFalse(currentChannelsNum, false);
    allChannelIndexes.resize(currentChannelsNum);
    for (uint16_t i = 0; i < currentChannelsNum; ++i) {
        allChannelIndexes[i] = i;
    }
    std::vector<uint16_t> allBoardIndexes(totalBoardsNum);
    for (uint16_t i = 0; i < totalBoardsNum; ++i) {
        allBoardIndexes[i] = i;
    }

    // A default index beyond the modality list names no modality: nothing is
    // configured for voltage clamp then.
    const bool voltageClampByDefault
        = defaultClampingModalityIdx() < clampingModalitiesArray().size()
        && clampingModalitiesArray()[defaultClampingModalityIdx()] == VoltageClamp;
    if (voltageClampByDefault) {
        // Encode only; the whole image is sent below. A setter the device
        // lacks answers ErrorFeatureNotImplemented and changes nothing, so
        // the results are not looked at.
        if (selectedClampingModality != VoltageClamp) {
            for (uint32_t i = 0; i < clampingModalitiesArray().size(); ++i) {
                if (clampingModalitiesArray()[i] == VoltageClamp) {
                    setClampingModalityByIndex(i, false, false);
                    break;
                }
            }
        }
        turnStimulusOnOff(allChannelIndexes, allTrue, false);
        turnChannelsOnOff(allChannelIndexes, allTrue, false);
        setHoldingVoltageTuner(allChannelIndexes, selectedVoltageHoldVector, false);
        setLiquidJunctionVoltage(allChannelIndexes, selectedLiquidJunctionVector, false);
        setSamplingRate(defaultSamplingRateIdx(), false);
        setVcCurrentRange(defaultVcCurrentRangeIdx(), false);
        setVcVoltageRange(defaultVcVoltageRangeIdx(), false);
        setVcVoltageFilter(defaultVcVoltageFilterIdx(), false);
        setGateVoltages(allBoardIndexes, selectedGateVoltageVector, false);
        setSourceVoltages(allBoardIndexes, selectedSourceVoltageVector, false);
        turnLjcOnOff(allChannelIndexes, allFalse, false);
        turnCalibrationResistorsOnOff(allChannelIndexes, allFalse, false);
        if (vcCurrentRangesNum() != 0) {
            updateCalibVcCurrentGain(allChannelIndexes, false);
            updateCalibVcCurrentOffset(allChannelIndexes, false);
            updateCalibShConductance(allChannelIndexes, false);
        }
        if (vcVoltageRangesNum() != 0) {
            updateCalibVcVoltageGain(allChannelIndexes, false);
            updateCalibVcVoltageOffset(allChannelIndexes, false);
        }
    }

    sendCommands();
    deviceClock().sleepFor(std::chrono::milliseconds(100));
    return Success;
}

void MessageDispatcher::destroyChannelData()
{
    dataFilter.releaseHistories();

    channelGrid.clear();
}
