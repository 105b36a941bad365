// The channel overview's controller: one stamp per channel with the mapping's
// names and visibility, the status letters of the selected channels, the
// selection marks after a click, the consumer that runs while the dock is
// visible, plot messages of every kind, colours, ranges, a mapping reload,
// and the simulated 384-channel amplifier end to end.
#include "controllers/ChessboardController.h"
#include "devicelib/core/MessageDispatcher.h"
#include "main/AppSetup.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/FakeDevice.h"
#include "pipeline/GapFreePlotConsumer.h"
#include "support/Eventually.h"
#include "support/GuiTestEnvironment.h"
#include "support/SimulatedBoardSession.h"
#include "view/ChessboardDockWidget.h"
#include "view/Curve.h"
#include "view/LeftRightMousePushButton.h"
#include "view/MainWindow.h"
#include "view/StampPlot.h"

#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <chrono>
#include <cmath>
#include <memory>

using namespace std::chrono_literals;
using tavu_test::FakeDevice;

namespace {

// A gap-free consumer that only counts its starts and stops.
class CountingConsumer : public GapFreePlotConsumer {
public:
    using GapFreePlotConsumer::GapFreePlotConsumer;
    void onStartConsuming() override { ++starts; }
    void onStopConsuming() override { ++stops; }
    int starts = 0;
    int stops = 0;
};

// A device with current channels on boards, voltage channels alike.
struct Rig {
    Rig(uint16_t channels, uint16_t boards, const std::string& mapping = std::string())
        : device(channels, channels, boards)
        , facade(&device, mapping)
        , producer(&facade)
    {
        auto c = std::make_unique<CountingConsumer>(&facade, &producer);
        consumer = c.get();
        controller = std::make_unique<ChessboardController>(
            &facade, std::move(c), Measurement_t(2.0, PrefixNone, "s"), nullptr);
        // The stamps come over the next turns of the event loop; these cases
        // look at finished stamps.
        controller->buildAllStamps();
    }
    void select(std::initializer_list<int> channels)
    {
        facade.selectAllChannels(false);
        std::map<int, bool> selection;
        for (int c : channels) {
            selection[c] = true;
        }
        facade.selectChannels(selection);
    }
    FakeDevice device;
    DeviceFacade facade;
    DeviceDataProducer producer;
    CountingConsumer* consumer = nullptr;
    std::unique_ptr<ChessboardController> controller;
};

QString writeMapping(const QString& path, int channels, int hidden)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    for (int i = 0; i < channels; ++i) {
        file.write(QString("- {index: %1, name: \"M%2\", x: 0, y: 0, visible: %3}\n")
                       .arg(i)
                       .arg(i + 1)
                       .arg(i == hidden ? "false" : "true")
                       .toUtf8());
    }
    return path;
}

} // namespace

class ChessboardControllerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        env = std::make_unique<tavu_test::GuiTestEnvironment>();
        // The spies read the indexes of the selection signals; the plot
        // messages of a running consumer arrive queued, as in the program.
        qRegisterMetaType<uint16_t>("uint16_t");
        app_setup::registerQueuedTypes();
        ChessboardDockWidget::setScreenSizeSource([]() { return QSize(1920, 1080); });
    }
    void cleanupTestCase() { ChessboardDockWidget::setScreenSizeSource(nullptr); }

    void stampsFollowTheMappingAndTheConsumerIsSetUp();
    void stampsBuiltLaterShowWhatTheirChannelsWereGiven();
    void statusSlotsMarkTheSelectedChannels();
    void clicksAreForwardedThenTheSelectionIsShown();
    void theConsumerRunsWhileTheDockIsVisible();
    void plotMessagesBindTheCurvesOfEveryChannel();
    void coloursRangesAndDurationReachTheStamps();
    void aMappingReloadRenamesShowsAndDeselects();
    void theWindowHoldsTheDockUntilTheControllerGoes();
    void theSimulatedAmplifierFeedsEveryStampAndClicksSelect();

private:
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

