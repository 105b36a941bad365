#ifndef TAVU_VIEW_EVENTDETECTIONWIDGET_H
#define TAVU_VIEW_EVENTDETECTIONWIDGET_H

#include "analysis/EventsDirection.h"
#include "devicelib/core/Measurement.h"

#include <QDir>
#include <QPointF>
#include <QString>
#include <QVector>
#include <QWidget>

#include <string>

class BasePlot;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QwtPlotBarChart;

// The event-detection view: the current trace with the detected events, a
// histogram of event durations and one of event amplitudes, four running
// statistics, the detector's parameters, and the controls that start and stop
// detection and the writing of an events file.
//
// Each parameter field emits its signal when editing finishes (Enter or the
// focus leaving it); the setters change fields without emitting. The view
// keeps the events folder and file name in the settings store
// ("Events/Settings/recordPath", "Events/Settings/recordName"); its
// controller runs the detector, feeds the histograms and statistics back and
// writes the events file.
class EventDetectionWidget : public QWidget {
    Q_OBJECT

public:
    // Durations in any prefix of seconds (shown in microseconds), bin counts
    // truncated to integers, frequencies in hertz, the max amplitude in the
    // prefix and unit of the current range, the direction as EventsDirection.
    EventDetectionWidget(double maxCutoffFrequency, Measurement_t minDuration,
        Measurement_t maxDuration, double durationBinsNum, double amplitudeBinsNum,
        double cutoffFrequency, RangedMeasurement_t currentRange, double maxAmplitude,
        double stdMultiplier, int direction, QWidget* parent = nullptr);
    ~EventDetectionWidget() override;

    // The unit of the amplitudes becomes the range's prefix symbol and unit
    // ("pA", " A" without prefix): the max-amplitude field's suffix and the y
    // labels; the field's maximum becomes the range's maximum.
    void setCurrentRange(RangedMeasurement_t range);
    void setMaxCutoffFrequency(double frequency);
    void setCutoffFrequency(double frequency);

    // Points of bin position (x) and count (y); replaces the bars and
    // replots their plot.
    void setDurationHistogram(QVector<QPointF> points);
    void setAmplitudeHistogram(QVector<QPointF> points);

    void setEventsPerSecond(double eventsPerSecond);
    void setTotalEvents(int totalEvents);
    // In seconds; below 1 ms shown in milliseconds.
    void setAverageDuration(double durationS);
    // In the unit of the current range.
    void setAverageAmplitude(double amplitude);

    // While an events file is written the record button shows it, and the
    // record button, the file-name field and the folder chooser are
    // disabled.
    void setRecording(bool recording);

    // The plot on which the controller draws the detected events.
    BasePlot* getPlot() const;
    std::string getFileName() const;
    // The events folder with the platform's separators.
    std::string getRecordPath() const;

signals:
    void startPressed();
    void stopPressed();
    // Durations in microseconds (prefix index 3, unit "s").
    void minDurationChanged(Measurement_t duration);
    void maxDurationChanged(Measurement_t duration);
    void maxAmplitudeChanged(double amplitude);
    void amplitudeBinsChanged(int binsNum);
    void durationBinsChanged(int binsNum);
    void cutoffFrequencyChanged(double frequency);
    void stdMultiplierChanged(double multiplier);
    void sigEventDirectionChanged(EventsDirection direction);
    void recordingStarted();
    void recordingStopped();

private slots:
    void onComboBoxIndexChanged(int index);

private:
    void buildPlots(int direction);
    void buildFields(double maxCutoffFrequency, Measurement_t minDuration,
        Measurement_t maxDuration, double durationBinsNum, double amplitudeBinsNum,
        double cutoffFrequency, RangedMeasurement_t currentRange, double maxAmplitude,
        double stdMultiplier);
    QWidget* makeSidePanel();
    QWidget* makeStatisticsColumn();
    QWidget* makeParameterColumn();
    QWidget* makeRecordingGroup();
    void connectFields();

    // The events plot's vertical scale from the direction and max amplitude.
    void applyAmplitudeScale();
    // Both plots' time axes from the maximum-duration field.
    void applyDurationScale();

    void onMaxDurationEdited();
    void onMaxAmplitudeEdited();
    void onFileNameEdited();
    void onChangeDirectory();
    void onGoToFolder();

    QLineEdit* recordPathEdit_ = nullptr;
    QLineEdit* fileNameEdit_ = nullptr;
    QwtPlotBarChart* durationBars_ = nullptr;
    QwtPlotBarChart* amplitudeBars_ = nullptr;
    BasePlot* durationPlot_ = nullptr;
    BasePlot* eventsPlot_ = nullptr;
    BasePlot* amplitudePlot_ = nullptr;

    QDoubleSpinBox* minDurationField_ = nullptr;
    QDoubleSpinBox* maxDurationField_ = nullptr;
    QSpinBox* amplitudeBinsField_ = nullptr;
    QSpinBox* durationBinsField_ = nullptr;
    QDoubleSpinBox* maxAmplitudeField_ = nullptr;
    QDoubleSpinBox* cutoffFrequencyField_ = nullptr;
    QDoubleSpinBox* stdMultiplierField_ = nullptr;

    QPushButton* startButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QPushButton* recordButton_ = nullptr;
    QPushButton* recordStopButton_ = nullptr;
    QPushButton* changeDirectoryButton_ = nullptr;

    QLabel* eventsPerSecondLabel_ = nullptr;
    QLabel* totalEventsLabel_ = nullptr;
    QLabel* averageDurationLabel_ = nullptr;
    QLabel* averageAmplitudeLabel_ = nullptr;

    QString unitText_;
    QDir recordingsFolder_;
    QLabel* directionLabel_ = nullptr;
    QComboBox* directionCombo_ = nullptr;
    int direction_ = EventsDown;
    double maxAmplitude_ = 0.0;
};

#endif
