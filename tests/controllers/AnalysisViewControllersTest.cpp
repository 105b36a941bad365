// The I/V graph, power-density and gap-free view controllers on a fake
// device: the fit and the CSV files of the selected channels, the axis
// labels of the power density, the ranges by unit, colours of both curves
// of a channel, and the recording requests of the gap-free view.
#include "analysis/IvGraphConsumer.h"
#include "analysis/PowerDensityConsumer.h"
#include "controllers/BigPlotController.h"
#include "controllers/GapFreeController.h"
#include "controllers/IvGraphController.h"
#include "controllers/PowerDensityController.h"
#include "devicelib/core/ChannelModel.h"
#include "devicelib/core/MessageDispatcher.h"
#include "main/AppSetup.h"
#include "pipeline/AbfDataWriterConsumer.h"
#include "pipeline/DataWriterConsumer.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/FakeDevice.h"
#include "support/GuiTestEnvironment.h"
#include "support/SimulatedBoardSession.h"
#include "view/BigPlot.h"
#include "view/BigPlotModel.h"
#include "view/BigPlotWidget.h"
#include "view/CopyableTable.h"
#include "view/Curve.h"
#include "view/GapFreeWidget.h"
#include "view/IvGraphWidget.h"
#include "view/PowerDensityWidget.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <qwt_text_label.h>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

using tavu_test::FakeDevice;

// A fake device with the ranges the I/V graph reads.
class RangedDevice : public FakeDevice {
public:
    RangedDevice(uint16_t channels)
        : FakeDevice(channels, channels)
    {
        vcVoltageRanges.assign({RangedMeasurement_t(-100.0, 100.0, 0.0625, PrefixMilli, "V")});
        vcCurrentRanges.assign({RangedMeasurement_t(-200.0, 200.0, 0.01, PrefixPico, "A")});
        voltageRange = vcVoltageRangesArray()[0];
        currentRange = vcCurrentRangesArray()[0];
    }
};

// A recorder that writes no file: it notes the channels it was asked to
// record when it opens its files, and refuses them.
class RecorderDouble : public DataWriterConsumer {
public:
    RecorderDouble(DeviceFacade* facade, DeviceDataProducer* producer)
        : DataWriterConsumer(facade, producer)
    {
        // The format of the default recording settings.
        formatId = 0;
    }
    ~RecorderDouble() override { onStopConsuming(); }
    std::vector<int> opened;
    int opens = 0;

protected:
    bool openFiles() override
    {
        opened = channels;
        ++opens;
        return false;
    }
    bool writeRows(const int16_t*, uint64_t) override { return true; }
    bool refreshHeaders() override { return true; }
    void discardFiles() override { }
};

QString labelText(QWidget* plot, const char* name)
{
    auto* label = plot->findChild<QwtTextLabel*>(name);
    return label != nullptr ? label->text().text() : QStringLiteral("<none>");
}

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString("<none>");
}

struct Setup {
    explicit Setup(uint16_t channels = 2)
        : device(channels)
        , facade(&device, std::string())
        , producer(&facade)
        , bigPlot(&facade, nullptr, Measurement_t(1.0, PrefixNone, "s"), nullptr, nullptr, nullptr)
    { }
    RangedDevice device;
    DeviceFacade facade;
    DeviceDataProducer producer;
    // Gives the zoom slots; its own views are stand-ins (no producer).
    BigPlotController bigPlot;
};

// Points (x, y) as a message whose arrays the test owns.
struct Points {
    std::vector<std::vector<double>> x;
    std::vector<std::vector<double>> y;
    IvGraphPlotData message() const
    {
        IvGraphPlotData data;
        for (std::size_t i = 0; i < x.size(); ++i) {
            data.voltages.push_back(x[i].data());
            data.currents.push_back(y[i].data());
            data.pointsCount.push_back(static_cast<int>(x[i].size()));
        }
        return data;
    }
};

} // namespace

class AnalysisViewControllersTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        app_setup::registerQueuedTypes();
        env = std::make_unique<tavu_test::GuiTestEnvironment>();
    }
    void init() { env->reset(); }

    void theFitCoversSelectedChannelsWithPointsInTheRangesPrefixes();
    void aChannelWithTooFewPointsShowsWhyInsteadOfAFigure();
    void everySelectedChannelGetsItsOwnCsvFile();
    void anUnwritableFileWarnsAndEndsTheExport();
    void theIvAxesTakeVoltsAndAmperesOnly();
    void powerDensityLabelsFollowTheRanges();
    void powerDensityIntegratesOverOneSecondFromTheStart();
    void gapFreeRangesByUnitAndColoursOfBothCurves();
    void gapFreeRecordsExactlyTheSelectedChannels();
    void theSimulatedAmplifierReachesTheGapFreeCurvesAndRecords();