void ChessboardControllerTest::stampsFollowTheMappingAndTheConsumerIsSetUp()
{
    QTemporaryDir dir;
    Rig rig(8, 1, writeMapping(dir.filePath("map.yaml"), 8, 3).toStdString());
    ChessboardDockWidget* dock = rig.controller->getDockWidget();
    dock->show();
    QCOMPARE(rig.controller->getConsumer()->getMaxPlotPoints(), 256);
    QVERIFY(rig.controller->stamp(8) == nullptr);
    QVERIFY(rig.controller->stamp(-1) == nullptr);
    for (int i = 0; i < 8; ++i) {
        StampPlot* stamp = rig.controller->stamp(i);
        QCOMPARE(stamp->channelIndex(), i);
        QCOMPARE(stamp->name(), QString("M%1").arg(i + 1));
        QCOMPARE(stamp->isVisible(), i != 3);
        // Inside the dock's grid, never a window of its own.
        QVERIFY(!stamp->isWindow());
        QCOMPARE(stamp->parentWidget(), dock->widget());
        QCOMPARE(stamp->toolTip(),
            QString("Ch M%1\nLeft click: exclusive select\nCTRL + Left click: append\nRight "
                    "click: deselect")
                .arg(i + 1));
        // The others keep the cell of their own channel index.
        int row = 0, column = 0, rs = 0, cs = 0;
        dock->gridLayout()->getItemPosition(
            dock->gridLayout()->indexOf(stamp), &row, &column, &rs, &cs);
        QCOMPARE(row, i + 2);
        QCOMPARE(column, 0);
        QCOMPARE(rig.controller->curve(i)->kind(), 2);
        QVERIFY(rig.controller->curve(i)->plot() == stamp);
    }
}

void ChessboardControllerTest::stampsBuiltLaterShowWhatTheirChannelsWereGiven()
{
    // One stamp per turn of the event loop: everything the overview is told
    // before a channel's stamp exists shows on it once it is built.
    ChessboardController::setStampSliceMs(0);
    const auto restore = qScopeGuard([] { ChessboardController::setStampSliceMs(20); });
    FakeDevice device(8, 8, 2);
    DeviceFacade facade(&device, std::string());
    DeviceDataProducer producer(&facade);
    ChessboardController controller(&facade, std::make_unique<CountingConsumer>(&facade, &producer),
        Measurement_t(2.0, PrefixNone, "s"), nullptr);
    QVERIFY(!controller.stampsBuilt());
    QVERIFY(controller.stamp(0) != nullptr);
    QVERIFY(controller.stamp(5) == nullptr);
    // The curves are there from the start.
    QVERIFY(controller.curve(5) != nullptr);

    facade.selectAllChannels(false);
    facade.selectChannels({{5, true}, {6, true}});
    controller.onStimuliTurnedOnOff(false);
    controller.onTracesExpandedOnOff(true);
    controller.onSelectedPlotsUpdated();
    controller.onCurrentColorChanged(5, QColor(10, 20, 30));
    const RangedMeasurement_t range(-4.0, 4.0, 0.5, PrefixNano, "A");
    controller.onRangeUpdated(range);
    controller.onDurationUpdated(Measurement_t(500.0, PrefixMilli, "s"));

    QTRY_VERIFY(controller.stampsBuilt());
    StampPlot* five = controller.stamp(5);
    QCOMPARE(five->flags(), int(StampPlotFlagStimulusOff | StampPlotFlagExpanded));
    QCOMPARE(five->flagText(), QString("X,E"));
    QVERIFY(five->isSelected());
    QVERIFY(!controller.stamp(4)->isSelected());
    QCOMPARE(controller.stamp(4)->flags(), 0);
    QVERIFY(five->marker()->styleSheet().contains("rgb(10, 20, 30)"));
    QCOMPARE(five->axisInterval(QwtPlot::yLeft).minValue(), -4.0);
    QCOMPARE(five->axisInterval(QwtPlot::yLeft).maxValue(), 4.0);
    QCOMPARE(five->axisInterval(QwtPlot::xBottom).maxValue(), 0.5);
    QVERIFY(controller.curve(5)->plot() == five);
}

