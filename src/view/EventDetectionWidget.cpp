/*
 * Lays out three plots, a column of statistics and recording controls and a column of parameters,
 * and turns finished edits and button presses into signals. The constructor creates labels, plots
 * and fields first, because the panel builders place widgets that already exist, and connects the
 * fields last, so that filling in starting values emits nothing. Direction and maximum amplitude
 * decide the vertical scale of the events plot; the maximum-duration field decides the time axes.
 * Results come back through setters that write labels or histogram samples. The recording folder
 * and file name are kept in QSettings.
 */
#include "view/EventDetectionWidget.h"

#include "ui/ModalSeam.h"
#include "ui/ProgramInfo.h"
#include "view/BasePlot.h"
#include "view/ImageResources.h"
#include "view/PrefixedUnit.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

#include <qwt_plot_barchart.h>
#include <qwt_scale_engine.h>

#include <algorithm>
#include <cmath>

namespace {

// Both keys are read in makeRecordingGroup and written when the user changes the folder or the
// name. Renaming one makes the view fall back to its default, as a value stored under the old key
// is no longer found.
const char* const RecordPathKey = "Events/Settings/recordPath";
const char* const RecordNameKey = "Events/Settings/recordName";

const char* const RecordIcon = "://imgs/record protocol.png";
const char* const RecordingIcon = "://imgs/recording protocol.png";

// Upper limit of both duration fields: 100000 us, which is 100 ms.
constexpr double MaximumDurationUs = 100000.0;
// The bin limits serve both the spin boxes and binsNum, so a converted count fits its field
// without being cut again.
constexpr int MinimumBinsNum = 2;
constexpr int MaximumBinsNum = 5000;
constexpr double MinimumCutoffFrequency = 100.0;
constexpr double MinimumStdMultiplier = 1.0;

// The events plot shows three maximum durations: the event and one length on
// either side of it.
constexpr double EventsPlotDurations = 3.0;
// The events plot's vertical scale reaches 5 % of the max amplitude beyond
// the baseline and beyond the max amplitude.
constexpr double AmplitudeMargin = 0.05;

// The events folder under the program's folder in the home folder.
QString defaultRecordPath()
{
    // The trailing slash matches the form onChangeDirectory gives a chosen folder, so the path
    // text has one shape whichever way it was set.
    return QDir::homePath() + "/" + program_info::name() + "/Events/";
}

// A duration in any prefix of seconds, in microseconds.
double toMicroseconds(const Measurement_t& duration)
{
    // Each prefix step is a factor of 1000. A duration of 2 with a prefix one step above micro
    // gives 2 * 1000 = 2000; with the micro prefix itself the factor is 1.
    return duration.value * powerOf1000(duration.prefix - PrefixMicro);
}

// A bin count given as a double, truncated into the fields' range (a value
// outside an int never reaches the conversion).
int binsNum(double value)
{
    // NaN has to be caught first: its comparisons are all false, so std::clamp would pass it
    // through to the integer conversion, where the result is undefined.
    if (std::isnan(value)) {
        return MinimumBinsNum;
    }
    // Clamping comes before the cast, so 1e12 gives 5000, 99.7 gives 99 and -4 gives 2.
    return static_cast<int>(std::clamp(
        value, static_cast<double>(MinimumBinsNum), static_cast<double>(MaximumBinsNum)));
}

QString number(double value)
{
    // Six significant digits, with an exponent for large or very small values: 0.5 stays 0.5 and
    // 1234567 becomes 1.23457e+06.
    return QString::number(value, 'g', 6);
}

QPushButton* makeIconButton(const char* icon, const char* toolTip, const char* objectName)
{
    // The button is made without a parent. The caller must put it in a layout, which gives it to
    // the widget that owns that layout.
    auto* button = new QPushButton;
    button->setObjectName(objectName);
    button->setIcon(QIcon(icon));
    button->setToolTip(toolTip);
    return button;
}

} // namespace