private:
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

void AnalysisViewControllersTest::theFitCoversSelectedChannelsWithPointsInTheRangesPrefixes()
{
    Setup s(3);
    BigPlotWidget tabs(3);
    IvGraphController controller(&s.facade, &s.producer, &tabs, &s.bigPlot);
    const Points points{{{-10, 0, 10, 20}, {}, {1, 2}}, {{-10, 10, 30, 50}, {}, {5, 5}}};
    controller.onSetPlotData(PlotMessage(points.message()));
    s.facade.selectChannels({{0, true}, {1, true}, {2, false}});
    const IvGraphWidget::FitResults fit = controller.fitSelectedChannels();
    // Channel 1 has no points, channel 2 is not selected.
    QCOMPARE(fit.size(), std::size_t(1));
    const std::vector<Measurement_t>& r = fit.at(0);
    QCOMPARE(r.size(), std::size_t(4));
    QCOMPARE(r[0].value, 2.0);
    QCOMPARE(r[0].prefix, int32_t(PrefixNano));
    QCOMPARE(r[1].value, 0.5);
    QCOMPARE(r[1].prefix, int32_t(PrefixGiga));
    QCOMPARE(r[2].value, -5.0);
    QCOMPARE(r[3].value, 10.0);
    QCOMPARE(r[3].unit, std::string("A"));
}

// Bins that hold too few samples (a ramp of a second at 5 kHz) leave a
// channel with a point or two: one point has no slope ("nan" in the table)
// and two give whatever chord the noise of two bins makes (a negative
// resistance). The table says why there is no fit instead, and a channel
// that has lost its points no longer shows the figures of an earlier fit.
void AnalysisViewControllersTest::aChannelWithTooFewPointsShowsWhyInsteadOfAFigure()
{
    Setup s(5);
    BigPlotWidget tabs(5);
    IvGraphController controller(&s.facade, &s.producer, &tabs, &s.bigPlot);
    auto* table = controller.widget()->findChild<CopyableTable*>("fitTable");
    QVERIFY(table != nullptr);
    const auto row = [table](int r) {
        QStringList texts;
        for (int column = 0; column < table->columnCount(); ++column) {
            QTableWidgetItem* item = table->item(r, column);
            texts << (item != nullptr ? item->text() : QString("<none>"));
        }
        return texts;
    };
    s.facade.selectChannels({{0, true}, {1, true}, {2, true}, {3, true}, {4, true}});
    const Points enough{{{-10, 0, 10}, {-10, 0, 10}, {-10, 0, 10}, {-10, 0, 10}, {-10, 0, 10}},
        {{-10, 10, 30}, {-10, 10, 30}, {-10, 10, 30}, {-10, 10, 30}, {-10, 10, 30}}};
    controller.onSetPlotData(PlotMessage(enough.message()));
    emit controller.widget()->calcMeanSquared();
    QCOMPARE(row(5),
        (QStringList{
            "5", "2.000000", "nS", "0.500000", "GOhm", "-5.000000", "mV", "10.000000", "pA"}));

    // Channel 0: one point; 1: two points sloping down; 2: three points at
    // one voltage; 3: three points of one current; 4: none.
    const Points few{{{-70}, {-70, -69.9375}, {5, 5, 5}, {-10, 0, 10}, {}},
        {{12}, {3, 2}, {1, 2, 3}, {7, 7, 7}, {}}};
    controller.onSetPlotData(PlotMessage(few.message()));
    emit controller.widget()->calcMeanSquared();
    const QString none;
    QCOMPARE(row(1),
        (QStringList{
            "1", "No fit: 1 point, at least 3 needed", none, none, none, none, none, none, none}));
    QCOMPARE(row(2).mid(0, 3), (QStringList{"2", "No fit: 2 points, at least 3 needed", none}));
    QCOMPARE(row(3).mid(0, 3), (QStringList{"3", "No fit: all 3 points at one voltage", none}));
    QCOMPARE(row(4).mid(0, 3),
        (QStringList{"4", "No fit: the current does not change with the voltage", none}));
    QCOMPARE(row(5).mid(0, 3), (QStringList{"5", "No fit: no points, at least 3 needed", none}));
    for (int r = 1; r <= 5; ++r) {
        const QString texts = row(r).join(' ');
        QVERIFY2(!texts.contains("nan") && !texts.contains("inf") && !texts.contains('-'),
            qPrintable(texts));
    }
}

