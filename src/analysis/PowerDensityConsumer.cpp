/*
 * Turns the rows of the current channels into spectra for a plot by way of a
 * PowerDensityTransform. Slots leave settings behind flags; the consumer thread applies them at
 * the first block of a read, feeds the rows to the transform and emits plotDataUpdated when the
 * read finished a spectrum. The view draws from the transform's own arrays, so plotDataMutex
 * guards them and each filled plot message shares their ownership. sendPlotData hands over arrays
 * and bin count, while plotDataUpdated only tells that their contents moved on.
 */
#include "analysis/PowerDensityConsumer.h"

#include "pipeline/DataHook.h"
#include "pipeline/PlotHandover.h"

#include <mutex>

#include <algorithm>

SpectrumConsumer::SpectrumConsumer(DeviceFacade* facade, DeviceDataProducer* producer)
    : PlotConsumer(facade, producer)
{
    // Set before allocateBuffers, which sizes the transform by it. That call also raises
    // windowChanged, so applyPendingSettings then configures the new transform.
    maxPlotPoints = MaxPoints;
    allocateBuffers();
    applyPendingSettings();
}

SpectrumConsumer::~SpectrumConsumer()
{
    // The consumer thread tests and uses transform_ without a lock in places, so it must have
    // ended before the hook and the transform are released.
    requestStopAndWait();
    dataHook.reset();
    freeBuffers();
}

void SpectrumConsumer::onIntegrationWindowChanged(Measurement_t window)
{
    std::lock_guard<std::mutex> locker(settingsMutex);
    pendingWindow = toBaseUnits(window);
    windowChanged = true;
}

void SpectrumConsumer::refreshPlotSettings()
{
    {
        std::lock_guard<std::mutex> locker(settingsMutex);
        windowChanged = true;
    }
    {
        std::lock_guard<std::mutex> locker(rangeMutex);
        currentRangeChanged = true;
    }
    // A running consumer applies them at its next read.
    if (!isRunning()) {
        // Without a consumer thread nothing else would apply the flags, and this thread may use
        // the transform itself.
        applyPendingSettings();
        rescaleBuffers();
    }
}

void SpectrumConsumer::allocateBuffers()
{
    // Built before the lock is taken, so that drawing does not wait for the allocation. The bin
    // count then stays 0 until configureTransform sets it.
    auto next = std::make_unique<PowerDensityTransform>(currentChannelsNum, maxPlotPoints);
    {
        std::lock_guard<std::mutex> locker(*plotDataMutex);
        transform_ = std::move(next);
        shownBins_ = 0;
    }
    // The new transform takes the window and the rate at the next
    // application of the settings.
    std::lock_guard<std::mutex> locker(settingsMutex);
    windowChanged = true;
}

void SpectrumConsumer::freeBuffers()
{
    // Arrays the view still draws stay alive through its plot message.
    std::unique_ptr<PowerDensityTransform> old;
    {
        std::lock_guard<std::mutex> locker(*plotDataMutex);
        old = std::move(transform_);
        shownBins_ = 0;
    }
}

void SpectrumConsumer::sendPlotData()
{
    SpectrumPlotData data;
    {
        std::lock_guard<std::mutex> locker(*plotDataMutex);
        if (transform_ != nullptr) {
            std::shared_ptr<PowerDensityTransform::Arrays> arrays = transform_->arrays();
            data.frequencies = arrays->frequencies.data();
            data.spectra.assign(arrays->spectra.begin(), arrays->spectra.end());
            data.bins = shownBins_;
            // The message holds raw pointers into arrays; the guard's shared ownership keeps them
            // valid after transform_ is replaced or freed. Without a transform the message goes
            // out with its defaults.
            data.guard = PlotDataGuard{plotDataMutex, arrays};
        }
    }
    // Stays in scope until the emit below has returned.
    const auto handover = plotHandoverWhileSending(*this);
    emit setPlotData(PlotMessage(std::move(data)));
}

void SpectrumConsumer::rescaleBuffers()
{
    // The spectra hold no earlier samples to rescale: the new range only
    // becomes the one in force.
    std::lock_guard<std::mutex> locker(rangeMutex);
    if (currentRangeChanged) {
        currentRangeChanged = false;
        currentRange = pendingCurrentRange;
    }
    if (voltageRangeChanged) {
        voltageRangeChanged = false;
        voltageRange = pendingVoltageRange;
    }
}

void SpectrumConsumer::applyPendingSettings()
{
    bool changed = false;
    double rate = 0.0;
    double window = 0.0;
    {
        std::lock_guard<std::mutex> locker(settingsMutex);
        if (windowChanged) {
            // The flag is cleared under the same lock that copies the value, so a change arriving
            // later raises it again and is not lost.
            windowChanged = false;
            appliedWindow = pendingWindow;
            changed = true;
        }
        if (samplingRateChanged || downsamplingRatioChanged) {
            samplingRateChanged = false;
            downsamplingRatioChanged = false;
            appliedDownsamplingRatio = std::max<uint32_t>(downsamplingRatio, 1);
            effectiveRate = samplingRate / appliedDownsamplingRatio;
            changed = true;
        }
        // Copied out so that configureTransform, which locks plotDataMutex and emits signals, runs
        // without settingsMutex held.
        rate = effectiveRate;
        window = appliedWindow;
    }
    if (changed) {
        configureTransform(rate, window);
    }
}

