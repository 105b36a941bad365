// The event-detection controller: which setting changes keep the event
// statistics and which clear them, the drawing of a message's first event,
// the baseline and voltage series of the event file, recordings that never
// replace one another, an unwritable folder, and a live run from the ring
// into a file that reads back.
#include "controllers/EventDetectionController.h"
#include "analysis/EventDetectionConsumer.h"
#include "analysis/EventDetector.h"
#include "analysis/EventHistogram.h"
#include "devicelib/core/ChannelModel.h"
#include "devicelib/core/Clock.h"
#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/FakeDevice.h"
#include "support/FileSizeLimit.h"
#include "support/GuiTestEnvironment.h"
#include "support/TestFolders.h"
#include "view/BigPlotWidget.h"
#include "view/Curve.h"
#include "view/EventDetectionWidget.h"

#include <H5Cpp.h>

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <random>

namespace {

using tavu_test::FakeDevice;

// One voltage and one current channel, acquiring at 100 kHz in a 0.1 pA
// current range.
class EventBoard : public FakeDevice {
public:
    EventBoard()
        : FakeDevice(1, 1)
    {
        samplingRates.assign({Measurement_t(100.0, PrefixKilo, "Hz")});
        samplingRates.select(0);
        currentRange = RangedMeasurement_t(-3276.8, 3276.7, 0.1, PrefixPico, "A");
        voltageRange = RangedMeasurement_t(-500.0, 500.0, 1.0, PrefixMilli, "V");
    }
};

DetectedEvent detected(double durationS, double amplitude, std::vector<int16_t> samples)
{
    DetectedEvent e;
    e.duration = durationS;
    e.amplitude = amplitude;
    e.record.samples = std::move(samples);
    return e;
}

PlotMessage message(std::vector<DetectedEvent> events, std::vector<int16_t> baseline = {},
    std::vector<int16_t> stimulus = {})
{
    auto result = std::make_shared<EventDetectionResult>();
    result->events = std::move(events);
    result->baseline.samples = std::move(baseline);
    result->stimulus.samples = std::move(stimulus);
    result->eventsPerSecond = 12.0;
    EventDetectionPlotData data;
    data.channels[0] = result;
    return PlotMessage(data);
}

std::vector<int16_t> readSeries(const std::string& path, const std::string& dataset)
{
    H5::H5File file(path, H5F_ACC_RDONLY);
    H5::DataSet set = file.openDataSet(dataset);
    hsize_t size = 0;
    set.getSpace().getSimpleExtentDims(&size);
    std::vector<int16_t> values(size);
    if (size > 0) {
        set.read(values.data(), H5::PredType::NATIVE_INT16);
    }
    return values;
}

std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

class EventDetectionControllerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        env = std::make_unique<tavu_test::GuiTestEnvironment>();
        // As the program registers it, for the consumer's queued messages.
        qRegisterMetaType<PlotMessage>("PlotMessage");
    }
    void init() { env->reset(); }

    void binCountChangesKeepTheStatisticsOtherChangesClearThem();
    void onlyTheFirstEventOfAMessageIsDrawnAndOtherMessagesAreIgnored();
    void baselineAndVoltageGrowByAboutFiveHundredValuesASecondWithoutEvents();
    void twoRecordingsInOneSecondGiveTwoFilesAndTheCounterGoesOn();
    void theChosenFolderIsMadeOnlyWhenARecordingStarts();
    void anUnwritableFolderIsToldOnceAndRecordingReturnsToIdle();
    void aFinalFlushThatFailsIsToldOnceAndRecordingReturnsToIdle_data();
    void aFinalFlushThatFailsIsToldOnceAndRecordingReturnsToIdle();
    void aLiveRunFromTheRingRecordsAFileThatReadsBack();
    void theFileHoldsExactlyTheEventsCountedWhileItWasOpenInStreamOrder_data();
    void theFileHoldsExactlyTheEventsCountedWhileItWasOpenInStreamOrder();
    void expandingATraceWhileRecordingKeepsTheFileOpen();

private:
    struct Setup {
        explicit Setup(const std::string& recordFolder = std::string())
            : facade(&device, std::string())
            , producer(&facade)
            , tabs(1)
        {
            if (!recordFolder.empty()) {
                QSettings().setValue(
                    "Events/Settings/recordPath", QString::fromStdString(recordFolder));
                QSettings().setValue("Events/Settings/recordName", "cell");
            }
            controller = std::make_unique<EventDetectionController>(&facade, &producer, &tabs);
        }
        EventBoard device;
        DeviceFacade facade;
        DeviceDataProducer producer;
        BigPlotWidget tabs;
        std::unique_ptr<EventDetectionController> controller;
    };

    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