void AnalysisViewControllersTest::everySelectedChannelGetsItsOwnCsvFile()
{
    Setup s(3);
    BigPlotWidget tabs(3);
    IvGraphController controller(&s.facade, &s.producer, &tabs, &s.bigPlot);
    const Points points{{{-10, 0.5}, {}, {1}}, {{3, 4}, {}, {7}}};
    controller.onSetPlotData(PlotMessage(points.message()));
    s.facade.selectChannels({{0, true}, {1, true}, {2, false}});
    env->fileToSave = env->homePath() + "/run.csv";
    emit controller.widget()->exportIvGraph();
    QCOMPARE(env->saveFileDialogs.size(), std::size_t(1));
    QCOMPARE(env->saveFileDialogs[0].caption, QString("Save File"));
    QCOMPARE(env->saveFileDialogs[0].filter, QString("CSV Files (*.csv)"));
    QCOMPARE(env->saveFileDialogs[0].folder, env->homePath());
    const QString header = "Voltage 100 mV, Current 200 pA\n";
    QCOMPARE(readAll(env->homePath() + "/run_0.csv"), header + "-10,3\n0.5,4\n");
    // Selected without points: the header alone.
    QCOMPARE(readAll(env->homePath() + "/run_1.csv"), header);
    QVERIFY(!QFile::exists(env->homePath() + "/run_2.csv"));
    QVERIFY(env->warnings.empty());

    // No name chosen: nothing written.
    env->fileToSave.clear();
    emit controller.widget()->exportIvGraph();
    QVERIFY(!QFile::exists(env->homePath() + "/.csv"));
}

void AnalysisViewControllersTest::anUnwritableFileWarnsAndEndsTheExport()
{
    Setup s(2);
    BigPlotWidget tabs(2);
    IvGraphController controller(&s.facade, &s.producer, &tabs, &s.bigPlot);
    s.facade.selectChannels({{0, true}, {1, true}});
    QVERIFY(!controller.exportCsv(env->homePath() + "/missing/run.csv", IvGraphPlotData()));
    QCOMPARE(env->warnings.size(), std::size_t(1));
    QCOMPARE(env->warnings[0].title, QString("Warning"));
    QCOMPARE(env->warnings[0].text, QString("File could not be saved."));
}

void AnalysisViewControllersTest::theIvAxesTakeVoltsAndAmperesOnly()
{
    Setup s(2);
    BigPlotWidget tabs(2);
    IvGraphController controller(&s.facade, &s.producer, &tabs, &s.bigPlot);
    controller.onRangeUpdated(RangedMeasurement_t(-200.0, 200.0, 0.1, PrefixMilli, "V"));
    controller.onRangeUpdated(RangedMeasurement_t(-5.0, 5.0, 0.01, PrefixNano, "A"));
    const Rect4 shown = controller.model()->getZoomRect(0);
    controller.onRangeUpdated(RangedMeasurement_t(0.0, 10.0, 0.1, PrefixNone, "s"));
    QCOMPARE(controller.model()->getZoomRect(0)[Rect4::XBottom], shown[Rect4::XBottom]);
    QCOMPARE(shown[Rect4::XBottom], QwtInterval(-200.0, 200.0));
    QCOMPARE(shown[Rect4::YLeft], QwtInterval(-5.0, 5.0));
    QCOMPARE(labelText(controller.plot(), "xAxisLabel"), QString("[mV]"));
    QCOMPARE(labelText(controller.plot(), "leftAxisLabel"), QString("[nA]"));
}

void AnalysisViewControllersTest::powerDensityLabelsFollowTheRanges()
{
    Setup s(2);
    BigPlotWidget tabs(2);
    SpectrumController controller(&s.facade, &s.producer, &tabs, &s.bigPlot);
    controller.onRangeUpdated(RangedMeasurement_t(-5.0, 5.0, 0.01, PrefixNano, "A"));
    controller.onRangeUpdated(RangedMeasurement_t(1.0, 500.0, 1.0, PrefixNone, "Hz"));
    QCOMPARE(labelText(controller.plot(), "leftAxisLabel"), QString("[nA^2/Hz]"));
    QCOMPARE(labelText(controller.plot(), "xAxisLabel"), QString("[ Hz]"));
    const Rect4 shown = controller.model()->getZoomRect(0);
    controller.onRangeUpdated(RangedMeasurement_t(-1.0, 1.0, 0.01, PrefixMilli, "V"));
    QCOMPARE(controller.model()->getZoomRect(0)[Rect4::XBottom], shown[Rect4::XBottom]);
    QCOMPARE(controller.model()->getZoomRect(0)[Rect4::YLeft], shown[Rect4::YLeft]);
    QCOMPARE(labelText(controller.plot(), "leftAxisLabel"), QString("[nA^2/Hz]"));
}