EventDetectionWidget::EventDetectionWidget(double maxCutoffFrequency, Measurement_t minDuration,
    Measurement_t maxDuration, double durationBinsNum, double amplitudeBinsNum,
    double cutoffFrequency, RangedMeasurement_t currentRange, double maxAmplitude,
    double stdMultiplier, int direction, QWidget* parent)
    : QWidget(parent)
    , direction_(direction)
{
    // Runs before the panels are built, since their buttons take their icons from resource paths.
    loadImageResources();

    eventsPerSecondLabel_ = new QLabel("Number of Events: ");
    eventsPerSecondLabel_->setObjectName("eventsPerSecondLabel");
    totalEventsLabel_ = new QLabel("Total Number of Events: ");
    totalEventsLabel_->setObjectName("totalEventsLabel");
    averageDurationLabel_ = new QLabel("Average Duration: ");
    averageDurationLabel_->setObjectName("averageDurationLabel");
    averageAmplitudeLabel_ = new QLabel("Average Amplitude: ");
    averageAmplitudeLabel_->setObjectName("averageAmplitudeLabel");

    auto* grid = new QGridLayout(this);
    // The plots and fields must exist before makeSidePanel, which places the fields, and before
    // the scale methods below, which use both.
    buildPlots(direction);
    buildFields(maxCutoffFrequency, minDuration, maxDuration, durationBinsNum, amplitudeBinsNum,
        cutoffFrequency, currentRange, maxAmplitude, stdMultiplier);

    grid->addWidget(durationPlot_, 0, 0);
    grid->addWidget(makeSidePanel(), 0, 1);
    grid->addWidget(eventsPlot_, 1, 0);
    grid->addWidget(amplitudePlot_, 1, 1);

    // The member has to be set before applyAmplitudeScale, which reads it rather than the field.
    maxAmplitude_ = maxAmplitude;
    applyAmplitudeScale();
    setCurrentRange(currentRange);
    // Reads the maximum-duration field, so the axes start from the value as the field holds it,
    // after its range and rounding were applied.
    applyDurationScale();
    connectFields();
}

void EventDetectionWidget::buildPlots(int direction)
{
    durationBars_ = new QwtPlotBarChart("Upper Left Histogram");
    durationPlot_ = new BasePlot("Duration Histogram", "us", "count");
    durationPlot_->setObjectName("durationPlot");
    durationBars_->attach(durationPlot_);

    amplitudeBars_ = new QwtPlotBarChart("Amplitudes Histogram");
    amplitudePlot_ = new BasePlot("Amplitue Histogram", "count", "A");
    amplitudePlot_->setObjectName("amplitudePlot");
    // Events that go down have negative amplitudes: the largest at the
    // bottom.
    if (direction == EventsDown) {
        // The scale engine belongs to the axis, so the attribute set here stays in force until
        // onComboBoxIndexChanged changes it.
        amplitudePlot_->axisScaleEngine(QwtPlot::yLeft)
            ->setAttribute(QwtScaleEngine::Inverted, true);
    }
    // Horizontal bars swap the axes: the x of each sample, the bin position, lies along the left
    // axis and the count runs along the bottom.
    amplitudeBars_->setOrientation(Qt::Horizontal);
    amplitudeBars_->attach(amplitudePlot_);

    eventsPlot_ = new BasePlot("Events", "us", "A");
    eventsPlot_->setObjectName("eventsPlot");
}