void EventDetectionControllerTest::binCountChangesKeepTheStatisticsOtherChangesClearThem()
{
    struct Case {
        const char* change;
        std::function<void(EventDetectionWidget*)> emitIt;
        bool keeps;
    };
    const Case cases[] = {
        {"duration bins", [](EventDetectionWidget* w) { emit w->durationBinsChanged(50); }, true},
        {"amplitude bins", [](EventDetectionWidget* w) { emit w->amplitudeBinsChanged(80); }, true},
        {"direction", [](EventDetectionWidget* w) { emit w->sigEventDirectionChanged(EventsUp); },
            true},
        {"min duration",
            [](EventDetectionWidget* w) {
                emit w->minDurationChanged(Measurement_t(20.0, PrefixMicro, "s"));
            },
            false},
        {"max duration",
            [](EventDetectionWidget* w) {
                emit w->maxDurationChanged(Measurement_t(400.0, PrefixMicro, "s"));
            },
            false},
        {"max amplitude", [](EventDetectionWidget* w) { emit w->maxAmplitudeChanged(50.0); },
            false},
        {"cut-off", [](EventDetectionWidget* w) { emit w->cutoffFrequencyChanged(1000.0); }, false},
        {"multiplier", [](EventDetectionWidget* w) { emit w->stdMultiplierChanged(4.0); }, false},
    };
    for (const Case& c : cases) {
        Setup s;
        EventDetectionController& controller = *s.controller;
        controller.onSetPlotData(message({detected(100e-6, 2.0, {}), detected(200e-6, 3.0, {})}));
        QCOMPARE(controller.totalEvents(), 2u);
        c.emitIt(controller.widget());
        QVERIFY2(controller.totalEvents() == (c.keeps ? 2u : 0u), c.change);
        QCOMPARE(controller.durationSum() > 0.0, c.keeps);
        QCOMPARE(controller.amplitudeSum() > 0.0, c.keeps);
        // Bin-count changes rebuild their histogram empty; a change that
        // clears the statistics empties both.
        const auto counts = controller.durationHistogram().counts();
        const int durationCounted = std::accumulate(counts.begin(), counts.end(), 0);
        if (!c.keeps || std::string(c.change) == "duration bins") {
            QVERIFY2(durationCounted == 0, c.change);
        }
    }
    // The bin counts change the histograms' geometry.
    Setup s;
    emit s.controller->widget()->durationBinsChanged(50);
    QCOMPARE(s.controller->durationHistogram().binCount(), 50);
    emit s.controller->widget()->amplitudeBinsChanged(80);
    QCOMPARE(s.controller->amplitudeHistogram().binCount(), 80);
}

void EventDetectionControllerTest::onlyTheFirstEventOfAMessageIsDrawnAndOtherMessagesAreIgnored()
{
    Setup s;
    EventDetectionController& controller = *s.controller;
    // A window of 7 lengths (n = 3): one length before the event, the event,
    // and two after it are drawn.
    std::vector<int16_t> first(21);
    std::iota(first.begin(), first.end(), 0);
    const std::vector<int16_t> second(35, 99);
    controller.onSetPlotData(message({detected(1e-4, 1.0, first), detected(1e-4, 1.0, second)}));
    Curve* curve = controller.curve(0);
    QVERIFY(curve != nullptr);
    QCOMPARE(int(curve->dataSize()), 9);
    const double step = s.facade.getCurrentRange().step;
    const double rate = controller.arrivalRate();
    QCOMPARE(step, 0.1);
    QCOMPARE(rate, 100000.0);
    for (int i = 0; i < 9; ++i) {
        QCOMPARE(curve->sample(i).y(), (6 + i) * step);
        QCOMPARE(curve->sample(i).x(), i * 1e6 / rate);
    }
    QCOMPARE(controller.totalEvents(), 2u);

    // Gap-free traces are not this view's: nothing changes.
    controller.onSetPlotData(PlotMessage(GapFreePlotData{}));
    QCOMPARE(controller.totalEvents(), 2u);
    QCOMPARE(int(curve->dataSize()), 9);
}

