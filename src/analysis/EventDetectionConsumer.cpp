/*
 * Searches the live current channels for events: raw rows are read from the ring, cut where data
 * is missing or the range changed, and passed piece by piece to one detector per current channel.
 * What the detectors found is collected by sendPlotData and emitted as plot data. Settings can
 * change meanwhile, so the detectors and the stream position are guarded by detectorsMutex, the
 * rates by settingsMutex, the ranges by rangeMutex and the rows to wait for by plotDataMutex. The
 * methods here release one of these locks before taking the next.
 */
#include "analysis/EventDetectionConsumer.h"

#include "devicelib/core/MessageDispatcher.h"
#include "pipeline/DataHook.h"
#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/PlotHandover.h"

#include <mutex>

#include <algorithm>
#include <cmath>

EventDetectionConsumer::EventDetectionConsumer(DeviceFacade* facade, DeviceDataProducer* producer,
    int32_t minDuration, int32_t maxDuration, double cutoffFrequency, double maxAmplitude,
    double stdMultiplier, EventsDirection direction)
    : PlotConsumer(facade, producer)
    , cutoffFrequency_(cutoffFrequency)
    , stdMultiplier_(stdMultiplier)
    , maxAmplitude_(maxAmplitude)
    , direction_(direction)
    , minDuration_(minDuration)
    , maxDuration_(maxDuration)
{
    {
        std::lock_guard<std::mutex> locker(settingsMutex);
        samplingRate = facade->getSamplingRate().getNoPrefixValue();
        effectiveRate = samplingRate;
    }
    {
        // The detectors work in the device's present ranges until the main
        // controller passes others.
        std::lock_guard<std::mutex> locker(rangeMutex);
        pendingCurrentRange = facade->getCurrentRange();
        pendingVoltageRange = facade->getVoltageRange();
        currentRangeChanged = true;
        voltageRangeChanged = true;
    }
    rescaleBuffers();
    minRows = static_cast<int>(thresholdFor(effectiveRate));
    // Room for a full ring of rows, so that reads up to that size need no new memory. A negative
    // channel count becomes 0 before the cast, which would otherwise make it huge.
    const std::size_t ringValues = static_cast<std::size_t>(producer->getBufferSize())
        * static_cast<std::size_t>(std::max(channelsNum, 0));
    rawRows.reserve(ringValues);
    allocateBuffers();
}

EventDetectionConsumer::~EventDetectionConsumer()
{
    // Reading has to end first, as the loop uses both the hook and the detectors.
    requestStopAndWait();
    dataHook.reset();
    // Nothing is sent from here: the receivers may be going too.
    dropDetectors();
}

uint32_t EventDetectionConsumer::thresholdFor(double rate) const
{
    // A tenth of a second of rows, but at most a quarter of the ring: 50000 Hz asks for 5000 rows,
    // which a ring of 16000 rows cuts to 4000. A rate that is not finite gives 1 row. The quarter
    // is itself at least 1, as clamp needs its bounds in order.
    const double tenth = std::isfinite(rate) ? std::floor(std::max(rate, 0.0) * 0.1) : 0.0;
    const double quarterRing = std::max<double>(producer->getBufferSize() / 4, 1.0);
    return static_cast<uint32_t>(std::clamp(tenth, 1.0, quarterRing));
}

double EventDetectionConsumer::arrivalRate()
{
    // Rows per second after downsampling; a ratio of 0 counts as 1.
    std::lock_guard<std::mutex> locker(settingsMutex);
    return samplingRate / std::max<uint32_t>(downsamplingRatio, 1);
}

uint32_t EventDetectionConsumer::waitThreshold()
{
    std::lock_guard<std::mutex> locker(*plotDataMutex);
    return static_cast<uint32_t>(minRows);
}

std::vector<double> EventDetectionConsumer::detectorThresholds()
{
    std::lock_guard<std::mutex> locker(detectorsMutex);
    std::vector<double> thresholds;
    for (const auto& detector : detectors) {
        thresholds.push_back(detector->threshold());
    }
    return thresholds;
}