void EventDetectionWidget::buildFields(double maxCutoffFrequency, Measurement_t minDuration,
    Measurement_t maxDuration, double durationBinsNum, double amplitudeBinsNum,
    double cutoffFrequency, RangedMeasurement_t currentRange, double maxAmplitude,
    double stdMultiplier)
{
    minDurationField_ = new QDoubleSpinBox;
    minDurationField_->setObjectName("minDurationField");
    minDurationField_->setSuffix("us");
    // The range is set before the value, because a spin box cuts a value to the limits in force at
    // that moment, and its default maximum is 99.99.
    minDurationField_->setRange(0.0, MaximumDurationUs);
    minDurationField_->setValue(toMicroseconds(minDuration));

    maxDurationField_ = new QDoubleSpinBox;
    maxDurationField_->setObjectName("maxDurationField");
    maxDurationField_->setSuffix("us");
    maxDurationField_->setRange(0.0, MaximumDurationUs);
    maxDurationField_->setValue(toMicroseconds(maxDuration));

    amplitudeBinsField_ = new QSpinBox;
    amplitudeBinsField_->setObjectName("amplitudeBinsField");
    amplitudeBinsField_->setRange(MinimumBinsNum, MaximumBinsNum);
    // The constructor takes bin counts as doubles, while this field holds integers; binsNum
    // bridges the two.
    amplitudeBinsField_->setValue(binsNum(amplitudeBinsNum));

    durationBinsField_ = new QSpinBox;
    durationBinsField_->setObjectName("durationBinsField");
    durationBinsField_->setRange(MinimumBinsNum, MaximumBinsNum);
    durationBinsField_->setValue(binsNum(durationBinsNum));

    // The range's maximum first, so that the given value is not cut to the
    // spin box's default maximum.
    maxAmplitudeField_ = new QDoubleSpinBox;
    maxAmplitudeField_->setObjectName("maxAmplitudeField");
    maxAmplitudeField_->setMinimum(0.0);
    maxAmplitudeField_->setMaximum(currentRange.max);
    maxAmplitudeField_->setValue(maxAmplitude);

    cutoffFrequencyField_ = new QDoubleSpinBox;
    cutoffFrequencyField_->setObjectName("cutoffFrequencyField");
    cutoffFrequencyField_->setSuffix("Hz");
    cutoffFrequencyField_->setMinimum(MinimumCutoffFrequency);
    // Both limits precede the value. With a maximum of 20000, a given 50 becomes 100 and a given
    // 30000 becomes 20000.
    cutoffFrequencyField_->setMaximum(maxCutoffFrequency);
    cutoffFrequencyField_->setValue(cutoffFrequency);

    stdMultiplierField_ = new QDoubleSpinBox;
    stdMultiplierField_->setObjectName("stdMultiplierField");
    stdMultiplierField_->setRange(MinimumStdMultiplier, maxCutoffFrequency);
    stdMultiplierField_->setValue(stdMultiplier);
}

QWidget* EventDetectionWidget::makeSidePanel()
{
    auto* panel = new QWidget;
    auto* columns = new QHBoxLayout(panel);
    columns->addWidget(makeStatisticsColumn());
    columns->addWidget(makeParameterColumn());
    auto* filler = new QWidget;
    // The filler takes up spare width so the two columns stay together on the left. Its ignored
    // vertical policy keeps it from affecting the height of the panel.
    filler->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    columns->addWidget(filler);
    return panel;
}

QWidget* EventDetectionWidget::makeStatisticsColumn()
{
    auto* column = new QWidget;
    auto* rows = new QVBoxLayout(column);
    for (QLabel* label :
        {eventsPerSecondLabel_, totalEventsLabel_, averageDurationLabel_, averageAmplitudeLabel_}) {
        // The constructor made these labels without a parent; adding them to the layout hands them
        // to the column.
        rows->addWidget(label);
    }

    directionLabel_ = new QLabel("Events direction:");
    rows->addWidget(directionLabel_);
    directionCombo_ = new QComboBox;
    directionCombo_->setObjectName("directionCombo");
    // The item order is part of the logic: onComboBoxIndexChanged uses the index directly as the
    // EventsDirection value. A reordered or inserted item would change what a selection means.
    directionCombo_->addItems({"Events go down", "Events go up"});
    // The combo shows the direction the view starts with (before its signal
    // is connected, so nothing is emitted).
    if (direction_ == EventsUp) {
        directionCombo_->setCurrentIndex(1);
    }
    rows->addWidget(directionCombo_);

    auto* analysis = new QGroupBox("Analysis controls");
    auto* analysisRow = new QHBoxLayout(analysis);
    startButton_
        = makeIconButton(":/imgs/start protocol.png", "Start the event detection", "startButton");
    stopButton_
        = makeIconButton(":/imgs/stop protocol.png", "Stop the event detection", "stopButton");
    analysisRow->addWidget(startButton_);
    analysisRow->addWidget(stopButton_);
    rows->addWidget(analysis);

    rows->addWidget(makeRecordingGroup());
    return column;
}