void EventDetectionControllerTest::
    baselineAndVoltageGrowByAboutFiveHundredValuesASecondWithoutEvents()
{
    tavu_test::TempFolder folder;
    Setup s(folder.path());
    EventDetectionController& controller = *s.controller;
    emit controller.widget()->recordingStarted();
    QVERIFY(controller.isRecording());
    QVERIFY(!s.tabs.isTabEnabled(0));

    // Two seconds of a quiet trace at 100 kHz through a detector, one message
    // per tenth of a second.
    const double rate = 100000.0;
    EventDetector detector(
        Measurement_t(rate, PrefixNone, "Hz"), rate * 0.25, 5, 50, 6.0, 100.0, EventsDown);
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 5.0);
    const RangedMeasurement_t current(-3276.8, 3276.7, 0.1, PrefixPico, "A");
    const RangedMeasurement_t voltage(-500.0, 500.0, 1.0, PrefixMilli, "V");
    for (int block = 0; block < 20; ++block) {
        std::vector<int16_t> raw(10000);
        std::vector<double> currents(raw.size());
        for (std::size_t k = 0; k < raw.size(); ++k) {
            raw[k] = static_cast<int16_t>(std::lround(1000 + noise(random)));
            currents[k] = raw[k] * 0.1;
        }
        detector.processBlock(raw, currents, std::vector<double>(raw.size(), -70.0),
            uint32_t(raw.size()), current, voltage, Measurement_t(rate, PrefixNone, "Hz"));
        auto result = std::make_shared<EventDetectionResult>(detector.takeResult());
        QVERIFY(result->events.empty());
        EventDetectionPlotData data;
        data.channels[0] = result;
        controller.onSetPlotData(PlotMessage(data));
    }
    const std::string path = controller.eventFile().path();
    emit controller.widget()->recordingStopped();
    QVERIFY(!controller.isRecording());
    QVERIFY(s.tabs.isTabEnabled(0));

    const auto baseline = readSeries(path, "/electrophysiology/ch_0/Baseline/I");
    const auto stimulus = readSeries(path, "/electrophysiology/ch_0/Baseline/V");
    // Two seconds less the samples still held back by the detector.
    QVERIFY2(baseline.size() >= 900 && baseline.size() <= 1000,
        qPrintable(QString::number(baseline.size())));
    QCOMPARE(stimulus.size(), baseline.size());
    QCOMPARE(stimulus.front(), int16_t(-70));
    QVERIFY(std::abs(baseline[baseline.size() / 2] - 1000) < 20);
}

void EventDetectionControllerTest::twoRecordingsInOneSecondGiveTwoFilesAndTheCounterGoesOn()
{
    tavu_test::TempFolder folder;
    Setup s(folder.path());
    EventDetectionController& controller = *s.controller;
    std::tm t = {};
    t.tm_year = 126;
    t.tm_mday = 1;
    t.tm_hour = 14;
    t.tm_min = 3;
    t.tm_sec = 59;
    t.tm_isdst = -1;
    const std::time_t fixed = std::mktime(&t);
    controller.setFileClock([fixed] { return fixed; });
    for (int i = 0; i < 2; ++i) {
        emit controller.widget()->recordingStarted();
        QVERIFY(controller.isRecording());
        controller.onSetPlotData(message({detected(1e-4, 1.0, {int16_t(i)})}));
        emit controller.widget()->recordingStopped();
    }
    QCOMPARE(filesIn(folder.path()),
        (std::vector<std::string>{"cell_14_03_59.h5", "cell_14_03_59_1.h5"}));
    QCOMPARE(readSeries(folder.file("cell_14_03_59_1.h5"), "/electrophysiology/ch_0/Events/e_1"),
        std::vector<int16_t>{1});
    QVERIFY(env->warnings.empty());
}

// Connecting makes no folder; the first event recording makes the chosen
// one, with its missing parents, and writes its file there.
void EventDetectionControllerTest::theChosenFolderIsMadeOnlyWhenARecordingStarts()
{
    tavu_test::TempFolder folder;
    const QString chosen = QString::fromStdString(folder.path()) + "/deep/events/";
    Setup s(chosen.toStdString());
    QVERIFY(!QFileInfo::exists(QString::fromStdString(folder.path()) + "/deep"));
    QVERIFY(!QFileInfo::exists(QDir::homePath() + "/TAVU/Events"));

    emit s.controller->widget()->recordingStarted();
    QVERIFY(s.controller->isRecording());
    emit s.controller->widget()->recordingStopped();
    QVERIFY(QFileInfo(chosen).isDir());
    QCOMPARE(QDir(chosen).entryList(QDir::Files).size(), 1);
    QVERIFY(env->warnings.empty());
}