void ChessboardControllerTest::statusSlotsMarkTheSelectedChannels()
{
    Rig rig(4, 1);
    using Slot = void (ChessboardController::*)(bool);
    struct Case {
        Slot slot;
        bool flag;
        int bits; // set on the selected channels afterwards
    };
    // clang-format off
    const Case cases[] = {
        {&ChessboardController::onChannelsTurnedOnOff,             false, 1},
        {&ChessboardController::onChannelsTurnedOnOff,             true,  0},
        {&ChessboardController::onCalibrationResistorsTurnedOnOff, true,  16},
        {&ChessboardController::onCalibrationResistorsTurnedOnOff, false, 0},
        {&ChessboardController::onStimuliTurnedOnOff,              false, 2},
        {&ChessboardController::onStimuliTurnedOnOff,              true,  0},
        {&ChessboardController::onOffsetRecalibrationTurnedOnOff,  true,  32},
        {&ChessboardController::onOffsetRecalibrationTurnedOnOff,  false, 0},
        {&ChessboardController::onLjcTurnedOnOff,                  true,  4},
        {&ChessboardController::onLjcTurnedOnOff,                  false, 0},
        {&ChessboardController::onTracesExpandedOnOff,             true,  8},
        {&ChessboardController::onTracesExpandedOnOff,             false, 0},
    };
    // clang-format on
    rig.select({1, 2});
    for (const Case& c : cases) {
        (rig.controller.get()->*c.slot)(c.flag);
        QCOMPARE(rig.controller->stamp(1)->flags(), c.bits);
        QCOMPARE(rig.controller->stamp(2)->flags(), c.bits);
        QCOMPARE(rig.controller->stamp(0)->flags(), 0);
    }
    // Channel and stimulus off: O,X; the channel back on leaves X.
    rig.controller->onChannelsTurnedOnOff(false);
    rig.controller->onStimuliTurnedOnOff(false);
    QCOMPARE(rig.controller->stamp(1)->flagText(), QString("O,X"));
    rig.controller->onChannelsTurnedOnOff(true);
    QCOMPARE(rig.controller->stamp(1)->flagText(), QString("X"));
}

void ChessboardControllerTest::clicksAreForwardedThenTheSelectionIsShown()
{
    Rig rig(64, 2);
    ChessboardDockWidget* dock = rig.controller->getDockWidget();
    // What the channel-selection controller does: select, as the click says.
    QObject selector;
    connect(rig.controller.get(), &ChessboardController::sigOneBoardClicked, &selector,
        [&](uint16_t board, bool state) {
            std::map<int, bool> selection;
            for (int i = 0; i < 32; ++i) {
                selection[board * 32 + i] = state;
            }
            rig.facade.selectChannels(selection);
        });
    connect(rig.controller.get(), &ChessboardController::sigAllChannelsClicked, &selector,
        [&](bool state) { rig.facade.selectAllChannels(state); });
    QSignalSpy boards(rig.controller.get(), &ChessboardController::sigOneBoardClicked);
    std::vector<int> rows;
    std::vector<int> singles;
    connect(rig.controller.get(), &ChessboardController::sigOneRowClicked, &selector,
        [&](uint16_t row, bool) { rows.push_back(row); });
    connect(rig.controller.get(), &ChessboardController::sigSingleChannelClicked, &selector,
        [&](uint16_t channel, QMouseEvent*) { singles.push_back(channel); });

    QTest::mousePress(dock->boardButtons()[1], Qt::LeftButton);
    QCOMPARE(boards.count(), 1);
    for (int i = 0; i < 64; ++i) {
        QCOMPARE(rig.controller->stamp(i)->isSelected(), i >= 32);
    }
    QTest::mousePress(dock->boardButtons()[1], Qt::RightButton);
    QCOMPARE(boards.at(1).at(1).toBool(), false);
    QVERIFY(!rig.controller->stamp(40)->isSelected());
    QTest::mousePress(dock->allButton(), Qt::LeftButton);
    QVERIFY(rig.controller->stamp(0)->isSelected());
    QTest::mousePress(dock->rowButtons()[3], Qt::RightButton);
    QCOMPARE(rows, std::vector<int>{3});
    QTest::mousePress(rig.controller->stamp(7), Qt::LeftButton);
    QCOMPARE(singles, std::vector<int>{7});
}

void ChessboardControllerTest::theConsumerRunsWhileTheDockIsVisible()
{
    Rig rig(4, 1);
    ChessboardDockWidget* dock = rig.controller->getDockWidget();
    QCOMPARE(rig.consumer->starts, 0);
    dock->show();
    QCOMPARE(rig.consumer->starts, 1);
    dock->hide();
    QCOMPARE(rig.consumer->stops, 1);
    dock->show();
    QCOMPARE(rig.consumer->starts, 2);
}

