/*
 * Turns duration, rate, ratio and range changes into the geometry and units of the plotted traces.
 * The setting slots only store a pending value and raise a flag; applyPendingStep later takes
 * them, first recomputing points and decimation, then multiplying the stored values when a unit
 * prefix changed. Three mutexes split the state: settingsMutex for duration and rate, rangeMutex
 * for the ranges, plotDataMutex for arrays, switches and geometry. They are taken one after
 * another here, not nested, and none is recursive.
 */
#include "pipeline/PlotConsumer.h"

#include "devicelib/core/ResidentRing.h"
#include "pipeline/DataHook.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Makes next the range in force; answers the factor that brings values in
// the units of the range before into those of next.
double takeRange(RangedMeasurement_t& range, const RangedMeasurement_t& next)
{
    // One unit in the old prefix, converted to the new one, is the factor: from nano to pico it
    // becomes 1000. It has to be built before range is overwritten, because the old prefix comes
    // from there.
    RangedMeasurement_t unit(0.0, 1.0, 1.0, range.prefix, range.unit);
    unit.convertToPrefix(next.prefix);
    range = next;
    return unit.max;
}

} // namespace

PlotConsumer::PlotConsumer(DeviceFacade* facade, DeviceDataProducer* producer)
    : DeviceDataConsumer(facade, producer)
    , plotDataMutex(std::make_shared<std::mutex>())
{
    // Room for a full buffer of rows, so that filling it up to that size does not reallocate.
    readBuffer.reserve(static_cast<std::size_t>(producer->getBufferSize())
        * static_cast<std::size_t>(channelsNum));
    plotChannels.assign(static_cast<std::size_t>(std::max(currentChannelsNum, 0)), true);
}

PlotConsumer::~PlotConsumer() = default;

void PlotConsumer::onStartConsuming()
{
    if (isConsuming()) {
        return;
    }
    if (takeDataHook()) {
        startConsumerThread();
    }
}

void PlotConsumer::onStopConsuming()
{
    // The thread has to be gone before the hook is dropped, since its ring reads depend on it.
    requestStopAndWait();
    dataHook.reset();
}

void PlotConsumer::onSamplingRateChanged(Measurement_t samplingRate)
{
    std::lock_guard<std::mutex> locker(settingsMutex);
    this->samplingRate = toBaseUnits(samplingRate);
    samplingRateChanged = true;
}

void PlotConsumer::onDownsamplingRatioChanged(uint downsamplingRatio)
{
    std::lock_guard<std::mutex> locker(settingsMutex);
    this->downsamplingRatio = downsamplingRatio;
    downsamplingRatioChanged = true;
}

void PlotConsumer::onDurationChanged(Measurement_t duration)
{
    std::lock_guard<std::mutex> locker(settingsMutex);
    pendingDuration = toBaseUnits(duration);
    durationChanged = true;
}

void PlotConsumer::onVoltageRangeChanged(RangedMeasurement_t range)
{
    // Several changes before the next settings step collapse into one: the factor is taken from
    // the range in force to the last pending one.
    std::lock_guard<std::mutex> locker(rangeMutex);
    pendingVoltageRange = range;
    voltageRangeChanged = true;
}

void PlotConsumer::onCurrentRangeChanged(RangedMeasurement_t range)
{
    std::lock_guard<std::mutex> locker(rangeMutex);
    pendingCurrentRange = range;
    currentRangeChanged = true;
}

void PlotConsumer::onPlotChannels(std::vector<uint16_t> channels, bool flag)
{
    {
        // The lock ends with this block because refreshPlotSettings takes the same mutex again in
        // computeDecimation and would deadlock.
        std::lock_guard<std::mutex> locker(*plotDataMutex);
        for (uint16_t channel : channels) {
            if (channel < plotChannels.size()) {
                plotChannels[channel] = flag;
            }
        }
    }
    refreshPlotSettings();
}

void PlotConsumer::onPlotSelectedChannels(bool flag)
{
    onPlotChannels(facade->getSelectedChannelsIndexes(), flag);
}

void PlotConsumer::setMaxPlotPoints(int n)
{
    // The consumer thread writes through the raw trace pointers, so it must stand still while the
    // arrays are replaced.
    const bool wasRunning = isConsuming();
    if (wasRunning) {
        onStopConsuming();
    }
    freeBuffers();
    {
        std::lock_guard<std::mutex> locker(*plotDataMutex);
        // At least 1, as computeDecimation divides by it.
        maxPlotPoints = std::max(n, 1);
    }
    allocateBuffers();
    if (wasRunning) {
        onStartConsuming();
    }
}

void PlotConsumer::refreshPlotSettings()
{
    {
        std::lock_guard<std::mutex> locker(settingsMutex);
        durationChanged = true;
    }
    {
        std::lock_guard<std::mutex> locker(rangeMutex);
        voltageRangeChanged = true;
        currentRangeChanged = true;
    }
    applyPendingSettings();
    rescaleBuffers();
}

void PlotConsumer::applyPendingStep()
{
    applyPendingSettings();
    rescaleBuffers();
}

void PlotConsumer::applyPendingSettings()
{
    bool compute = false;
    double durationS = 0.0;
    double rate = 0.0;
    {
        // Values are copied out under the lock and the geometry is computed after it, so slots
        // that store new settings do not wait for plotDataMutex.
        std::lock_guard<std::mutex> locker(settingsMutex);
        if (durationChanged) {
            durationChanged = false;
            duration = pendingDuration;
            compute = true;
        }
        if (samplingRateChanged || downsamplingRatioChanged) {
            samplingRateChanged = false;
            downsamplingRatioChanged = false;
            // A ratio of 0 counts as 1, which keeps the division below defined. A rate of 200000
            // at ratio 4 gives 50000 rows per second.
            appliedDownsamplingRatio = std::max<uint32_t>(downsamplingRatio, 1);
            effectiveRate = samplingRate / appliedDownsamplingRatio;
            compute = true;
        }
        durationS = duration;
        rate = effectiveRate;
    }
    if (compute) {
        computeDecimation(durationS, rate);
    }
}