// Callers hold detectorsMutex, because streamNext is read here and moved on by examineRows.
// Negative durations become 0 before the cast to unsigned.
std::unique_ptr<EventDetector> EventDetectionConsumer::makeDetector(
    double rate, double cutoff) const
{
    auto detector = std::make_unique<EventDetector>(Measurement_t(rate, PrefixNone, "Hz"), cutoff,
        static_cast<uint32_t>(std::max(minDuration_, 0)),
        static_cast<uint32_t>(std::max(maxDuration_, 0)), stdMultiplier_, maxAmplitude_,
        direction_);
    // A new detector counts on from where the stream is: its events keep
    // their place after those of the detector it replaces.
    detector->setFirstSampleIndex(streamNext);
    return detector;
}

// While the loop runs it sends the results itself, so this acts only when it is not consuming.
void EventDetectionConsumer::sendPendingResults()
{
    if (!isConsuming()) {
        sendPlotData();
    }
}

void EventDetectionConsumer::handleDataGap(const DataGap& gap)
{
    // The rows a reader skipped show in their row count already; the
    // acquisition's own gaps are placed among the rows.
    if (gap.cause != DataGap::Cause::RingOverrun) {
        // Kept until examineRows turns it into a place among the rows just read.
        readGaps.push_back(gap);
    }
    PlotConsumer::handleDataGap(gap);
}

void EventDetectionConsumer::allocateBuffers()
{
    // The loop is stopped while the detectors are replaced, and started again only if it was
    // running before.
    const bool wasRunning = isRunning();
    if (wasRunning) {
        onStopConsuming();
    }
    freeBuffers();
    // Worked out before detectorsMutex is taken, since arrivalRate takes settingsMutex.
    const double rate = arrivalRate();
    {
        std::lock_guard<std::mutex> locker(detectorsMutex);
        for (int k = 0; k < currentChannelsNum; ++k) {
            detectors.push_back(makeDetector(rate, cutoffFrequency_));
        }
    }
    if (wasRunning) {
        onStartConsuming();
    }
}

void EventDetectionConsumer::freeBuffers()
{
    // What the detectors found since their last results goes out before they
    // go (a range change or a new plot length replaces them): those events
    // would otherwise never reach the view or the event file.
    bool found = false;
    {
        // Only the check is done under the lock: sendPlotData takes the same mutex, which cannot
        // be locked twice by one thread.
        std::lock_guard<std::mutex> locker(detectorsMutex);
        found = !detectors.empty();
    }
    if (found) {
        sendPlotData();
    }
    dropDetectors();
}

void EventDetectionConsumer::dropDetectors()
{
    rawRows.clear();
    std::lock_guard<std::mutex> locker(detectorsMutex);
    detectors.clear();
}

void EventDetectionConsumer::sendPlotData()
{
    // Results are taken under the lock but emitted after it is released, so a receiver that is
    // called directly may use the setters of this class without blocking itself. Channel numbers
    // in the message are detector indexes, counted over current channels only.
    EventDetectionPlotData data;
    {
        std::lock_guard<std::mutex> locker(detectorsMutex);
        for (std::size_t k = 0; k < detectors.size(); ++k) {
            data.channels[static_cast<uint32_t>(k)]
                = std::make_shared<const EventDetectionResult>(detectors[k]->takeResult());
        }
    }
    const auto handover = plotHandoverWhileSending(*this);
    emit setPlotData(PlotMessage(std::move(data)));
}

void EventDetectionConsumer::refreshPlotSettings()
{
    {
        std::lock_guard<std::mutex> locker(rangeMutex);
        currentRangeChanged = true;
    }
    rescaleBuffers();
    sendPlotData();
}

void EventDetectionConsumer::onVoltageRangeChanged(RangedMeasurement_t range)
{
    PlotConsumer::onVoltageRangeChanged(range);
    // Results go out twice: freeBuffers sends those of the old detectors, then the call below
    // sends those of their replacements.
    allocateBuffers();
    sendPlotData();
}

