/*
 * Runs the event-detection view: a consumer examines the channels on its own thread, and its
 * results arrive here as messages that feed the event file, the statistics, the histograms and the
 * traces. Settings are changed through paused(), which stops the consumer, takes in what it found
 * under the old setting, and starts it again. Durations are kept as measurements and turned into
 * samples with the arrival rate, so the rate members must be current before samplesOf() is called.
 * Recording failures meet in takeFailure(), which closes the file and resets the view before the
 * reason is told.
 */
#include "controllers/EventDetectionController.h"

#include "analysis/EventDetectionConsumer.h"
#include "analysis/EventHistogram.h"
#include "devicelib/core/MessageDispatcher.h"
#include "pipeline/DataWriterConsumer.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/PlotHandover.h"
#include "ui/ErrorManager.h"
#include "view/BasePlot.h"
#include "view/BigPlotWidget.h"
#include "view/Curve.h"
#include "view/EventDetectionWidget.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QPointF>
#include <QVector>

#include <algorithm>
#include <cmath>

namespace {

// The tab that stays usable while a recording locks the others.
constexpr int EventTab = 2;
constexpr int TracePoints = 4096;
constexpr CurveKind EventCurveKind = 4;
constexpr double DefaultStdMultiplier = 3.0;
constexpr int FlushIntervalMs = 1000;

// 1000^(prefix - 5).
double factorOf(int32_t prefix)
{
    // A prefix outside the table counts as no prefix, which also keeps the index below within
    // bounds.
    if (prefix < 0 || prefix >= UnitPrefixesNum) {
        return 1.0;
    }
    // The table is used for powers from 0 upwards, so smaller prefixes take the reciprocal: prefix
    // 3 gives 1 / 1000^2, a millionth.
    return prefix >= PrefixNone ? PowersOf1000[prefix - PrefixNone]
                                : 1.0 / PowersOf1000[PrefixNone - prefix];
}

} // namespace