void ChessboardControllerTest::plotMessagesBindTheCurvesOfEveryChannel()
{
    Rig rig(3, 1);
    auto storage = std::make_shared<std::vector<double>>(40, 0.0);
    for (int k = 0; k < 40; ++k) {
        (*storage)[k] = k;
    }
    PlotDataGuard guard{std::make_shared<std::mutex>(), storage};
    const double* a = storage->data();

    GapFreePlotData gapFree;
    gapFree.timeAxis = a;
    gapFree.currentTraces = {a + 10, a + 20, a + 30};
    gapFree.voltageTraces = {a, a, a};
    gapFree.points = 5;
    gapFree.guard = guard;
    rig.controller->onSetPlotData(PlotMessage(gapFree));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(rig.controller->curve(i)->dataSize(), std::size_t(5));
        QCOMPARE(rig.controller->curve(i)->sample(4), QPointF(4.0, 10.0 * (i + 1) + 4.0));
    }

    IvGraphPlotData iv;
    iv.voltages = {a, a, a};
    iv.currents = {a + 1, a + 2, a + 3};
    iv.pointsCount = {2, 3, 4};
    iv.guard = guard;
    rig.controller->onSetPlotData(PlotMessage(iv));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(rig.controller->curve(i)->dataSize(), std::size_t(i + 2));
        QCOMPARE(rig.controller->curve(i)->sample(1), QPointF(1.0, 2.0 + i));
    }

    SpectrumPlotData spectrum;
    spectrum.frequencies = a;
    spectrum.spectra = {a + 5, a + 6, a + 7};
    spectrum.bins = 7;
    spectrum.guard = guard;
    rig.controller->onSetPlotData(PlotMessage(spectrum));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(rig.controller->curve(i)->dataSize(), std::size_t(7));
        QCOMPARE(rig.controller->curve(i)->sample(6), QPointF(6.0, 11.0 + i));
    }

    // Event detection, zero points and traces for more channels than the
    // device has bind nothing new.
    rig.controller->onSetPlotData(PlotMessage(EventDetectionPlotData()));
    GapFreePlotData empty = gapFree;
    empty.points = 0;
    rig.controller->onSetPlotData(PlotMessage(empty));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(rig.controller->curve(i)->dataSize(), std::size_t(7));
    }
    GapFreePlotData more = gapFree;
    more.currentTraces = {a, a, a, a, a, a};
    rig.controller->onSetPlotData(PlotMessage(more));
    QCOMPARE(rig.controller->curve(2)->dataSize(), std::size_t(5));
}

void ChessboardControllerTest::coloursRangesAndDurationReachTheStamps()
{
    Rig rig(3, 1);
    rig.controller->onCurrentColorsChanged({Qt::red, Qt::green, Qt::blue, Qt::black});
    QCOMPARE(rig.controller->stamp(2)->marker()->styleSheet(),
        QString("background-color: rgb(0, 0, 255);"));
    rig.controller->onCurrentColorChanged(1, QColor(1, 2, 3));
    rig.controller->onCurrentColorChanged(3, QColor(9, 9, 9)); // no such channel
    QCOMPARE(rig.controller->stamp(1)->marker()->styleSheet(),
        QString("background-color: rgb(1, 2, 3);"));
    rig.controller->onRangeUpdated(RangedMeasurement_t(-4.0, 4.0, 0.1, PrefixNano, "A"));
    rig.controller->onDurationUpdated(Measurement_t(250.0, PrefixMilli, "s"));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(rig.controller->stamp(i)->axisInterval(QwtPlot::yLeft).maxValue(), 4.0);
        QCOMPARE(rig.controller->stamp(i)->axisInterval(QwtPlot::xBottom).maxValue(), 0.25);
    }
}

void ChessboardControllerTest::aMappingReloadRenamesShowsAndDeselects()
{
    QTemporaryDir dir;
    Rig rig(64, 2);
    rig.controller->getDockWidget()->show();
    rig.select({3, 40});
    rig.controller->onSelectedPlotsUpdated();
    QVERIFY(rig.controller->stamp(40)->isSelected());
    QSignalSpy all(rig.controller.get(), &ChessboardController::sigAllChannelsClicked);

    // A refused file changes nothing (the facade keeps its mapping).
    writeMapping(dir.filePath("short.yaml"), 10, -1);
    QVERIFY(!rig.facade.loadChannelMapping(dir.filePath("short.yaml").toStdString()));

    QVERIFY(rig.facade.loadChannelMapping(
        writeMapping(dir.filePath("map.yaml"), 64, 40).toStdString()));
    rig.controller->reloadChannelMapping();
    QCOMPARE(all.count(), 1);
    QCOMPARE(all.at(0).at(0).toBool(), false);
    QCOMPARE(rig.facade.getSelectedChannelsIndexes(), std::vector<uint16_t>{});
    for (int i = 0; i < 64; ++i) {
        QCOMPARE(rig.controller->stamp(i)->name(), QString("M%1").arg(i + 1));
        QCOMPARE(rig.controller->stamp(i)->isVisible(), i != 40);
        QVERIFY(!rig.controller->stamp(i)->isSelected());
    }
}