void AnalysisViewControllersTest::powerDensityIntegratesOverOneSecondFromTheStart()
{
    Setup s(2);
    BigPlotWidget tabs(2);
    SpectrumController controller(&s.facade, &s.producer, &tabs, &s.bigPlot);
    QSignalSpy ranges(controller.consumer(), &SpectrumConsumer::sigRangeUpdate);
    // 1 kHz: a window of 1 s gives 500 bins of 1 Hz.
    controller.onSamplingRateChanged(Measurement_t(1.0, PrefixKilo, "Hz"));
    controller.consumer()->onPlotChannels({0}, true);
    QCOMPARE(ranges.size(), 1);
    QCOMPARE(ranges[0][0].value<RangedMeasurement_t>().max, 500.0);
    QCOMPARE(controller.consumer()->transform()->bins(), 500);
    // An edit of the window field to 2 s: 1000 bins of 0.5 Hz.
    emit controller.widget()->integrationWindowChanged(2.0);
    controller.consumer()->onPlotChannels({0}, true);
    QCOMPARE(controller.consumer()->transform()->bins(), 1000);
    QCOMPARE(ranges.size(), 2);
    // The curves are bound anew with the new number of bins.
    QCoreApplication::processEvents();
    QCOMPARE(static_cast<int>(controller.curve(0)->dataSize()), 1000);
}

void AnalysisViewControllersTest::gapFreeRangesByUnitAndColoursOfBothCurves()
{
    Setup s(4);
    BigPlotWidget tabs(4);
    GapFreeController controller(&s.facade, &s.producer, Measurement_t(1.0, PrefixNone, "s"), &tabs,
        &s.bigPlot, nullptr, nullptr, nullptr);
    QSignalSpy durations(&controller, &GapFreeController::durationChanged);
    controller.onRangeUpdated(RangedMeasurement_t(0.0, 2.0, 0.001, PrefixNone, "s"));
    QCOMPARE(durations.size(), 1);
    QCOMPARE(durations[0][0].value<Measurement_t>().value, 2.0);
    // Zoomed in on the time axis: the zoomed width is the duration.
    Rect4 zoom = controller.model()->getZoomRect(0);
    zoom[Rect4::XBottom] = QwtInterval(0.0, 0.5);
    controller.model()->zoomTo(zoom);
    controller.onRangeUpdated(RangedMeasurement_t(0.0, 2.0, 0.001, PrefixNone, "s"));
    QCOMPARE(durations.size(), 2);
    QCOMPARE(durations[1][0].value<Measurement_t>().value, 0.5);
    QCOMPARE(durations[1][0].value<Measurement_t>().unit, std::string("s"));

    controller.onRangeUpdated(RangedMeasurement_t(-200.0, 200.0, 0.1, PrefixMilli, "V"));
    QCOMPARE(labelText(controller.plot(), "rightAxisLabel"), QString("[mV]"));
    const Rect4 before = controller.model()->getZoomRect(0);
    controller.onRangeUpdated(RangedMeasurement_t(0.0, 1.0, 0.1, PrefixNone, "Hz"));
    QCOMPARE(controller.model()->getZoomRect(0)[Rect4::YLeft], before[Rect4::YLeft]);
    QCOMPARE(durations.size(), 2);

    controller.onCurrentColorChanged(3, QColor(Qt::red));
    QCOMPARE(controller.currentCurve(3)->color(), QColor(Qt::red));
    QCOMPARE(controller.voltageCurve(3)->color(), QColor(Qt::red));
    QVERIFY(controller.currentCurve(2)->color() != QColor(Qt::red));
    controller.onCurrentColorChanged(7, QColor(Qt::green)); // beyond the device
}

void AnalysisViewControllersTest::gapFreeRecordsExactlyTheSelectedChannels()
{
    Setup s(4);
    BigPlotWidget tabs(4);
    RecorderDouble recorder(&s.facade, &s.producer);
    GapFreeController controller(&s.facade, &s.producer, Measurement_t(1.0, PrefixNone, "s"), &tabs,
        &s.bigPlot, nullptr, &recorder, nullptr);
    QSignalSpy starts(&controller, &GapFreeController::sigStartRecording);
    s.facade.selectAllChannels(false);
    controller.onRecordingRequest(true);
    QCOMPARE(env->warnings.size(), std::size_t(1));
    QCOMPARE(env->warnings[0].text,
        QString("Recording to file not possible:\nNo channel checked for recording"));
    QCOMPARE(starts.size(), 0);
    QCOMPARE(recorder.opens, 0);

    s.facade.selectChannels({{1, true}, {3, true}});
    controller.onRecordingRequest(true);
    QCOMPARE(starts.size(), 1);
    QCOMPARE(recorder.opens, 1);
    QCOMPARE(recorder.opened, (std::vector<int>{1, 3}));
    controller.onRecordingRequest(false);
    QVERIFY(!recorder.isRunning());
}