EventDetectionController::EventDetectionController(
    DeviceFacade* facade, DeviceDataProducer* producer, BigPlotWidget* bigPlotWidget)
    : CentralWidgetController(facade, producer, bigPlotWidget)
    , fileClock_([] { return std::time(nullptr); })
{
    // Read first, because arrivalRate() and samplesOf() below work from this member.
    samplingRateHz_ = facade->getSamplingRate().getNoPrefixValue();
    const RangedMeasurement_t currentRange = facade->getCurrentRange();
    // The histogram and the detectors start with a tenth of the range: a range up to 200 gives an
    // amplitude limit of 20 in the same unit.
    amplitudeMaximum_ = currentRange.max / 10.0;
    const double rate = arrivalRate();

    // Both histograms must exist before the consumer is connected, as onSetPlotData() uses them
    // without a check.
    durationHistogram_ = std::make_unique<EventHistogram>(
        minDuration_.getNoPrefixValue(), maxDuration_.getNoPrefixValue(), durationBins_);
    amplitudeHistogram_
        = std::make_unique<EventHistogram>(amplitudeMinimum_, amplitudeMaximum_, amplitudeBins_);

    // The detectors count in samples, so the duration limits are converted here. The cutoff starts
    // at a quarter of the arrival rate, half of the limit given to the widget: at 100 kHz that is
    // 25 kHz with a limit of 50 kHz.
    consumer_ = std::make_unique<EventDetectionConsumer>(facade, producer, samplesOf(minDuration_),
        samplesOf(maxDuration_), rate * 0.25, amplitudeMaximum_, DefaultStdMultiplier, direction_);

    widget_ = new EventDetectionWidget(rate * 0.5, minDuration_, maxDuration_,
        static_cast<double>(durationBins_), static_cast<double>(amplitudeBins_), rate * 0.25,
        currentRange, amplitudeMaximum_, DefaultStdMultiplier, direction_);
    if (bigPlotWidget != nullptr) {
        bigPlotWidget->setEventDetectionWidget(widget_);
    }

    connect(consumer_.get(), &PlotConsumer::setPlotData, this,
        &EventDetectionController::onSetPlotData);
    connect(
        consumer_.get(), &PlotConsumer::plotDataUpdated, this, &EventDetectionController::onReplot);
    consumer_->refreshPlotSettings();
    consumer_->setMaxPlotPoints(TracePoints);

    // The key is the channel index, which is how curve() finds the trace for a result. The curves
    // stay off the plot until showChannels() attaches them.
    for (int c = 0; c < currentChannels; ++c) {
        curves_[c] = std::make_unique<Curve>(EventCurveKind, 1.0);
    }

    // A channel is examined only once its plot switch is set again (the
    // expand-trace switch does so for the selected channels).
    consumer_->onPlotChannels(allCurrentChannels(), false);
    consumer_->onStopConsuming();

    // Only the interval is set here; the timer runs from the opening of an event file to its
    // closing.
    flushTimer_.setInterval(FlushIntervalMs);
    connect(&flushTimer_, &QTimer::timeout, this, &EventDetectionController::flushEventFile);

    EventDetectionWidget* w = widget_;
    connect(
        w, &EventDetectionWidget::startPressed, this, [this] { consumer_->onStartConsuming(); });
    // Stopped from the view while a file is open, the detection's last
    // results still go into the file: they are taken in at the stop, not
    // left with the detectors until after the recording has ended.
    connect(w, &EventDetectionWidget::stopPressed, this, [this] { stopConsumer(); });
    connect(w, &EventDetectionWidget::minDurationChanged, this,
        &EventDetectionController::onMinDurationChanged);
    connect(w, &EventDetectionWidget::maxDurationChanged, this,
        &EventDetectionController::onMaxDurationChanged);
    // A new bin count empties this histogram alone. The event total and the sums do not depend on
    // bins and go on.
    connect(w, &EventDetectionWidget::durationBinsChanged, this, [this](int n) {
        paused([&] {
            durationBins_ = n;
            rebuildDurationHistogram();
        });
    });
    connect(w, &EventDetectionWidget::amplitudeBinsChanged, this, [this](int n) {
        paused([&] {
            amplitudeBins_ = n;
            rebuildAmplitudeHistogram();
        });
    });
    // The limit is also a detection setting, so events found under the old one are dropped from
    // the statistics along with the histogram.
    connect(w, &EventDetectionWidget::maxAmplitudeChanged, this, [this](double x) {
        paused([&] {
            amplitudeMaximum_ = x;
            consumer_->setMaxAmplitude(x);
            rebuildAmplitudeHistogram();
            clearStatistics();
        });
    });
    connect(w, &EventDetectionWidget::cutoffFrequencyChanged, this, [this](double x) {
        paused([&] {
            consumer_->setCutoffFrequency(x);
            clearStatistics();
        });
    });
    connect(w, &EventDetectionWidget::stdMultiplierChanged, this, [this](double x) {
        paused([&] {
            consumer_->setStdMultiplier(x);
            clearStatistics();
        });
    });
    connect(w, &EventDetectionWidget::sigEventDirectionChanged, this,
        [this](EventsDirection d) { paused([&] { consumer_->setDirection(d); }); });
    connect(w, &EventDetectionWidget::recordingStarted, this,
        &EventDetectionController::onRecordingStarted);
    connect(w, &EventDetectionWidget::recordingStopped, this,
        &EventDetectionController::onRecordingStopped);
}

// The timer and the consumer stop before anything they use goes away. The consumer is stopped
// directly rather than through stopConsumer(), so queued results are not handled during
// destruction. The curves leave the plot before they are deleted.
EventDetectionController::~EventDetectionController()
{
    flushTimer_.stop();
    consumer_->onStopConsuming();
    writer_.close();
    for (auto& entry : curves_) {
        entry.second->detach();
    }
    curves_.clear();
    consumer_.reset();
}

double EventDetectionController::arrivalRate() const
{
    // The rate at which samples reach the detectors: 200 kHz with a ratio of 4 gives 50 kHz. The
    // lower bound of 1 prevents a division by zero.
    return samplingRateHz_ / std::max<uint32_t>(downsamplingRatio_, 1);
}