void EventDetectionConsumer::onSamplingRateChanged(Measurement_t samplingRate)
{
    PlotConsumer::onSamplingRateChanged(samplingRate);
    // A higher downsampling ratio means fewer rows to wait for: 50000 Hz at ratio 10 arrives at
    // 5000 Hz, so a read waits for 500 rows unless the ring limits it.
    const uint32_t rows = thresholdFor(arrivalRate());
    std::lock_guard<std::mutex> locker(*plotDataMutex);
    minRows = static_cast<int>(rows);
}

void EventDetectionConsumer::onDownsamplingRatioChanged(uint downsamplingRatio)
{
    PlotConsumer::onDownsamplingRatioChanged(downsamplingRatio);
    const uint32_t rows = thresholdFor(arrivalRate());
    std::lock_guard<std::mutex> locker(*plotDataMutex);
    minRows = static_cast<int>(rows);
}

// Builds new detectors at the present arrival rate, whereas setCutoffFrequency alters the existing
// ones. They are swapped under the lock, so examineRows sees the old set or the new one, not a
// mix.
void EventDetectionConsumer::rebuildDetectors(double cutoffFrequency)
{
    cutoffFrequency_ = cutoffFrequency;
    const double rate = arrivalRate();
    std::lock_guard<std::mutex> locker(detectorsMutex);
    for (auto& detector : detectors) {
        detector = makeDetector(rate, cutoffFrequency_);
    }
}

void EventDetectionConsumer::setDirection(EventsDirection direction)
{
    // As in the other setters, the member serves detectors built later and the loop updates those
    // already at work.
    direction_ = direction;
    std::lock_guard<std::mutex> locker(detectorsMutex);
    for (auto& detector : detectors) {
        detector->setDirection(direction);
    }
}

void EventDetectionConsumer::setCutoffFrequency(double cutoffFrequency)
{
    cutoffFrequency_ = cutoffFrequency;
    std::lock_guard<std::mutex> locker(detectorsMutex);
    for (auto& detector : detectors) {
        detector->setCutoffFrequency(cutoffFrequency);
    }
}

void EventDetectionConsumer::setMaxAmplitude(double maxAmplitude)
{
    maxAmplitude_ = maxAmplitude;
    std::lock_guard<std::mutex> locker(detectorsMutex);
    for (auto& detector : detectors) {
        detector->setMaxAmplitude(maxAmplitude);
    }
}

void EventDetectionConsumer::setMaxDuration(int32_t samples)
{
    maxDuration_ = samples;
    std::lock_guard<std::mutex> locker(detectorsMutex);
    for (auto& detector : detectors) {
        detector->setMaxDuration(static_cast<uint32_t>(std::max(samples, 0)));
    }
}

void EventDetectionConsumer::setMinDuration(int32_t samples)
{
    minDuration_ = samples;
    std::lock_guard<std::mutex> locker(detectorsMutex);
    for (auto& detector : detectors) {
        detector->setMinDuration(static_cast<uint32_t>(std::max(samples, 0)));
    }
}

void EventDetectionConsumer::setStdMultiplier(double multiplier)
{
    stdMultiplier_ = multiplier;
    std::lock_guard<std::mutex> locker(detectorsMutex);
    for (auto& detector : detectors) {
        detector->setStdMultiplier(multiplier);
    }
}

// Range marks are followed only if the device provides them; they are then read from number 0
// again, and resolutions learnt from marks in an earlier run are forgotten.
void EventDetectionConsumer::beginLoop()
{
    MessageDispatcher* device = facade->getDevice();
    rangesFollowMarks = device != nullptr && device->carriesRangeMarks();
    nextRangeMark = 0;
    markedResolutionsKnown = false;
    sendPlotData();
}

DeviceDataConsumer::ReadResult EventDetectionConsumer::readStep()
{
    uint32_t rows = 1;
    {
        // The row count is copied so that the lock is not held while the read waits for data.
        std::lock_guard<std::mutex> locker(*plotDataMutex);
        rows = static_cast<uint32_t>(std::max(minRows, 1));
    }
    ReadResult result;
    result.answered = dataHook->readRawData(rawRows, rows);
    if (result.answered && channelsNum > 0) {
        // Values are interleaved by channel: 12 values from 4 channels make 3 rows. With no
        // channels the row count keeps its default.
        result.rows = rawRows.size() / static_cast<std::size_t>(channelsNum);
    }
    return result;
}