void EventDetectionControllerTest::anUnwritableFolderIsToldOnceAndRecordingReturnsToIdle()
{
    tavu_test::TempFolder folder;
    const std::string blocker = folder.file("plain");
    std::ofstream(blocker) << "x";
    Setup s(blocker + "/events");
    emit s.controller->widget()->recordingStarted();
    QVERIFY(!s.controller->isRecording());
    QVERIFY(s.tabs.isTabEnabled(0));
    QVERIFY(s.tabs.isTabEnabled(1));
    QCOMPARE(env->warnings.size(), std::size_t(1));
    QVERIFY2(env->warnings[0].text.contains("is a file, not a folder"),
        qPrintable(env->warnings[0].text));
    // Later results write nothing and tell nothing more.
    s.controller->onSetPlotData(message({detected(1e-4, 1.0, {1})}, {1, 2}, {3, 4}));
    QCOMPARE(env->warnings.size(), std::size_t(1));
    QCOMPARE(s.controller->totalEvents(), 1u);
}

// A disk that fills up after the last result was written: only the flush
// that ends the recording finds it full. The user is told once, with the
// reason, as after a failed write while recording; the record button and
// the tabs return to idle and the file stays where it is.
namespace {
enum class RecordingEnd { Stopped, ViewLeft, ProgramEnds };
}
Q_DECLARE_METATYPE(RecordingEnd)

void EventDetectionControllerTest::aFinalFlushThatFailsIsToldOnceAndRecordingReturnsToIdle_data()
{
    QTest::addColumn<RecordingEnd>("end");
    QTest::newRow("the recording is stopped") << RecordingEnd::Stopped;
    QTest::newRow("the view is left while recording") << RecordingEnd::ViewLeft;
    QTest::newRow("the program is about to end") << RecordingEnd::ProgramEnds;
}

void EventDetectionControllerTest::aFinalFlushThatFailsIsToldOnceAndRecordingReturnsToIdle()
{
    QFETCH(RecordingEnd, end);
    tavu_test::TempFolder folder;
    Setup s(folder.path());
    EventDetectionController& controller = *s.controller;
    emit controller.widget()->recordingStarted();
    QVERIFY(controller.isRecording());
    // Three chunks of baseline, held in the library's cache until a flush.
    controller.onSetPlotData(
        message({}, std::vector<int16_t>(30000, 1000), std::vector<int16_t>(30000, -70)));
    QVERIFY(controller.isRecording());
    const std::string path = controller.eventFile().path();
    {
        tavu_test::FileSizeLimit full(std::filesystem::file_size(path));
        QVERIFY(full.ok);
        switch (end) {
        case RecordingEnd::Stopped:
            emit controller.widget()->recordingStopped();
            break;
        case RecordingEnd::ViewLeft:
            controller.stopAnalysis();
            break;
        case RecordingEnd::ProgramEnds:
            controller.endRecording();
            break;
        }
    }
    QVERIFY(!controller.isRecording());
    QVERIFY(s.tabs.isTabEnabled(0));
    QVERIFY(s.tabs.isTabEnabled(1));
    QCOMPARE(env->warnings.size(), std::size_t(1));
    QVERIFY2(env->warnings[0].text.startsWith(QString::fromStdString(
                 "Recording to file not possible:\nCannot write to the event file " + path)),
        qPrintable(env->warnings[0].text));
    QVERIFY(std::filesystem::exists(path));
    // Nothing more is told: later results, another stop, the view left, the
    // program ending.
    controller.onSetPlotData(message({detected(1e-4, 1.0, {1})}, {1, 2}, {3, 4}));
    emit controller.widget()->recordingStopped();
    controller.stopAnalysis();
    controller.endRecording();
    QCOMPARE(env->warnings.size(), std::size_t(1));
}