int32_t EventDetectionController::samplesOf(const Measurement_t& duration) const
{
    const double samples = arrivalRate() * duration.getNoPrefixValue();
    // Infinite and NaN products end here as well, since converting them to an integer is
    // undefined.
    if (!std::isfinite(samples) || samples <= 0.0) {
        return 0;
    }
    // Capped at the largest int32_t for the same reason. The fraction is cut off: at 50 kHz, 0.15
    // ms is 7.5 samples and gives 7.
    return static_cast<int32_t>(std::min(samples, 2147483647.0));
}

Curve* EventDetectionController::curve(int channel) const
{
    // Uses find() because operator[] would add an empty entry for an unknown channel. Callers must
    // check for null.
    const auto it = curves_.find(channel);
    return it == curves_.end() ? nullptr : it->second.get();
}

// Callers rely on the order here: once this returns they may change settings, clear statistics or
// close the file without losing results of the run. onSetPlotData() can run inside this call, so
// an open file may still be written to, and a write error may be told, before it returns.
void EventDetectionController::stopConsumer()
{
    consumer_->onStopConsuming();
    // The thread has ended: every message it sent is queued for this
    // object. They are delivered now, in order, and then what the detectors
    // collected after the last of them.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    consumer_->sendPendingResults();
}

void EventDetectionController::onStopConsuming()
{
    stopConsumer();
}

// Restarts the consumer only if it was running on entry, so a stopped detection stays stopped.
// This also makes nesting work: an inner call finds the consumer stopped and just does its work,
// and the outermost one restarts it.
void EventDetectionController::paused(const std::function<void()>& work)
{
    const bool wasRunning = consumer_->isRunning();
    if (wasRunning) {
        stopConsumer();
    }
    work();
    if (wasRunning) {
        consumer_->onStartConsuming();
    }
}

// The sums and the total are cleared together with the histograms, so that averages and bars
// describe the same events. A total of 0 is not divided by; onSetPlotData() checks it.
void EventDetectionController::clearStatistics()
{
    durationHistogram_->clear();
    amplitudeHistogram_->clear();
    totalEvents_ = 0;
    durationSum_ = 0.0;
    amplitudeSum_ = 0.0;
}

// Works from the members, so the new limits or bin count must be stored before the call. The old
// histogram is freed with its counts.
void EventDetectionController::rebuildDurationHistogram()
{
    durationHistogram_ = std::make_unique<EventHistogram>(
        minDuration_.getNoPrefixValue(), maxDuration_.getNoPrefixValue(), durationBins_);
}

void EventDetectionController::rebuildAmplitudeHistogram()
{
    amplitudeHistogram_
        = std::make_unique<EventHistogram>(amplitudeMinimum_, amplitudeMaximum_, amplitudeBins_);
}

void EventDetectionController::onMinDurationChanged(Measurement_t duration)
{
    paused([&] {
        minDuration_ = duration;
        rebuildDurationHistogram();
        clearStatistics();
        // The detectors get samples while minDuration_ keeps the measurement, so a later change of
        // rate can convert it afresh.
        consumer_->setMinDuration(samplesOf(minDuration_));
    });
}

void EventDetectionController::onMaxDurationChanged(Measurement_t duration)
{
    paused([&] {
        maxDuration_ = duration;
        rebuildDurationHistogram();
        clearStatistics();
        consumer_->setMaxDuration(samplesOf(maxDuration_));
    });
}

// The argument is the arrival rate. samplingRateHz_ and downsamplingRatio_ must already hold the
// values it came from, because samplesOf() computes from them and not from the argument.
void EventDetectionController::applySamplingRate(double rate)
{
    paused([&] {
        clearStatistics();
        // The limit is set before the cutoff at the end, so the new cutoff meets the limit of its
        // own rate.
        widget_->setMaxCutoffFrequency(rate * 0.5);
        // The kept durations in samples of the new rate.
        consumer_->setMinDuration(samplesOf(minDuration_));
        consumer_->setMaxDuration(samplesOf(maxDuration_));
        // The cutoff returns to its default share of the rate, replacing one the user chose: 50
        // kHz gives 12.5 kHz.
        consumer_->rebuildDetectors(rate * 0.25);
        widget_->setCutoffFrequency(rate * 0.25);
    });
}