QWidget* EventDetectionWidget::makeParameterColumn()
{
    auto* column = new QWidget;
    auto* rows = new QVBoxLayout(column);
    const QString stdMultiplierToolTip
        = QStringList{
              "The noise level is calculated using the standard deviation of the input signal.",
              "This multiplier (N) helps differentiate between noise and events.",
              "Typically, a value of 3 is sufficient to filter out noise.",
              "Setting N too high may result in missing true events,",
              "while setting it too low may lead to noise being misclassified as events.",
          }
              .join("\n");
    // Must be set before the loop below, which copies each field's tool tip to its label so that
    // hovering over either shows the same help.
    stdMultiplierField_->setToolTip(stdMultiplierToolTip);

    const struct {
        const char* label;
        QWidget* field;
    } parameters[] = {
        {"Minimum event duration", minDurationField_},
        {"Maximum event duration", maxDurationField_},
        {"Number of amplitude bins", amplitudeBinsField_},
        {"Number of duration bins", durationBinsField_},
        {"Max amplitude", maxAmplitudeField_},
        {"Cutoff frequency", cutoffFrequencyField_},
        {"Std multiplier", stdMultiplierField_},
    };
    // The table order is the order on screen, each label directly above its field. A new parameter
    // needs a row here, its field in buildFields and its signal in connectFields.
    for (const auto& parameter : parameters) {
        auto* label = new QLabel(parameter.label);
        label->setToolTip(parameter.field->toolTip());
        rows->addWidget(label);
        rows->addWidget(parameter.field);
    }
    return column;
}

QWidget* EventDetectionWidget::makeRecordingGroup()
{
    auto* group = new QGroupBox("Events Recording");
    auto* rows = new QVBoxLayout(group);

    recordButton_
        = makeIconButton(":/imgs/record protocol.png", "Start the recording", "recordButton");
    recordStopButton_
        = makeIconButton(":/imgs/stop protocol.png", "Stop the recording", "recordStopButton");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(recordButton_);
    buttons->addWidget(recordStopButton_);
    rows->addLayout(buttons);

    recordPathEdit_ = new QLineEdit;
    recordPathEdit_->setObjectName("recordPathEdit");
    // Read-only, so the path changes only through onChangeDirectory, which keeps the text,
    // recordingsFolder_ and the stored setting in step.
    recordPathEdit_->setReadOnly(true);
    auto* path = new QHBoxLayout;
    path->addWidget(new QLabel("Recording path:"));
    path->addWidget(recordPathEdit_);
    rows->addLayout(path);

    changeDirectoryButton_ = new QPushButton("Change recordings directory");
    changeDirectoryButton_->setObjectName("changeDirectoryButton");
    // Kept in a local variable because no other method needs it, so its click is connected here
    // and not in connectFields.
    auto* goButton = new QPushButton("Go to folder");
    goButton->setObjectName("goToFolderButton");
    auto* folderButtons = new QHBoxLayout;
    folderButtons->addWidget(changeDirectoryButton_);
    folderButtons->addWidget(goButton);
    rows->addLayout(folderButtons);

    fileNameEdit_ = new QLineEdit;
    fileNameEdit_->setObjectName("fileNameEdit");
    auto* name = new QHBoxLayout;
    name->addWidget(new QLabel("File name:"));
    name->addWidget(fileNameEdit_);
    rows->addLayout(name);

    const QSettings settings;
    // Without a stored value, as on a first start, the path is the default events folder and the
    // name is "file".
    recordPathEdit_->setText(settings.value(RecordPathKey, defaultRecordPath()).toString());
    fileNameEdit_->setText(settings.value(RecordNameKey, QStringLiteral("file")).toString());
    // The folder is not made here: a stored path may name a disk that is
    // not there now, and nothing is written before the user asks for it.
    // The controller makes it when an event recording starts, and reports a
    // folder that cannot be made.
    recordingsFolder_ = QDir(recordPathEdit_->text());

    connect(changeDirectoryButton_, &QPushButton::clicked, this,
        &EventDetectionWidget::onChangeDirectory);
    connect(goButton, &QPushButton::clicked, this, &EventDetectionWidget::onGoToFolder);
    return group;
}