void PlotConsumer::computeDecimation(double durationS, double rate)
{
    {
        std::lock_guard<std::mutex> locker(*plotDataMutex);
        // Rounded half up; kept within what the counts below can hold.
        const double totalRows = std::floor(std::max(durationS * rate, 0.0) + 0.5);
        const int64_t total = static_cast<int64_t>(std::min(totalRows, 1e15));
        const double tenMs = std::floor(std::max(0.01 * rate, 0.0) + 0.5);
        const double sixteenth = producer->getBufferSize() / 16.0;
        // The smaller of 10 ms of rows and a sixteenth of the producer's buffer: at 10000 rows per
        // second 100, unless the buffer is below 1600. Under 50 rows per second it is 0.
        minRows = static_cast<int>(std::min(tenMs, sixteenth));
        // Rows per point, rounded up so that the duration fits the arrays. For 2 s at 10000 rows
        // per second and 256 points, total is 20000, decimation 19999 / 256 + 1 = 79 and points
        // 20000 / 79 = 253. A total of 0 gives decimation 1 and no points.
        const int64_t decimationRows = total <= 0 ? 1 : (total - 1) / maxPlotPoints + 1;
        decimation = static_cast<int>(std::min<int64_t>(decimationRows, INT_MAX));
        points = static_cast<int>(std::min<int64_t>(total / decimation, maxPlotPoints));
        // A shorter trace wraps at once instead of writing past its end.
        if (writePosition >= points) {
            writePosition = 0;
        }
        if (timeAxis != nullptr && rate > 0.0) {
            for (int i = 0; i < points; ++i) {
                timeAxis[i] = static_cast<double>(i) * decimation / rate;
            }
        }
    }
    // Sent with the mutex released, so that a receiver called directly can lock it to draw.
    sendPlotData();
}

void PlotConsumer::rescaleBuffers()
{
    double voltageFactor = 1.0;
    double currentFactor = 1.0;
    {
        std::lock_guard<std::mutex> locker(rangeMutex);
        if (voltageRangeChanged) {
            voltageRangeChanged = false;
            voltageFactor = takeRange(voltageRange, pendingVoltageRange);
        }
        if (currentRangeChanged) {
            currentRangeChanged = false;
            currentFactor = takeRange(currentRange, pendingCurrentRange);
        }
    }
    // The exact comparison holds because an untouched factor is still the literal 1.0; the plots'
    // mutex is then not taken at all.
    if (voltageFactor == 1.0 && currentFactor == 1.0) {
        return;
    }
    std::lock_guard<std::mutex> locker(*plotDataMutex);
    const auto scale = [this](std::vector<double*>& traces, double factor) {
        if (factor == 1.0) {
            return;
        }
        for (std::size_t j = 0; j < traces.size() && j < plotChannels.size(); ++j) {
            if (plotChannels[j] && traces[j] != nullptr) {
                for (int i = 0; i < points; ++i) {
                    traces[j][i] *= factor;
                }
            }
        }
    };
    scale(voltageTraces, voltageFactor);
    scale(currentTraces, currentFactor);
}

double* PlotConsumer::allocatePlotArray(std::size_t n)
{
    // After a release the first allocation starts a new storage, leaving the old one to the
    // messages that share it.
    if (!plotArrays) {
        plotArrays = std::make_shared<std::vector<ZeroedBlock>>();
    }
    // Zeros without a write: the pages of an array come in when the
    // consumer's thread first writes them, not in the thread that builds the
    // view (see ZeroedBlock).
    plotArrays->emplace_back(n * sizeof(double));
    return static_cast<double*>(plotArrays->back().data());
}

void PlotConsumer::bringInPlotArrays(const std::vector<double*>& arrays, std::size_t n)
{
    const std::size_t bytes = n * sizeof(double);
    if (bytes < ZeroedBlock::mappedMinimum()) {
        // Taken from the heap zero-filled: already in.
        return;
    }
    std::vector<double*> missed;
    for (double* array : arrays) {
        // A mapped array begins on a page: the call covers its pages only.
        if (array != nullptr && !makeResidentWithoutWriting(array, 0, bytes)) {
            missed.push_back(array);
        }
    }
    if (missed.empty()) {
        return;
    }
    // Where the system cannot, each page is written with what it holds,
    // under the lock the plots read the arrays under.
    constexpr std::size_t pageValues = 4096 / sizeof(double);
    std::lock_guard<std::mutex> locker(*plotDataMutex);
    for (double* array : missed) {
        // Volatile keeps the compiler from dropping a store that changes nothing. One value in 512
        // is touched, so 100000 values take 196 writes.
        volatile double* values = array;
        for (std::size_t i = 0; i < n; i += pageValues) {
            values[i] = values[i];
        }
    }
}

void PlotConsumer::releasePlotArrays()
{
    // The raw pointers in the trace vectors and timeAxis are not cleared here; they may dangle
    // once no message shares the storage, so they must be replaced before their next use.
    plotArrays.reset();
}

PlotDataGuard PlotConsumer::plotDataGuard() const
{
    // Call it once the arrays are allocated: before that, or after a release, storage is null and
    // keeps nothing alive.
    return PlotDataGuard{plotDataMutex, plotArrays};
}