void AnalysisViewControllersTest::theSimulatedAmplifierReachesTheGapFreeCurvesAndRecords()
{
    tavu_test::SimulatedBoardSession session("SIMOK_T005", "Harvel_V04.bit");
    QCOMPARE(session.result(), Success);
    MessageDispatcher* device = session.device();
    {
        DeviceFacade facade(device, std::string());
        QCOMPARE(facade.getCurrentChannelsNum(), 384);
        DeviceDataProducer producer(&facade);
        // A check that fails returns early, while the producer may be waiting
        // for the board's next data on the test clock: it is stopped with
        // the clock moving on every way out, or its destructor would wait
        // until the test program's watchdog ends the run.
        const auto stopProducer
            = qScopeGuard([&] { session.whileClockMoves([&] { producer.onStopProducing(); }); });
        AbfDataWriterConsumer recorder(&facade, &producer);
        BigPlotController bigPlot(
            &facade, nullptr, Measurement_t(1.0, PrefixNone, "s"), nullptr, nullptr, nullptr);
        BigPlotWidget tabs(384);
        GapFreeController controller(&facade, &producer, Measurement_t(1.0, PrefixNone, "s"), &tabs,
            &bigPlot, nullptr, &recorder, nullptr);
        Measurement_t rate;
        device->getSamplingRate(rate);
        controller.onSamplingRateChanged(rate);
        recorder.onSamplingRateChanged(rate);
        facade.selectAllChannels(false);
        facade.selectChannels({{5, true}, {200, true}});
        for (int c : {5, 200}) {
            facade.getChannels()[static_cast<std::size_t>(c)]->setInBigPlot(true);
        }
        controller.onExpandTrace(true);
        controller.startAnalysis();
        QVERIFY(controller.getConsumer()->isRunning());
        QCOMPARE(controller.currentCurve(5)->plot(), controller.plot());
        QVERIFY(controller.currentCurve(6)->plot() == nullptr);
        producer.start(QThread::InheritPriority);

        // The traces of the channels in the big plot reach their curves.
        const auto drawn = [&] {
            return controller.currentCurve(5)->dataSize() > 0
                && controller.currentCurve(5)->boundingRect().height() > 0.0
                && controller.currentCurve(200)->boundingRect().height() > 0.0;
        };
        const auto giveUp = std::chrono::steady_clock::now() + 30s;
        int boardSteps = 0;
        while (!drawn() && std::chrono::steady_clock::now() < giveUp) {
            session.clock().advance(10ms);
            ++boardSteps;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // What reached the curves, for a failure on a slow machine.
        QVERIFY2(drawn(),
            qPrintable(QString("after %1 board steps of 10 ms: channel 5 has %2 points, "
                               "heights %3 and %4")
                           .arg(boardSteps)
                           .arg(controller.currentCurve(5)->dataSize())
                           .arg(controller.currentCurve(5)->boundingRect().height())
                           .arg(controller.currentCurve(200)->boundingRect().height())));

        // A recording started from the view writes the selected channels.
        const QString recordings = env->homePath() + "/rec/";
        recorder.onFilePathSet(recordings);
        recorder.onFilenameSet("cell");
        QStringList errors;
        connect(
            &recorder, &DataWriterConsumer::sigError, &recorder,
            [&](QString message) { errors << message; }, Qt::DirectConnection);
        controller.onRecordingRequest(true);
        QVERIFY(recorder.isRunning());
        for (int i = 0; i < 20; ++i) {
            session.clock().advance(10ms);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        controller.onRecordingRequest(false);
        QVERIFY(!recorder.isRunning());
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join("; ")));
        QStringList files;
        QDirIterator it(
            recordings, QStringList{"*.abf"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            files << QFileInfo(it.next()).fileName();
        }
        files.sort();
        QCOMPARE(files.size(), 2);
        QVERIFY2(
            files[0].contains("CH006") && files[1].contains("CH201"), qPrintable(files.join(", ")));

        controller.stopAnalysis();
        // The producer may be waiting for the board's next data on the test
        // clock: keep the clock moving until its thread has ended.
        session.whileClockMoves([&] { producer.onStopProducing(); });
    }
}

QTEST_MAIN(AnalysisViewControllersTest)
#include "AnalysisViewControllersTest.moc"