void EventDetectionWidget::connectFields()
{
    // A signal connected to a signal: the view does nothing itself on start and stop and only
    // passes the click on.
    connect(startButton_, &QPushButton::clicked, this, &EventDetectionWidget::startPressed);
    connect(stopButton_, &QPushButton::clicked, this, &EventDetectionWidget::stopPressed);
    // Spin boxes report editingFinished on Enter or loss of focus, even when the value is the
    // same, so receivers may get an unchanged value again. Using it instead of valueChanged keeps
    // half-typed numbers from going out.
    connect(minDurationField_, &QDoubleSpinBox::editingFinished, this, [this]() {
        emit minDurationChanged(Measurement_t(minDurationField_->value(), PrefixMicro, "s"));
    });
    connect(maxDurationField_, &QDoubleSpinBox::editingFinished, this,
        &EventDetectionWidget::onMaxDurationEdited);
    connect(maxAmplitudeField_, &QDoubleSpinBox::editingFinished, this,
        &EventDetectionWidget::onMaxAmplitudeEdited);
    connect(amplitudeBinsField_, &QSpinBox::editingFinished, this,
        [this]() { emit amplitudeBinsChanged(amplitudeBinsField_->value()); });
    connect(durationBinsField_, &QSpinBox::editingFinished, this,
        [this]() { emit durationBinsChanged(durationBinsField_->value()); });
    connect(cutoffFrequencyField_, &QDoubleSpinBox::editingFinished, this,
        [this]() { emit cutoffFrequencyChanged(cutoffFrequencyField_->value()); });
    connect(stdMultiplierField_, &QDoubleSpinBox::editingFinished, this,
        [this]() { emit stdMultiplierChanged(stdMultiplierField_->value()); });
    // QOverload picks the int version, which is needed where QComboBox also has a QString overload
    // of this signal. Unlike editingFinished, it also fires when code changes the index.
    connect(directionCombo_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &EventDetectionWidget::onComboBoxIndexChanged);
    // The click only asks for a recording. The button changes its look when setRecording is
    // called, not here.
    connect(recordButton_, &QPushButton::clicked, this, &EventDetectionWidget::recordingStarted);
    connect(
        recordStopButton_, &QPushButton::clicked, this, &EventDetectionWidget::recordingStopped);
    connect(
        fileNameEdit_, &QLineEdit::editingFinished, this, &EventDetectionWidget::onFileNameEdited);
}

EventDetectionWidget::~EventDetectionWidget()
{
    // A focused field reports a finished edit while QWidget's destructor
    // takes its focus away, when this is no longer an EventDetectionWidget.
    for (QObject* child : findChildren<QObject*>()) {
        // Drops every connection from the child to this object, including the lambdas, which have
        // this as their context. findChildren searches recursively, so fields nested in the
        // columns are covered.
        child->disconnect(this);
    }
}