void EventDetectionControllerTest::aLiveRunFromTheRingRecordsAFileThatReadsBack()
{
    tavu_test::TempFolder folder;
    Setup s(folder.path());
    EventDetectionController& controller = *s.controller;
    s.facade.getChannels()[0]->setInBigPlot(true);
    s.facade.getChannels()[0]->setSelected(true);
    const double rate = 100000.0;
    controller.onCurrentRangeChanged(RangedMeasurement_t(-3276.8, 3276.7, 0.1, PrefixPico, "A"));
    controller.onSamplingRateChanged(Measurement_t(rate, PrefixNone, "Hz"));
    controller.onExpandTrace(true);
    controller.startAnalysis();
    QVERIFY(controller.consumer()->isRunning());
    emit controller.widget()->recordingStarted();
    QVERIFY(controller.isRecording());
    QVERIFY(controller.consumer()->isRunning());

    // Half a second of rows with a dip of 20 rows every 5000.
    DeviceDataBuffer::setProducerStopped(false);
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 5.0);
    const uint64_t first = DeviceDataBuffer::writeCount();
    const uint64_t rows = 50000;
    DeviceDataBuffer::beginWrite(first + rows);
    for (uint64_t k = 0; k < rows; ++k) {
        int16_t value = static_cast<int16_t>(std::lround(1000 + noise(random)));
        if (k % 5000 >= 2500 && k % 5000 < 2520) {
            value = static_cast<int16_t>(value - 300);
        }
        const int16_t raw[2] = {-70, value};
        const double data[2] = {-70.0, value * 0.1};
        DeviceDataBuffer::storeRawRows(first + k, raw, 1);
        DeviceDataBuffer::storeDataRows(first + k, data, 1);
    }
    // The first block the detector examines only learns its threshold.
    DeviceDataBuffer::publish(first + rows / 2);
    QTest::qWait(300);
    DeviceDataBuffer::publish(first + rows);
    DeviceDataBuffer::setProducerStopped(true);
    QTRY_VERIFY_WITH_TIMEOUT(controller.totalEvents() >= 3, 5000);
    const std::string path = controller.eventFile().path();
    emit controller.widget()->recordingStopped();
    controller.stopAnalysis();
    QVERIFY(!controller.consumer()->isRunning());

    H5::H5File file(path, H5F_ACC_RDONLY);
    H5::Group events = file.openGroup("/electrophysiology/ch_0/Events");
    QVERIFY(events.getNumObjs() >= 3);
    const auto e0 = readSeries(path, "/electrophysiology/ch_0/Events/e_0");
    QVERIFY(e0.size() >= 7);
    QVERIFY(*std::min_element(e0.begin(), e0.end()) < -200);
    QVERIFY(readSeries(path, "/electrophysiology/ch_0/Baseline/I").size() > 100);
    QVERIFY(env->warnings.empty());
}

// Results the consumer has sent that have not arrived yet, and results its
// detectors hold since its last message, are taken in when the recording
// stops, or when the detection is stopped from the view while the file is
// open, before the file closes: the file holds exactly the events the view
// counted while it was open, none of them arriving after it closed, and in
// the order of the events' first samples.
void EventDetectionControllerTest::
    theFileHoldsExactlyTheEventsCountedWhileItWasOpenInStreamOrder_data()
{
    QTest::addColumn<bool>("detectionStoppedFirst");
    QTest::newRow("the recording stops") << false;
    // The view's own stop button, pressed while the file is open, stops
    // the detection alone: the recording goes on until its own stop.
    QTest::newRow("the detection is stopped from the view, then the recording") << true;
}

