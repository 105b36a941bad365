// The received-data machinery common to every device: the application's
// sample buffer, the conversion of raw samples, the data filter, and the
// base bodies that create, configure and destroy the channel data.
#include "devicelib/core/MessageDispatcher.h"

#include "devicelib/core/BoardModel.h"
#include "devicelib/core/ChannelModel.h"
#include "devicelib/core/Clock.h"
#include "devicelib/core/SampleConversion.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>

namespace {

// The sample buffer: 0x200000 bytes.
constexpr std::size_t RxDataBufferSamples = 0x100000;

constexpr double Pi = 3.14159265358979323846;

void setPassThrough(double num[2], double den[2])
{
    num[0] = 1.0;
    num[1] = 0.0;
    den[0] = 1.0;
    den[1] = 0.0;
}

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

double MessageDispatcher::applyFilter(
    uint16_t channelIdx, double x, const double num[2], const double den[2])
{
    std::array<double, 2>& inputs = iirX[channelIdx];
    std::array<double, 2>& outputs = iirY[channelIdx];
    const uint16_t previous = 1 - iirOff;
    inputs[iirOff] = x;
    const double y = num[0] * x + num[1] * inputs[previous] - den[1] * outputs[previous];
    outputs[iirOff] = y;
    return y;
}

void MessageDispatcher::rescaleFilterHistory(
    const RangeResolutions_t& from, const RangeResolutions_t& to)
{
    const auto factor
        = [](double was, double is) { return was == is || is == 0.0 ? 1.0 : was / is; };
    const double voltageFactor = factor(from.voltage, to.voltage);
    const double currentFactor = factor(from.current, to.current);
    if (voltageFactor == 1.0 && currentFactor == 1.0) {
        return;
    }
    const std::size_t rows = std::min(iirX.size(), iirY.size());
    const std::size_t voltageRows = std::min<std::size_t>(voltageChannelsNum, rows);
    for (std::size_t r = 0; r < rows; ++r) {
        const double f = r < voltageRows ? voltageFactor : currentFactor;
        for (std::size_t k = 0; k < 2; ++k) {
            iirX[r][k] *= f;
            iirY[r][k] *= f;
        }
    }
}

void MessageDispatcher::computeFilterCoefficients()
{
    const std::lock_guard<std::mutex> lock(ljMutex);
    computeFilterCoefficientsLocked();
}

void MessageDispatcher::computeFilterCoefficientsLocked()
{
    const std::array<double, 8> before{iirVNum[0], iirVNum[1], iirVDen[0], iirVDen[1], iirINum[0],
        iirINum[1], iirIDen[0], iirIDen[1]};
    // The anti-aliasing cutoff: a quarter of the output rate when the data
    // are downsampled, otherwise far above any sampling rate.
    if (downsamplingFlag) {
        rawDataFilterActualCutoffFrequency
            = Measurement_t(samplingRate.getNoPrefixValue() * 0.25 / selectedDownsamplingRatio,
                PrefixNone, samplingRate.unit);
        antiAliasingFilterActive = true;
    } else {
        rawDataFilterActualCutoffFrequency = Measurement_t(1.0e9, PrefixTera, samplingRate.unit);
        antiAliasingFilterActive = false;
    }
    const bool lowPass = rawDataFilterLowPassFlag || antiAliasingFilterActive;

    // Express both cutoffs in the inverse of the sampling period's prefix,
    // so that a frequency value times the period value is dimensionless
    // (a period in us goes with a frequency in MHz).
    const double targetFactor = 1.0 / powerOf1000(integrationStep.prefix - PrefixNone);
    Measurement_t userCutoff = rawDataFilterCutoffFrequency;
    userCutoff.convertValue(targetFactor);
    rawDataFilterActualCutoffFrequency.convertValue(targetFactor);
    const Measurement_t& antiAliasingCutoff = rawDataFilterActualCutoffFrequency;

    bool filtering = true;
    Measurement_t cutoff;
    if (rawDataFilterActiveFlag) {
        if (downsamplingFlag) {
            cutoff = userCutoff < antiAliasingCutoff ? userCutoff : antiAliasingCutoff;
        } else {
            // A cutoff at or above the Nyquist frequency would distort the
            // data rather than filter them: no filter then.
            const Measurement_t nyquist(
                samplingRate.value * 0.5, samplingRate.prefix, samplingRate.unit);
            if (userCutoff < nyquist) {
                cutoff = userCutoff;
            } else {
                filtering = false;
            }
        }
    } else if (downsamplingFlag) {
        cutoff = antiAliasingCutoff;
    } else {
        filtering = false;
    }

    if (!filtering) {
        setPassThrough(iirVNum, iirVDen);
        setPassThrough(iirINum, iirIDen);
    } else {
        // Bilinear transform of a first-order analog filter with this cutoff.
        const double w = 2.0 * Pi * cutoff.value * integrationStep.value;
        const double k = (2.0 - w) / (2.0 + w);
        const double c = lowPass ? 1.0 - k : 1.0 + k;
        const double n1 = lowPass ? c / 2.0 : -c / 2.0;
        if (rawDataFilterVoltageFlag) {
            iirVNum[0] = c / 2.0;
            iirVNum[1] = n1;
            iirVDen[0] = 1.0;
            iirVDen[1] = -k;
        } else {
            setPassThrough(iirVNum, iirVDen);
        }
        if (rawDataFilterCurrentFlag) {
            iirINum[0] = c / 2.0;
            iirINum[1] = n1;
            iirIDen[0] = 1.0;
            iirIDen[1] = -k;
        } else {
            setPassThrough(iirINum, iirIDen);
        }
    }

    // A filter that changed starts afresh. One that stayed as it was (the
    // FTDI models recompute the filters after every range change and
    // readout selection) keeps its history: cleared, its next outputs
    // would rise from zero towards the signal, a stretch of rows at a
    // wrong value in the middle of the data.
    const std::array<double, 8> after{iirVNum[0], iirVNum[1], iirVDen[0], iirVDen[1], iirINum[0],
        iirINum[1], iirIDen[0], iirIDen[1]};
    if (after == before) {
        return;
    }
    for (std::array<double, 2>& row : iirX) {
        row = {0.0, 0.0};
    }
    for (std::array<double, 2>& row : iirY) {
        row = {0.0, 0.0};
    }
}

void MessageDispatcher::createModels(uint16_t boardsNum, uint16_t boardChannelsNum)
{
    if (boardModels.empty()) {
        ownedBoardModels_.clear();
        ownedBoardModels_.reserve(boardsNum);
        boardModels.reserve(boardsNum);
        for (uint16_t i = 0; i < boardsNum; ++i) {
            ownedBoardModels_.push_back(std::make_unique<BoardModel>(i));
            ownedBoardModels_.back()->createChannels(boardChannelsNum);
            boardModels.push_back(ownedBoardModels_.back().get());
        }
    }
    channelModels.clear();
    channelModels.reserve(static_cast<std::size_t>(boardsNum) * boardChannelsNum);
    for (BoardModel* board : boardModels) {
        for (ChannelModel* channel : board->getChannels()) {
            channelModels.push_back(channel);
        }
    }
}

void MessageDispatcher::createChannelData()
{
    // A model without boards gets no board or channel models.
    channelsPerBoard
        = totalBoardsNum == 0 ? 0 : static_cast<uint16_t>(currentChannelsNum / totalBoardsNum);
    createModels(totalBoardsNum, channelsPerBoard);

    iirX.assign(totalChannelsNum, {0.0, 0.0});
    iirY.assign(totalChannelsNum, {0.0, 0.0});

    // Procedure state: every channel idle, not started, with empty sums.
    procedures.createChannels(currentChannelsNum, currentResolution.load());

    // Liquid-junction ranges default to the voltage-clamp voltage ranges. A
    // default index beyond the table keeps the present range.
    if (liquidJunctionRangesArray.empty()) {
        liquidJunctionRangesArray = vcVoltageRangesArray;
    }
    if (defaultLiquidJunctionRangeIdx < liquidJunctionRangesArray.size()) {
        liquidJunctionRange = liquidJunctionRangesArray[defaultLiquidJunctionRangeIdx];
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
    const bool voltageClampByDefault = defaultClampingModalityIdx < clampingModalitiesArray.size()
        && clampingModalitiesArray[defaultClampingModalityIdx] == VoltageClamp;
    if (voltageClampByDefault) {
        // Encode only; the whole image is sent below. A setter the device
        // lacks answers ErrorFeatureNotImplemented and changes nothing, so
        // the results are not looked at.
        if (selectedClampingModality != VoltageClamp) {
            for (uint32_t i = 0; i < clampingModalitiesArray.size(); ++i) {
                if (clampingModalitiesArray[i] == VoltageClamp) {
                    setClampingModalityByIndex(i, false, false);
                    break;
                }
            }
        }
        turnStimulusOnOff(allChannelIndexes, allTrue, false);
        turnChannelsOnOff(allChannelIndexes, allTrue, false);
        setHoldingVoltageTuner(allChannelIndexes, selectedVoltageHoldVector, false);
        setLiquidJunctionVoltage(allChannelIndexes, selectedLiquidJunctionVector, false);
        setSamplingRate(defaultSamplingRateIdx, false);
        setVcCurrentRange(defaultVcCurrentRangeIdx, false);
        setVcVoltageRange(defaultVcVoltageRangeIdx, false);
        setVcVoltageFilter(defaultVcVoltageFilterIdx, false);
        setGateVoltages(allBoardIndexes, selectedGateVoltageVector, false);
        setSourceVoltages(allBoardIndexes, selectedSourceVoltageVector, false);
        turnLjcOnOff(allChannelIndexes, allFalse, false);
        turnCalibrationResistorsOnOff(allChannelIndexes, allFalse, false);
        if (vcCurrentRangesNum != 0) {
            updateCalibVcCurrentGain(allChannelIndexes, false);
            updateCalibVcCurrentOffset(allChannelIndexes, false);
            updateCalibShConductance(allChannelIndexes, false);
        }
        if (vcVoltageRangesNum != 0) {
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
    // Swapping with empty vectors releases the memory, not just the rows.
    std::vector<std::array<double, 2>>().swap(iirX);
    std::vector<std::array<double, 2>>().swap(iirY);

    boardModels.clear();
    channelModels.clear();
    ownedBoardModels_.clear();
}