void EventDetectionWidget::setCurrentRange(RangedMeasurement_t range)
{
    // Kept in a member because setAverageAmplitude appends the same text to its value.
    unitText_ = prefixedUnit(range.prefix, range.unit);
    maxAmplitudeField_->setSuffix(unitText_);
    maxAmplitudeField_->setMaximum(range.max);
    eventsPlot_->setAxisUnit(unitText_, QwtPlot::yLeft);
    amplitudePlot_->setAxisUnit(unitText_, QwtPlot::yLeft);
}

void EventDetectionWidget::setMaxCutoffFrequency(double frequency)
{
    // Lowering the maximum also lowers a value above it: with 5000 in the field and a new maximum
    // of 2000, the field shows 2000. No cutoffFrequencyChanged follows, as that signal waits for a
    // finished edit.
    cutoffFrequencyField_->setMaximum(frequency);
}

void EventDetectionWidget::setCutoffFrequency(double frequency)
{
    // The value is cut to the field's current limits. When both change, call setMaxCutoffFrequency
    // first, or a frequency above the old maximum is cut to it.
    cutoffFrequencyField_->setValue(frequency);
}

void EventDetectionWidget::setDurationHistogram(QVector<QPointF> points)
{
    // The time axis is fixed by applyDurationScale and does not follow the samples, so bars beyond
    // the maximum duration fall outside the view.
    durationBars_->setSamples(points);
    durationPlot_->replot();
}

void EventDetectionWidget::setAmplitudeHistogram(QVector<QPointF> points)
{
    amplitudeBars_->setSamples(points);
    amplitudePlot_->replot();
}

void EventDetectionWidget::setEventsPerSecond(double eventsPerSecond)
{
    eventsPerSecondLabel_->setText("Events per second: " + number(eventsPerSecond) + " Event/s");
}

void EventDetectionWidget::setTotalEvents(int totalEvents)
{
    totalEventsLabel_->setText("Total Number of Events: " + QString::number(totalEvents));
}

void EventDetectionWidget::setAverageDuration(double durationS)
{
    // 0.0005 is shown as "0.5 ms", while exactly 0.001 already takes the other branch and is shown
    // as "0.001 s".
    if (durationS < 0.001) {
        averageDurationLabel_->setText("Average Length: " + number(durationS * 1000.0) + " ms");
    } else {
        averageDurationLabel_->setText("Average Length: " + number(durationS) + " s");
    }
}

void EventDetectionWidget::setAverageAmplitude(double amplitude)
{
    // The number is not converted; it must already be in the prefix and unit last given to
    // setCurrentRange.
    averageAmplitudeLabel_->setText("Average Amplitude: " + number(amplitude) + " " + unitText_);
}

void EventDetectionWidget::setRecording(bool recording)
{
    recordButton_->setIcon(QIcon(recording ? RecordingIcon : RecordIcon));
    // The stop button is left alone so the recording can be ended. The name and folder are locked,
    // so what the view shows stays the same for the length of the recording.
    recordButton_->setEnabled(!recording);
    fileNameEdit_->setEnabled(!recording);
    changeDirectoryButton_->setEnabled(!recording);
}

BasePlot* EventDetectionWidget::getPlot() const
{
    return eventsPlot_;
}

std::string EventDetectionWidget::getFileName() const
{
    // Takes the text as it stands in the field, which can be newer than the stored name while the
    // user is still typing.
    return fileNameEdit_->text().toStdString();
}

std::string EventDetectionWidget::getRecordPath() const
{
    // On Windows the slashes become backslashes. The text in the field and the stored setting keep
    // forward slashes.
    return QDir::toNativeSeparators(recordPathEdit_->text()).toStdString();
}