void EventDetectionController::stopAnalysis()
{
    // Must come before the file is closed, as the last results are still written during this call.
    stopConsumer();
    if (writer_.isOpen()) {
        // Leaving the view ends a recording: the record button and the tabs
        // show it.
        setIdle();
    }
    if (!closeEventFile()) {
        recordingFailed();
    }
    hideChannels(allCurrentChannels());
}

// With tell set, a failure is shown here and the answer is empty; without it, the reason is
// returned for the caller to show. An empty answer therefore means success, no open file, or a
// failure that was already told.
QString EventDetectionController::endRecording(bool tell)
{
    if (!writer_.isOpen()) {
        return QString();
    }
    if (tell) {
        onRecordingStopped();
        return QString();
    }
    return stopRecording() ? QString() : takeFailure();
}

void EventDetectionController::startAnalysis()
{
    // With no channel in the big plot there is nothing to examine, and the consumer is not
    // started.
    if (!anyChannelInBigPlot()) {
        return;
    }
    showChannels(facade->getBigPlotChannelsIndexes());
    consumer_->onStartConsuming();
}

DeviceDataConsumer* EventDetectionController::getConsumer()
{
    return consumer_.get();
}

// The channel list is not used: all curves leave the plot together, and showChannels() attaches
// them all again.
void EventDetectionController::hideChannels(const std::vector<uint16_t>& /*channels*/)
{
    for (auto& entry : curves_) {
        entry.second->detach();
    }
    widget_->getPlot()->replot();
}

void EventDetectionController::showChannels(const std::vector<uint16_t>& /*channels*/)
{
    for (auto& entry : curves_) {
        entry.second->attach(widget_->getPlot());
    }
    widget_->getPlot()->replot();
}

void EventDetectionController::onRangeUpdated(RangedMeasurement_t newRange)
{
    // Amplitudes are currents, so a range in another unit, such as volts, leaves the widget
    // unchanged.
    if (newRange.unit == "A") {
        widget_->setCurrentRange(newRange);
    }
}

void EventDetectionController::onCurrentColorsChanged(QVector<QColor> colors)
{
    applyCurrentColors(colors);
}

void EventDetectionController::onCurrentColorChanged(int channelIdx, QColor color)
{
    if (Curve* c = curve(channelIdx)) {
        c->setColor(color);
    }
}

void EventDetectionController::onBackgroundColorChanged(QColor color)
{
    paintCanvas(widget_->getPlot(), color);
}

// Nothing to do: onSetPlotData() replots when it has a new trace.
void EventDetectionController::onReplot() { }

void EventDetectionController::onExpandTrace(bool flag)
{
    // Pausing rather than stopping the analysis: an event file being
    // recorded stays open.
    const bool wasRunning = consumer_->isRunning();
    paused([&] { consumer_->onPlotSelectedChannels(flag); });
    // The curves are attached again only for a running detection; after a stop they remain as they
    // were.
    if (wasRunning) {
        showChannels(facade->getBigPlotChannelsIndexes());
    }
}

void EventDetectionController::onSamplingRateChanged(Measurement_t samplingRate)
{
    // The consumer learns the rate first, because applySamplingRate() then has it rebuild its
    // detectors.
    consumer_->onSamplingRateChanged(samplingRate);
    samplingRateHz_ = samplingRate.getNoPrefixValue();
    applySamplingRate(arrivalRate());
}

void EventDetectionController::onDownsamplingRatioChanged(uint downsamplingRatio)
{
    consumer_->onDownsamplingRatioChanged(downsamplingRatio);
    // A ratio of 0 is stored as 1, meaning no downsampling.
    downsamplingRatio_ = std::max<uint32_t>(downsamplingRatio, 1);
    applySamplingRate(arrivalRate());
}

