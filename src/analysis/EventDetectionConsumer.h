#ifndef TAVU_ANALYSIS_EVENTDETECTIONCONSUMER_H
#define TAVU_ANALYSIS_EVENTDETECTIONCONSUMER_H

#include "analysis/EventDetector.h"
#include "analysis/EventsDirection.h"
#include "pipeline/PlotConsumer.h"

#include <mutex>

#include <cstdint>
#include <memory>
#include <vector>

// The reader of the sample ring behind the event-detection view. It reads
// the raw rows and lets the EventDetector of every plotted current channel
// examine that channel's column of them, with the voltage channel of the
// same index, where they lie (the detector converts the raw values with the
// ranges' steps, as the acquisition does), and every 100 ms takes the
// detectors' results out and sends them as one plot message (the
// event-detection alternative, a map from current-channel index to result).
//
// Everything that depends on time (the detectors' filters, the durations in
// samples, the events per second, the number of rows a read waits for) uses
// the rate at which rows arrive: the sampling rate divided by the
// downsampling ratio.
//
// The detectors count the rows by their place in the acquired stream (the
// ring's row count, from the first row this consumer examined), so that
// rows the consumer never examined (it fell a whole ring behind, it was
// paused, a channel was not plotted) and gaps the acquisition reported
// reach the detectors as gaps: each ends what it was examining before the
// gap, begins anew after it, and tells the gap with its result. Detectors
// built anew go on counting where the stream is.
//
// The detectors sit behind one lock: the consumer thread holds it while a
// detector examines a block, the GUI thread while it takes results out or
// changes a setting. Setters and rebuildDetectors are meant to be called
// with the thread stopped (the controller pauses it around every change),
// so that a detector's settings never change between two blocks of one
// examination.
class EventDetectionConsumer : public PlotConsumer {
    Q_OBJECT

public:
    // Durations in samples at the arrival rate, the cut-off in hertz, the
    // maximum amplitude in the current range's unit. Starts stopped.
    EventDetectionConsumer(DeviceFacade* facade, DeviceDataProducer* producer, int32_t minDuration,
        int32_t maxDuration, double cutoffFrequency, double maxAmplitude, double stdMultiplier,
        EventsDirection direction);
    ~EventDetectionConsumer() override;

    // Adopts the pending ranges as if both had changed and sends the plot
    // data.
    void refreshPlotSettings() override;
    // Replaces every detector by a fresh one at the present arrival rate,
    // with this cut-off (kept for later detectors too) and the stored
    // settings. Detection starts afresh: the threshold is learned again.
    void rebuildDetectors(double cutoffFrequency);

    void setDirection(EventsDirection direction);
    void setCutoffFrequency(double cutoffFrequency);
    void setMaxAmplitude(double maxAmplitude);
    void setMaxDuration(int32_t samples);
    void setMinDuration(int32_t samples);
    void setStdMultiplier(double multiplier);

    // Rows per second reaching the consumer: sampling rate / ratio.
    double arrivalRate();
    // Rows a read waits for: a tenth of a second at the arrival rate, at
    // least 1 and at most a quarter of the ring.
    uint32_t waitThreshold();
    double cutoffFrequency() const { return cutoffFrequency_; }
    // Each detector's present threshold (-1 while it is to be learned).
    std::vector<double> detectorThresholds();
    // With the thread stopped: sends what the detectors collected since the
    // last plot message, from the calling thread (nothing while the thread
    // runs).
    void sendPendingResults();

public slots:
    void onSamplingRateChanged(Measurement_t samplingRate) override;
    void onDownsamplingRatioChanged(uint downsamplingRatio) override;
    // New detectors for the new range, then the plot data.
    void onVoltageRangeChanged(RangedMeasurement_t range) override;

protected:
    // The shared loop's steps.
    void beginLoop() override;
    ReadResult readStep() override;
    void applyPendingStep() override;
    void processStep(std::size_t rows) override;
    void refreshStep() override;
    void endLoop() override;

    void allocateBuffers() override;
    // Sends what the detectors found since their last results, then drops them.
    void freeBuffers() override;
    void sendPlotData() override;

    // Lets every plotted current channel's detector examine its column of
    // the last read, with the voltage channel of the same index, in pieces
    // split at the gaps the acquisition reported among the rows.
    void examineRows(std::size_t rows);
    // Keeps the gaps of the last read for examineRows.
    void handleDataGap(const DataGap& gap) override;

private:
    // Drops the detectors and the rows kept for them, sending nothing.
    void dropDetectors();
    // Wait threshold for an arrival rate (rows per second).
    uint32_t thresholdFor(double rate) const;
    // Under the detector lock.
    std::unique_ptr<EventDetector> makeDetector(double rate, double cutoff) const;

    double cutoffFrequency_;
    double stdMultiplier_;
    double maxAmplitude_;
    EventsDirection direction_;
    int32_t minDuration_;
    int32_t maxDuration_;

    // The last read: raw rows as the ring holds them.
    std::vector<int16_t> rawRows;

    // The gaps reported with the last read (consumer thread).
    std::vector<DataGap> readGaps;

    // Consumer thread. Where the device marks its range changes, each row is
    // scaled by the resolutions the ring's marks give for it (the next mark
    // to take, and the resolutions in force once one has been taken);
    // otherwise by the ranges the view passes on.
    bool rangesFollowMarks = false;
    uint64_t nextRangeMark = 0;
    bool markedResolutionsKnown = false;
    double markedCurrentResolution = 0.0;
    double markedVoltageResolution = 0.0;

    std::mutex detectorsMutex;
    std::vector<std::unique_ptr<EventDetector>> detectors;
    // Under detectorsMutex: the ring row of stream index 0 (set by the
    // first row examined) and the stream index after the last read.
    bool streamStarted = false;
    uint64_t streamOrigin = 0;
    uint64_t streamNext = 0;
};

#endif