void EventDetectionConsumer::applyPendingStep()
{
    // The rate and ratio set the arrival rate and the rows a read waits for;
    // the detectors themselves are rebuilt by whoever changed them.
    double rate = 0.0;
    bool changed = false;
    {
        std::lock_guard<std::mutex> locker(settingsMutex);
        // The flags are cleared under the same lock that reads the values, so a change arriving
        // later sets them again and is applied in the next step.
        if (samplingRateChanged || downsamplingRatioChanged) {
            samplingRateChanged = false;
            downsamplingRatioChanged = false;
            appliedDownsamplingRatio = std::max<uint32_t>(downsamplingRatio, 1);
            effectiveRate = samplingRate / appliedDownsamplingRatio;
            rate = effectiveRate;
            changed = true;
        }
    }
    if (changed) {
        const uint32_t rows = thresholdFor(rate);
        std::lock_guard<std::mutex> locker(*plotDataMutex);
        minRows = static_cast<int>(rows);
    }
    rescaleBuffers();
}

void EventDetectionConsumer::processStep(std::size_t rows)
{
    examineRows(rows);
}

void EventDetectionConsumer::examineRows(std::size_t rows)
{
    const std::size_t channels = static_cast<std::size_t>(std::max(channelsNum, 0));
    const std::size_t voltages = static_cast<std::size_t>(std::max(voltageChannelsNum, 0));
    const std::size_t currents = static_cast<std::size_t>(std::max(currentChannelsNum, 0));
    // Guards the pointer arithmetic below: each row must have a value for every channel.
    if (channels == 0 || rows == 0 || rawRows.size() < rows * channels) {
        return;
    }
    std::vector<bool> flags;
    {
        std::lock_guard<std::mutex> locker(*plotDataMutex);
        flags = plotChannels;
    }
    // A channel beyond the end of the flags counts as not plotted, and its detector is passed
    // over.
    const auto plotted = [&flags](std::size_t j) { return j < flags.size() && flags[j]; };

    RangedMeasurement_t currentRangeNow;
    RangedMeasurement_t voltageRangeNow;
    {
        std::lock_guard<std::mutex> locker(rangeMutex);
        currentRangeNow = currentRange;
        voltageRangeNow = voltageRange;
    }
    const Measurement_t rate(arrivalRate(), PrefixNone, "Hz");
    // The ring row of the first row read; the acquisition's gaps among the
    // rows, as places 0 .. rows (a gap at place p lies before row p).
    const uint64_t firstRow = dataHook->readPosition() - rows;
    std::vector<std::size_t> cuts;
    for (const DataGap& gap : readGaps) {
        const uint64_t at = std::clamp<uint64_t>(gap.afterRow, firstRow, firstRow + rows);
        cuts.push_back(static_cast<std::size_t>(at - firstRow));
    }
    readGaps.clear();
    // Copied before range marks join the cuts, because only a real gap may set afterGap on a
    // piece.
    std::vector<std::size_t> gapPlaces = cuts;
    std::sort(gapPlaces.begin(), gapPlaces.end());
    // Range changes among the rows: a read spanning one is examined in two
    // pieces, each scaled with the resolutions its rows were acquired in.
    std::vector<std::pair<std::size_t, RangeMark_t>> marksAt;
    if (rangesFollowMarks) {
        std::vector<RangeMark_t> marks;
        nextRangeMark = DeviceDataBuffer::takeRangeMarks(nextRangeMark, firstRow + rows, marks);
        for (const RangeMark_t& mark : marks) {
            // A mark at or before the first row holds for the whole read; of several, the last one
            // wins.
            if (mark.row <= firstRow) {
                markedResolutionsKnown = true;
                markedCurrentResolution = mark.currentResolution;
                markedVoltageResolution = mark.voltageResolution;
            } else {
                const auto place = static_cast<std::size_t>(mark.row - firstRow);
                marksAt.emplace_back(place, mark);
                cuts.push_back(place);
            }
        }
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    struct Piece {
        std::size_t from;
        std::size_t to;
        bool afterGap;
        RangedMeasurement_t currentRange;
        RangedMeasurement_t voltageRange;
    };
    std::vector<Piece> pieces;
    {
        RangedMeasurement_t currentNow = currentRangeNow;
        RangedMeasurement_t voltageNow = voltageRangeNow;
        // A mark replaces only the resolution; the rest of the range stays as it is set now.
        if (markedResolutionsKnown) {
            currentNow.step = markedCurrentResolution;
            voltageNow.step = markedVoltageResolution;
        }
        std::size_t from = 0;
        std::size_t cut = 0;
        std::size_t mark = 0;
        // Each pass makes one piece, up to the next cut. With 200 rows, a gap at 50 and a mark at
        // 120, the pieces are 0 to 50, 50 to 120 after a gap, and 120 to 200 in the new
        // resolution. Cuts at or before the start are skipped, so no piece is empty.
        while (from < rows) {
            while (cut < cuts.size() && cuts[cut] <= from) {
                ++cut;
            }
            while (mark < marksAt.size() && marksAt[mark].first <= from) {
                // Stored in the members as well, so that the next read starts in the resolution
                // this one ended with.
                markedResolutionsKnown = true;
                markedCurrentResolution = marksAt[mark].second.currentResolution;
                markedVoltageResolution = marksAt[mark].second.voltageResolution;
                currentNow.step = markedCurrentResolution;
                voltageNow.step = markedVoltageResolution;
                ++mark;
            }
            const std::size_t to = cut < cuts.size() ? cuts[cut] : rows;
            const bool afterGap = std::binary_search(gapPlaces.begin(), gapPlaces.end(), from);
            pieces.push_back(Piece{from, to, afterGap, currentNow, voltageNow});
            from = to;
        }
    }

    std::lock_guard<std::mutex> locker(detectorsMutex);
    // The first row ever examined becomes index 0 for the detectors, wherever it lies in the ring.
    if (!streamStarted) {
        streamStarted = true;
        streamOrigin = firstRow;
    }
    const uint64_t firstIndex = firstRow - streamOrigin;
    // Every detector reads its own column of the rows as they came from the
    // ring (voltage channels first, then current channels); nothing is
    // split or copied per channel.
    SampleRows view;
    view.stride = channels;
    for (std::size_t k = 0; k < currents && k < detectors.size(); ++k) {
        if (!plotted(k)) {
            continue;
        }
        // With 2 voltage and 4 current channels, detector 1 reads column 3 for current and column
        // 1 for voltage. Detector 3 reads column 5 and has no voltage partner, which is passed as
        // -1.
        view.current = voltages + k;
        view.voltage = k < voltages ? static_cast<std::ptrdiff_t>(k) : -1;
        for (const Piece& piece : pieces) {
            // Given for every piece, so a detector learns its place in the stream even when its
            // channel was left out of earlier reads.
            detectors[k]->continueAt(firstIndex + piece.from, piece.afterGap);
            view.first = rawRows.data() + piece.from * channels;
            view.rows = piece.to - piece.from;
            detectors[k]->processRows(view, piece.currentRange, piece.voltageRange, rate);
        }
    }
    // A gap after the last row lies before the next read's first.
    if (!gapPlaces.empty() && gapPlaces.back() >= rows) {
        // Only the row matters to the next call, which finds the gap at place 0 and marks its
        // first piece as following a gap.
        readGaps.push_back(DataGap{});
        readGaps.back().afterRow = firstRow + rows;
    }
    // Set while detectorsMutex is held, as makeDetector uses it to number the samples of a
    // replacement.
    streamNext = firstIndex + rows;
}

void EventDetectionConsumer::refreshStep()
{
    // The data goes out before the signal, so that views told to redraw already have it.
    sendPlotData();
    emit plotDataUpdated();
}

void EventDetectionConsumer::endLoop()
{
    // Only announces the end; results still with the detectors can be fetched through
    // sendPendingResults once consuming has stopped.
    emit plotDataUpdated();
}