void EventDetectionController::onSetPlotData(const PlotMessage& plotMessage)
{
    // Called ahead of the type check, so that it also happens for a message that is then ignored.
    plotHandoverReceived();
    const auto* data = std::get_if<EventDetectionPlotData>(&plotMessage);
    if (data == nullptr) {
        qDebug() << "Event detection: ignored a plot message of alternative" << plotMessage.index();
        return;
    }
    lastPlotData_ = *data;
    const double step = facade->getCurrentRange().step;
    const double rate = arrivalRate();
    // Collected over the loop and told after it: telling a failure closes the file and shows a
    // box, which should not happen between two channels. The |= keeps an earlier failure when a
    // later write succeeds.
    bool writeFailed = false;

    for (const auto& [channel, result] : data->channels) {
        if (result == nullptr) {
            continue;
        }
        if (writer_.isOpen()) {
            // The series, the events and the places of the gaps.
            writeFailed |= !writer_.writeResult(*result);
        }
        totalEvents_ += static_cast<uint32_t>(result->events.size());
        for (std::size_t j = 0; j < result->events.size(); ++j) {
            const DetectedEvent& event = result->events[j];
            durationSum_ += event.duration;
            durationHistogram_->add(event.duration);
            amplitudeHistogram_->add(event.amplitude);
            amplitudeSum_ += event.amplitude;
            // Only the first event of a result is drawn, so a burst of events costs one replot per
            // channel.
            if (j == 0) {
                // From one event length before the event to two after it.
                const std::size_t n = event.record.samples.size() / 7;
                QVector<QPointF> points;
                points.reserve(static_cast<int>(3 * n));
                // A seventh of the record is taken as the event length n, and samples 2n up to 5n
                // are drawn: with 700 samples, 200 to 499. The index stays below 7n, and a record
                // of fewer than seven samples gives an empty trace.
                for (std::size_t i = 0; i < 3 * n; ++i) {
                    // The time axis is in microseconds: sample 50 at 100 kHz lies at 500. The step
                    // turns raw samples into current in the range's unit.
                    points.append(QPointF(static_cast<double>(i) * 1000000.0 / rate,
                        event.record.samples[2 * n + i] * step));
                }
                if (Curve* c = curve(static_cast<int>(channel))) {
                    c->setSamples(points);
                }
                widget_->getPlot()->show();
                widget_->getPlot()->replot();
            }
        }

        // Histogram positions are in seconds and are shown in the unit of the longest duration:
        // with milliseconds, 0.002 becomes 2.
        const double durationScale = factorOf(maxDuration_.prefix);
        QVector<QPointF> durationPoints;
        const std::vector<double> durationPositions = durationHistogram_->positions();
        const std::vector<int32_t> durationCounts = durationHistogram_->counts();
        for (std::size_t i = 0; i < durationPositions.size(); ++i) {
            durationPoints.append(QPointF(durationPositions[i] / durationScale, durationCounts[i]));
        }
        QVector<QPointF> amplitudePoints;
        const std::vector<double> amplitudePositions = amplitudeHistogram_->positions();
        const std::vector<int32_t> amplitudeCounts = amplitudeHistogram_->counts();
        for (std::size_t i = 0; i < amplitudePositions.size(); ++i) {
            amplitudePoints.append(QPointF(amplitudePositions[i], amplitudeCounts[i]));
        }

        // A result without events leaves the displayed numbers as they are; the second condition
        // guards the divisions.
        if (!result->events.empty() && totalEvents_ > 0) {
            // The averages cover the events of all channels since the last clearing, while the
            // events per second come from this one result.
            widget_->setAverageDuration(durationSum_ / totalEvents_);
            widget_->setEventsPerSecond(result->eventsPerSecond);
            widget_->setTotalEvents(static_cast<int>(totalEvents_));
            widget_->setAverageAmplitude(amplitudeSum_ / totalEvents_);
            widget_->setDurationHistogram(durationPoints);
            widget_->setAmplitudeHistogram(amplitudePoints);
        }
    }
    if (writeFailed) {
        recordingFailed();
    }
}