void ChessboardControllerTest::theWindowHoldsTheDockUntilTheControllerGoes()
{
    FakeDevice device(4, 4);
    DeviceFacade facade(&device, std::string());
    DeviceDataProducer producer(&facade);
    MainWindow window;
    auto consumer = std::make_unique<CountingConsumer>(&facade, &producer);
    CountingConsumer* counting = consumer.get();
    auto controller = std::make_unique<ChessboardController>(
        &facade, std::move(consumer), Measurement_t(2.0, PrefixNone, "s"), &window);
    QPointer<QDockWidget> dock = controller->getDockWidget();
    QVERIFY(window.findChild<QDockWidget*>("chessboard") == dock.data());
    QVERIFY(dock->isFloating());
    const int stopsBefore = counting->stops;
    controller.reset();
    QVERIFY(dock.isNull());
    QVERIFY(window.findChild<QDockWidget*>("chessboard") == nullptr);
    Q_UNUSED(stopsBefore);
}

void ChessboardControllerTest::theSimulatedAmplifierFeedsEveryStampAndClicksSelect()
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
        ChessboardController controller(&facade,
            std::make_unique<GapFreePlotConsumer>(&facade, &producer),
            Measurement_t(2.0, PrefixNone, "s"), nullptr);
        controller.buildAllStamps();
        RangedMeasurement_t range;
        device->getVCCurrentRange(range);
        controller.getConsumer()->onCurrentRangeChanged(range);
        Measurement_t rate;
        device->getSamplingRate(rate);
        controller.getConsumer()->onSamplingRateChanged(rate);
        controller.onRangeUpdated(range);
        controller.onDurationUpdated(Measurement_t(2.0, PrefixNone, "s"));
        controller.getDockWidget()->show();
        QVERIFY(controller.getConsumer()->isRunning());
        producer.start(QThread::InheritPriority);

        // Two seconds at 5 kHz are 10000 rows: one point per 40 rows fits
        // them into the 256 points of a stamp, 250 points. Every stamp's
        // curve draws them, and every trace has moved off the zeros it
        // started with.
        QCOMPARE(rate.value * std::pow(1000.0, rate.prefix - PrefixNone), 5000.0);
        const auto allDrawn = [&] {
            for (int i = 0; i < 384; ++i) {
                const Curve* curve = controller.curve(i);
                if (curve->dataSize() != 250 || curve->boundingRect().height() <= 0.0) {
                    return false;
                }
            }
            return true;
        };
        // The board paces its rows on the device clock, which moves only
        // here, in this thread, 10 ms at a time; in between the device
        // threads, the producer and the consumer run and the queued plot
        // messages are delivered. Two seconds of device time fill every
        // trace; the real time it may take is bounded.
        const auto giveUp = std::chrono::steady_clock::now() + tavu_test::RealTimeLimit;
        while (!allDrawn() && std::chrono::steady_clock::now() < giveUp) {
            session.clock().advance(10ms);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QVERIFY2(allDrawn(),
            qPrintable(QString("after %1 ms of device time")
                           .arg(std::chrono::duration_cast<std::chrono::milliseconds>(
                               session.clock().now().time_since_epoch())
                                    .count())));

        // A click selects through the facade (as the selection controller
        // would); the stamp shows it.
        connect(&controller, &ChessboardController::sigSingleChannelClicked, &controller,
            [&](uint16_t channel, QMouseEvent*) {
                facade.selectAllChannels(false);
                facade.selectChannels({{channel, true}});
            });
        QTest::mousePress(controller.stamp(200), Qt::LeftButton);
        QCOMPARE(facade.getSelectedChannelsIndexes(), std::vector<uint16_t>{200});
        QVERIFY(controller.stamp(200)->isSelected());
        QVERIFY(!controller.stamp(0)->isSelected());

        controller.getConsumer()->onStopConsuming();
        // The producer may be waiting for the board's next data on the test
        // clock: keep the clock moving until its thread has ended.
        session.whileClockMoves([&] { producer.onStopProducing(); });
    }
}

QTEST_MAIN(ChessboardControllerTest)
#include "ChessboardControllerTest.moc"
