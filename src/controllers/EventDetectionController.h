#ifndef TAVU_CONTROLLERS_EVENTDETECTIONCONTROLLER_H
#define TAVU_CONTROLLERS_EVENTDETECTIONCONTROLLER_H

#include "analysis/EventFileWriter.h"
#include "analysis/EventsDirection.h"
#include "controllers/CentralWidgetController.h"

#include <QTimer>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>

class BigPlotWidget;
class Curve;
class DeviceDataProducer;
class DeviceFacade;
class EventDetectionConsumer;
class EventDetectionWidget;
class EventHistogram;

// The "Event Detection" view: builds the event-detection widget and its
// consumer, turns the widget's settings into detector settings, shows what
// the detectors find (the first event of every result as a trace, the
// histograms of durations and amplitudes, the counters and averages) and,
// while the user records, writes the events, the decimated baseline and the
// applied voltage into an HDF5 event file (EventFileWriter).
//
// Every change of a detector setting pauses the consumer: it is stopped
// when it runs, changed, and started again. Whenever the consumer stops,
// the results it sent that have not arrived yet, and what its detectors
// collected since, are taken in before anything else happens: an event file
// holds exactly the events counted while it was open, and a change that
// clears the statistics is not followed by results of before it. Durations in samples, the
// cut-off limits and the trace's time axis use the rate at which rows reach
// the consumer (sampling rate / downsampling ratio).
//
// A file that cannot be created, a write that fails, or a flush that fails
// when the recording ends, is shown once with the reason; recording then
// stops and the record button and the tabs return to idle. While recording
// the file is flushed about once a second.
class EventDetectionController : public CentralWidgetController {
    Q_OBJECT

public:
    EventDetectionController(
        DeviceFacade* facade, DeviceDataProducer* producer, BigPlotWidget* bigPlotWidget);
    ~EventDetectionController() override;

    // Stops the consumer, closes an event file and hides the curves.
    void stopAnalysis() override;
    // Ends a running event recording as its stop button does (the program
    // is about to end, or the connection). A final flush that fails is told
    // once: at once, or with tell false by the caller, who gets its reason
    // (tellRecordingFailed); empty when the file was completed.
    QString endRecording(bool tell = true);
    // The message of a recording whose file could not be written.
    static void tellRecordingFailed(const QString& reason);
    void startAnalysis() override;
    DeviceDataConsumer* getConsumer() override;
    // Detach or attach every curve, whatever the list.
    void hideChannels(const std::vector<uint16_t>& channels) override;
    void showChannels(const std::vector<uint16_t>& channels) override;

    EventDetectionWidget* widget() const { return widget_; }
    EventDetectionConsumer* consumer() const { return consumer_.get(); }
    Curve* curve(int channel) const;
    bool isRecording() const { return writer_.isOpen(); }
    const EventFileWriter& eventFile() const { return writer_; }
    uint32_t totalEvents() const { return totalEvents_; }
    double durationSum() const { return durationSum_; }
    double amplitudeSum() const { return amplitudeSum_; }
    const EventHistogram& durationHistogram() const { return *durationHistogram_; }
    const EventHistogram& amplitudeHistogram() const { return *amplitudeHistogram_; }
    // Rows per second reaching the consumer.
    double arrivalRate() const;

    // The creation time given to new event files; the real time unless a
    // test replaces it.
    void setFileClock(std::function<std::time_t()> clock) { fileClock_ = std::move(clock); }

public slots:
    void onRangeUpdated(RangedMeasurement_t newRange) override;
    void onCurrentColorsChanged(QVector<QColor> colors) override;
    void onCurrentColorChanged(int channelIdx, QColor color) override;
    void onBackgroundColorChanged(QColor color) override;
    void onReplot() override;
    void onExpandTrace(bool flag) override;
    void onSetPlotData(const PlotMessage& plotMessage) override;
    void onSamplingRateChanged(Measurement_t samplingRate) override;
    void onDownsamplingRatioChanged(uint downsamplingRatio) override;
    // Stops the consumer and takes in its last results (before a
    // disconnection).
    void onStopConsuming() override;

private:
    // Stops the consumer and takes in every result it has not delivered.
    void stopConsumer();
    // Stop when running, work, start again when it ran.
    void paused(const std::function<void()>& work);
    void clearStatistics();
    void rebuildDurationHistogram();
    void rebuildAmplitudeHistogram();
    int32_t samplesOf(const Measurement_t& duration) const;
    // Limits and cut-off for a new arrival rate r (Hz).
    void applySamplingRate(double rate);

    void onMinDurationChanged(Measurement_t duration);
    void onMaxDurationChanged(Measurement_t duration);
    void onRecordingStarted();
    void onRecordingStopped();
    void openEventFile();
    // Flushes and closes the event file; false when what was written did
    // not all reach the disk (lastError() of the writer tells why).
    bool closeEventFile();
    void flushEventFile();
    // A failed creation, write or final flush: told once, recording back to
    // idle.
    void recordingFailed();
    // The recording back to idle after a failure; answers its reason.
    QString takeFailure();
    // The recording back to idle, its file closed with the detection paused;
    // false when what was written did not all reach the disk.
    bool stopRecording();
    void setIdle();

    std::unique_ptr<EventDetectionConsumer> consumer_;
    std::map<int, std::unique_ptr<Curve>> curves_;
    EventDetectionPlotData lastPlotData_;
    // Owned by the tab widget, through its page.
    EventDetectionWidget* widget_ = nullptr;
    EventFileWriter writer_;
    // Why the folder of the last recording could not be made; empty when it
    // was.
    std::string folderProblem_;
    EventsDirection direction_ = EventsDown;
    uint32_t totalEvents_ = 0;
    double durationSum_ = 0.0;
    double amplitudeSum_ = 0.0;
    std::unique_ptr<EventHistogram> durationHistogram_;
    std::unique_ptr<EventHistogram> amplitudeHistogram_;
    Measurement_t minDuration_{10.0, PrefixMicro, "s"};
    Measurement_t maxDuration_{500.0, PrefixMicro, "s"};
    int32_t durationBins_ = 200;
    double amplitudeMinimum_ = 0.0;
    double amplitudeMaximum_ = 0.0;
    int32_t amplitudeBins_ = 200;

    double samplingRateHz_ = 0.0;
    uint32_t downsamplingRatio_ = 1;
    QTimer flushTimer_;
    std::function<std::time_t()> fileClock_;
};

#endif