void EventDetectionWidget::onComboBoxIndexChanged(int index)
{
    // Set before applyAmplitudeScale, which chooses its limits by this member.
    direction_ = index;
    QwtScaleEngine* engine = amplitudePlot_->axisScaleEngine(QwtPlot::yLeft);
    if (index == EventsDown) {
        engine->setAttribute(QwtScaleEngine::Inverted, true);
    } else if (index == EventsUp) {
        engine->setAttribute(QwtScaleEngine::Inverted, false);
    }
    // Changing the attribute does not redraw anything by itself; the replot makes the histogram
    // work out its axis with the new setting.
    amplitudePlot_->replot();
    applyAmplitudeScale();
    // Emitted last, so a receiver that draws on the events plot finds it already scaled for the
    // new direction.
    emit sigEventDirectionChanged(static_cast<EventsDirection>(index));
}

void EventDetectionWidget::applyAmplitudeScale()
{
    const double a = maxAmplitude_;
    if (direction_ == EventsDown) {
        // With a maximum amplitude of 200 the axis runs from -210 to 10: 5 % of 200 beyond the
        // amplitude and 5 % beyond the baseline.
        eventsPlot_->setAxisScale(
            QwtPlot::yLeft, -(1.0 + AmplitudeMargin) * a, AmplitudeMargin * a);
    } else if (direction_ == EventsUp) {
        // The mirror image of the case above: 200 gives an axis from -10 to 210.
        eventsPlot_->setAxisScale(
            QwtPlot::yLeft, -AmplitudeMargin * a, (1.0 + AmplitudeMargin) * a);
    } else {
        // With any other direction the scale stays as it was and no replot is needed.
        return;
    }
    eventsPlot_->replot();
}

void EventDetectionWidget::applyDurationScale()
{
    const double d = maxDurationField_->value();
    const QString micro = prefixedUnit(PrefixMicro, "s");
    // With a maximum of 1000 us the events plot spans 0 to 3000 and the duration histogram 0 to
    // 1000.
    eventsPlot_->setAxisScale(QwtPlot::xBottom, 0.0, EventsPlotDurations * d);
    eventsPlot_->setAxisUnit(micro, QwtPlot::xBottom);
    durationPlot_->setAxisScale(QwtPlot::xBottom, 0.0, d);
    durationPlot_->setAxisUnit(micro, QwtPlot::xBottom);
    eventsPlot_->replot();
    durationPlot_->replot();
}

void EventDetectionWidget::onMaxDurationEdited()
{
    // The axes follow the field first, so they already fit when the receiver of the signal reacts.
    // The minimum duration affects no axis, hence its plain lambda in connectFields.
    applyDurationScale();
    emit maxDurationChanged(Measurement_t(maxDurationField_->value(), PrefixMicro, "s"));
}

void EventDetectionWidget::onMaxAmplitudeEdited()
{
    // The scale works from the member, so it must take the field's value before
    // applyAmplitudeScale runs.
    maxAmplitude_ = maxAmplitudeField_->value();
    applyAmplitudeScale();
    emit maxAmplitudeChanged(maxAmplitude_);
}

void EventDetectionWidget::onFileNameEdited()
{
    // Stores the name when editing finishes, so the next start of the view shows it again.
    QSettings().setValue(RecordNameKey, fileNameEdit_->text());
}

void EventDetectionWidget::onChangeDirectory()
{
    const QString chosen = ModalSeam::getExistingDirectory(
        this, "Select Directory", recordingsFolder_.absolutePath());
    // An empty answer means no folder was chosen; the path, the folder and the setting all stay as
    // they are.
    if (chosen.isEmpty()) {
        return;
    }
    recordPathEdit_->setText(chosen + "/");
    // Remembered so that the next folder dialog opens at this choice.
    recordingsFolder_ = QDir(chosen);
    QSettings().setValue(RecordPathKey, recordPathEdit_->text());
}

void EventDetectionWidget::onGoToFolder()
{
    const QString path = recordPathEdit_->text();
    // The folder may not exist yet, since the view itself does not create it; in that case a
    // message is shown instead of opening it.
    if (QDir(path).exists()) {
        ModalSeam::openFolder(path);
    } else {
        ModalSeam::information("Warning", "This Path seems to be incorrect.");
    }
}