void EventDetectionControllerTest::theFileHoldsExactlyTheEventsCountedWhileItWasOpenInStreamOrder()
{
    QFETCH(bool, detectionStoppedFirst);
    // On a clock that stands still the consumer sends no results of its own
    // accord: what its detectors find stays with them until it stops.
    ScopedManualClock clock;
    tavu_test::TempFolder folder;
    Setup s(folder.path());
    EventDetectionController& controller = *s.controller;
    s.facade.getChannels()[0]->setInBigPlot(true);
    s.facade.getChannels()[0]->setSelected(true);
    controller.onCurrentRangeChanged(RangedMeasurement_t(-3276.8, 3276.7, 0.1, PrefixPico, "A"));
    controller.onSamplingRateChanged(Measurement_t(100000.0, PrefixNone, "Hz"));
    controller.onExpandTrace(true);
    controller.startAnalysis();
    DeviceDataBuffer::setProducerStopped(false);
    emit controller.widget()->recordingStarted();
    QVERIFY(controller.isRecording());
    QCoreApplication::processEvents();

    // Two reads of rows with a dip every 5000: the first only learns the
    // threshold, the second finds the dips.
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 5.0);
    for (int read = 0; read < 2; ++read) {
        const uint64_t first = DeviceDataBuffer::writeCount();
        const uint64_t rows = 30000;
        DeviceDataBuffer::beginWrite(first + rows);
        for (uint64_t k = 0; k < rows; ++k) {
            int16_t value = static_cast<int16_t>(std::lround(1000 + noise(random)));
            if (k % 5000 >= 2500 && k % 5000 < 2520) {
                value = static_cast<int16_t>(value - 300);
            }
            const int16_t raw[2] = {-70, value};
            const double data[2] = {-70.0, value * 0.1};
            DeviceDataBuffer::storeRawRows(first + k, raw, 1);
            DeviceDataBuffer::storeDataRows(first + k, data, 1);
        }
        DeviceDataBuffer::publish(first + rows);
        QTRY_VERIFY_WITH_TIMEOUT(controller.consumer()->readPosition() == first + rows, 5000);
    }
    // A message the consumer sent that has not reached the view yet.
    DetectedEvent early = detected(1e-4, 1.0, {1, 2, 3, 4, 5, 6, 7});
    early.record.eventOffset = 3;
    QMetaObject::invokeMethod(
        &controller, [&] { controller.onSetPlotData(message({early})); }, Qt::QueuedConnection);
    QCOMPARE(controller.totalEvents(), 0u);

    const std::string path = controller.eventFile().path();
    if (detectionStoppedFirst) {
        emit controller.widget()->stopPressed();
        QVERIFY(!controller.consumer()->isRunning());
        QVERIFY(controller.isRecording());
    }
    emit controller.widget()->recordingStopped();
    QVERIFY(!controller.isRecording());
    controller.stopAnalysis();
    QCoreApplication::processEvents();
    DeviceDataBuffer::setProducerStopped(true);

    const uint32_t counted = controller.totalEvents();
    QVERIFY2(counted >= 4, qPrintable(QString::number(counted)));
    H5::H5File file(path, H5F_ACC_RDONLY);
    H5::Group events = file.openGroup("/electrophysiology/ch_0/Events");
    QCOMPARE(static_cast<uint32_t>(events.getNumObjs()), counted);
    uint64_t previous = 0;
    for (uint32_t i = 0; i < counted; ++i) {
        H5::DataSet e = file.openDataSet("/electrophysiology/ch_0/Events/e_" + std::to_string(i));
        uint64_t start = 0;
        e.openAttribute("Event offset").read(H5::PredType::NATIVE_UINT64, &start);
        QVERIFY2(i == 0 || start > previous, qPrintable(QString::number(i)));
        previous = start;
    }
    QVERIFY(env->warnings.empty());
}

// Kept on purpose: expanding a trace pauses the analysis (stop, switch the
// channels, start) instead of stopping and starting it as a tab change does.
// Stopping it closes the event file, so an expanded trace would end the
// recording and every event after it would be lost.
void EventDetectionControllerTest::expandingATraceWhileRecordingKeepsTheFileOpen()
{
    tavu_test::TempFolder folder;
    Setup s(folder.path());
    EventDetectionController& controller = *s.controller;
    s.facade.getChannels()[0]->setInBigPlot(true);
    s.facade.getChannels()[0]->setSelected(true);
    controller.onExpandTrace(true);
    controller.startAnalysis();
    emit controller.widget()->recordingStarted();
    QVERIFY(controller.isRecording());
    controller.onExpandTrace(false);
    controller.onExpandTrace(true);
    QVERIFY(controller.isRecording());
    QVERIFY(controller.consumer()->isRunning());
    QVERIFY(!s.tabs.isTabEnabled(0));
    controller.onSetPlotData(message({detected(1e-4, 1.0, {1})}));
    const std::string path = controller.eventFile().path();
    emit controller.widget()->recordingStopped();
    controller.stopAnalysis();
    H5::H5File file(path, H5F_ACC_RDONLY);
    QCOMPARE(file.openGroup("/electrophysiology/ch_0/Events").getNumObjs(), hsize_t(1));
}

QTEST_MAIN(EventDetectionControllerTest)
#include "EventDetectionControllerTest.moc"