void SpectrumConsumer::configureTransform(double rate, double windowS)
{
    // Nothing is sent when the transform answers false. It is handed plotDataMutex, so the lock
    // must not be held across this call.
    if (transform_ == nullptr
        || !transform_->configureTransform(rate, windowS, plotDataMutex.get())) {
        return;
    }
    const int bins = transform_->bins();
    double first = 0.0;
    double last = 0.0;
    {
        std::lock_guard<std::mutex> locker(*plotDataMutex);
        shownBins_ = bins;
        const std::vector<double>& axis = transform_->arrays()->frequencies;
        first = axis[0];
        // Relies on at least one bin after a successful configuration.
        last = axis[static_cast<std::size_t>(bins - 1)];
    }
    // sendPlotData locks plotDataMutex itself, and a std::mutex cannot be locked twice by one
    // thread, so the block above has to end first.
    sendPlotData();
    // The step is the distance between bins, rate / segment length: 10000 Hz over a segment of
    // 4096 rows gives about 2.44 Hz.
    emit sigRangeUpdate(RangedMeasurement_t(
        first, last, rate / static_cast<double>(transform_->segmentLength()), PrefixNone, "Hz"));
}

bool SpectrumConsumer::addCurrentRows(
    const double* rows, std::size_t rowsNum, const std::vector<bool>& switches)
{
    if (transform_ == nullptr || currentChannelsNum <= 0) {
        return false;
    }
    return transform_->addRows(rows, rowsNum, currentChannelsNum, 0, switches, plotDataMutex.get())
        > 0;
}

bool SpectrumConsumer::addCurrentBlock(const ColumnBlock& block, const std::vector<bool>& switches)
{
    // A block without codes carries its values as doubles; codes go to the transform together with
    // the resolution that scales them.
    if (block.codes == nullptr) {
        return addCurrentRows(block.values, static_cast<std::size_t>(block.rows), switches);
    }
    if (transform_ == nullptr || currentChannelsNum <= 0) {
        return false;
    }
    // The block holds current columns only: every code takes the current
    // resolution.
    return transform_->addCodeRows(block.codes, block.currentResolution,
               static_cast<std::size_t>(block.rows), currentChannelsNum, 0, switches,
               plotDataMutex.get())
        > 0;
}

void SpectrumConsumer::beginLoop()
{
    sendPlotData();
}

DeviceDataConsumer::ReadResult SpectrumConsumer::readStep()
{
    ReadResult result;
    spectrumReady_ = false;
    bool applied = false;
    std::vector<bool> switches;
    // Both callbacks below call this, since a copied block can arrive without having been staged.
    // The channel switches are copied once, so that the blocks of one read share one selection.
    const auto applyOnce = [&] {
        if (!applied) {
            // The settings in force for this read, as for a read that
            // copies every row before it adds them.
            applied = true;
            // Runs before plotDataMutex is taken, because applying the settings may lock it.
            applyPendingStep();
            std::lock_guard<std::mutex> locker(*plotDataMutex);
            switches = plotChannels;
        }
    };
    // Blocks of codes are spread into the segments straight from the ring
    // and added once the ring tells that the writer did not reach them
    // meanwhile; other blocks come copied.
    result.answered = dataHook->readColumnBlocksInPlace(
        0, static_cast<uint32_t>(voltageChannelsNum), static_cast<uint32_t>(currentChannelsNum),
        BlockRows,
        [&](const ColumnBlock& block) {
            applyOnce();
            if (transform_ != nullptr && currentChannelsNum > 0) {
                transform_->stageSharedCodeRows(block.codes, block.rowStride,
                    block.currentResolution, static_cast<std::size_t>(block.rows),
                    currentChannelsNum, switches);
            }
        },
        [&](const ColumnBlock& block) {
            applyOnce();
            bool finished = false;
            // A block still in the ring was staged by the first callback and only needs taking
            // over; adding it again would count its rows twice.
            if (!block.inRing) {
                finished = addCurrentBlock(block, switches);
            } else if (transform_ != nullptr && currentChannelsNum > 0) {
                finished = transform_->takeStagedRows(plotDataMutex.get()) > 0;
            }
            if (finished) {
                // Set but not cleared within a read, so one finishing block among several is
                // enough for processStep to notify.
                spectrumReady_ = true;
            }
            result.rows += static_cast<std::size_t>(block.rows);
        });
    return result;
}

void SpectrumConsumer::applyPendingStep()
{
    applyPendingSettings();
    rescaleBuffers();
}

void SpectrumConsumer::processStep(std::size_t /*rows*/)
{
    // The rows were added while they were read.
    if (spectrumReady_) {
        emit plotDataUpdated();
    }
}

void SpectrumConsumer::endLoop()
{
    emit plotDataUpdated();
}