void EventDetectionController::onRecordingStarted()
{
    paused([&] {
        widget_->setRecording(true);
        if (bigPlotWidget != nullptr) {
            bigPlotWidget->setOtherTabsEnabled(false, EventTab);
        }
        openEventFile();
    });
    // openEventFile() returns nothing, so the state of the writer tells whether it succeeded.
    if (!writer_.isOpen()) {
        recordingFailed();
    }
}

void EventDetectionController::onRecordingStopped()
{
    // Told with the detection running again, as a failed start is.
    if (!stopRecording()) {
        recordingFailed();
    }
}

// Pausing first brings the last results into the file before it is closed. The detection then goes
// on if it was running, and the caller decides how a failure is told.
bool EventDetectionController::stopRecording()
{
    bool closed = true;
    paused([&] {
        setIdle();
        closed = closeEventFile();
    });
    return closed;
}

void EventDetectionController::openEventFile()
{
    // False when called from within paused(), which then does the restart itself.
    const bool wasRunning = consumer_->isRunning();
    stopConsumer();
    writer_.close();

    std::string path = widget_->getRecordPath();
    // A folder given as "/data" or "/data/" leads to the same base name.
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    const std::string baseName = path + widget_->getFileName();
    // The folder of the recording is made now, the one the user chose (or
    // the default one) and nothing else.
    folderProblem_.clear();
    QString problem;
    const QString folder = QString::fromStdString(path);
    if (!DataWriterConsumer::makeFolder(folder, &problem)) {
        // Kept apart because the writer has not been asked to open anything yet and has no error
        // to report; takeFailure() prefers this text.
        folderProblem_
            = (QDir::toNativeSeparators(folder) + QStringLiteral(": ") + problem).toStdString();
        if (wasRunning) {
            consumer_->onStartConsuming();
        }
        return;
    }

    EventFileHeader header;
    header.clampingModality = facade->getClampingModalityText();
    header.deviceInfo = facade->getDeviceVersionText();
    header.serialNumber = facade->getDeviceId();
    // Without a device the name in the header keeps its initial value.
    if (MessageDispatcher* device = facade->getDevice()) {
        header.deviceName = device->getDeviceName();
    }
    header.currentRange = facade->getCurrentRange();
    header.voltageRange = facade->getVoltageRange();
    header.samplingRateHz = arrivalRate();
    // The timer starts only for a file that really opened.
    if (writer_.open(baseName, header, fileClock_())) {
        flushTimer_.start();
    }

    if (wasRunning) {
        consumer_->onStartConsuming();
    }
}

bool EventDetectionController::closeEventFile()
{
    // Stopped first, so no flush is due for a closed file.
    flushTimer_.stop();
    return writer_.close();
}

void EventDetectionController::flushEventFile()
{
    if (writer_.isOpen() && !writer_.flush()) {
        recordingFailed();
    }
}

void EventDetectionController::recordingFailed()
{
    tellRecordingFailed(takeFailure());
}

// Ends the recording in every respect before handing out the reason, so the view is usable again
// when a box appears.
QString EventDetectionController::takeFailure()
{
    flushTimer_.stop();
    writer_.close();
    setIdle();
    const QString reason
        = QString::fromStdString(folderProblem_.empty() ? writer_.lastError() : folderProblem_);
    // Cleared so that a folder problem does not turn up as the reason for a later failure.
    folderProblem_.clear();
    return reason;
}

void EventDetectionController::tellRecordingFailed(const QString& reason)
{
    // Constructing the object shows the box; the variable has no further use.
    ErrorManager shown(QStringLiteral("Recording to file not possible"), reason);
}

// Undoes what onRecordingStarted() did to the view. It sets fixed states, so a second call, as
// after a failed close, changes nothing.
void EventDetectionController::setIdle()
{
    widget_->setRecording(false);
    if (bigPlotWidget != nullptr) {
        bigPlotWidget->setOtherTabsEnabled(true, EventTab);
    }
}
