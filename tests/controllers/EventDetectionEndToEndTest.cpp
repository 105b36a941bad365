// The simulated single-channel 10 MHz board through the real pipeline and
// the event-detection controller: connected on the test clock, its producer
// fills the ring, the consumer's detector examines the rows, the results
// reach the controller and a recording started from the view writes an
// event file that reads back through the HDF5 interface.

#include "analysis/EventDetectionConsumer.h"
#include "controllers/EventDetectionController.h"
#include "devicelib/core/ChannelModel.h"
#include "devicelib/core/Clock.h"
#include "devicelib/core/MessageDispatcher.h"
#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"
#include "support/EventFileContents.h"
#include "support/GuiTestEnvironment.h"
#include "support/SimulatedBoardSession.h"
#include "support/TestFolders.h"
#include "view/BigPlotWidget.h"
#include "view/EventDetectionWidget.h"

#include <QScopeGuard>
#include <QSettings>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

class EventDetectionEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        env = std::make_unique<tavu_test::GuiTestEnvironment>();
        qRegisterMetaType<PlotMessage>("PlotMessage");
        // The program's ring (2^24 rows of this board's two values, 13 s at
        // 1.25 MHz) holds all the board time this test runs, so a consumer
        // left behind on a loaded machine catches up instead of being
        // lapped; the tests' small ring holds less than two seconds.
        ringLimit = DeviceDataBuffer::setMaxPlaneValues(DeviceDataBuffer::DefaultMaxPlaneValues);
    }
    void cleanupTestCase() { DeviceDataBuffer::setMaxPlaneValues(ringLimit); }
    void init() { env->reset(); }

    void theSimulatedTenMegahertzBoardIsDetectedAndRecorded();

private:
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
    uint32_t ringLimit = 0;
};

void EventDetectionEndToEndTest::theSimulatedTenMegahertzBoardIsDetectedAndRecorded()
{
    // The board loads its logic from its own flash: no firmware file.
    tavu_test::SimulatedBoardSession session("SIMUSB_FW11", std::string());
    QCOMPARE(session.result(), Success);
    MessageDispatcher* device = session.device();
    ManualClock& clock = session.clock();
    tavu_test::TempFolder folder;

    QSettings().setValue("Events/Settings/recordPath", QString::fromStdString(folder.path()));
    QSettings().setValue("Events/Settings/recordName", "cell");
    std::string path;
    std::size_t recorded = 0;
    {
        DeviceFacade facade(device, std::string());
        // One current channel: the event tab exists for this board.
        QCOMPARE(facade.getCurrentChannelsNum(), 1);
        DeviceDataProducer producer(&facade);
        // A check that fails returns early, while the producer may be waiting
        // for the board's next data on the test clock: it is stopped with
        // the clock moving on every way out, or its destructor would wait
        // until the test program's watchdog ends the run.
        const auto stopProducer
            = qScopeGuard([&] { session.whileClockMoves([&] { producer.onStopProducing(); }); });
        BigPlotWidget tabs(1);
        EventDetectionController controller(&facade, &producer, &tabs);
        // 1.25 MHz, the last of the board's rates: enough for events of
        // milliseconds, and light enough that the consumer keeps up with
        // the board on a loaded machine.
        ErrorCodes_t rateSet = ErrorUnknown;
        session.whileClockMoves([&] { rateSet = device->setSamplingRate(5, true); });
        QCOMPARE(rateSet, Success);
        Measurement_t rate;
        device->getSamplingRate(rate);
        QVERIFY(rate.getNoPrefixValue() >= 1e6);
        controller.onSamplingRateChanged(rate);
        facade.getChannels()[0]->setInBigPlot(true);
        facade.getChannels()[0]->setSelected(true);
        // The board's cells give decaying events of milliseconds: the
        // longest duration taken as an event goes up to 30 ms.
        emit controller.widget()->maxDurationChanged(Measurement_t(30.0, PrefixMilli, "s"));
        controller.onExpandTrace(true);
        controller.startAnalysis();
        QVERIFY(controller.consumer()->isRunning());
        // The events the consumer sends, taken on this thread; the queued
        // calls go with the consumer.
        std::vector<DetectedEvent> events;
        std::size_t baselineValues = 0;
        connect(
            controller.consumer(), &PlotConsumer::setPlotData, controller.consumer(),
            [&](PlotMessage message) {
                if (const auto* data = std::get_if<EventDetectionPlotData>(&message)) {
                    for (const auto& entry : data->channels) {
                        baselineValues += entry.second->baseline.samples.size();
                        events.insert(
                            events.end(), entry.second->events.begin(), entry.second->events.end());
                    }
                }
            },
            Qt::QueuedConnection);
        // Events of the cells (milliseconds long) so far; the short ones are
        // the noise on their decaying tails.
        const auto cellEvents = [&] {
            return std::count_if(events.begin(), events.end(),
                [](const DetectedEvent& e) { return e.duration >= 1e-3; });
        };
        emit controller.widget()->recordingStarted();
        QVERIFY(controller.isRecording());
        path = controller.eventFile().path();
        // Nothing reaches the ring before the producer starts.
        const uint64_t ringStart = DeviceDataBuffer::writeCount();
        producer.start(QThread::InheritPriority);

        // Until the rows flow; then the board's time moves on a millisecond
        // at a time, never further ahead of the rows in the ring than the
        // board and the device hold back (the board drops what its buffer
        // cannot hold).
        const auto giveUp = std::chrono::steady_clock::now() + 60s;
        const auto inTime = [&] { return std::chrono::steady_clock::now() < giveUp; };
        const uint64_t before = DeviceDataBuffer::writeCount();
        while (DeviceDataBuffer::writeCount() == before && inTime()) {
            clock.advance(10ms);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        const uint64_t first = DeviceDataBuffer::writeCount();
        const double rowsPerMs = rate.getNoPrefixValue() / 1000.0;
        const auto start = clock.now();
        const auto end = start + 1500ms;
        // The cells' events come at random, one to five a second each: the
        // board's time goes on (up to 8 s more) until a cell's event has
        // reached the test and the controller.
        const auto latest = end + 8000ms;
        // The consumer's results so far hold a cell's event and a second
        // of baseline (about 500 values).
        const auto delivered = [&] {
            return controller.totalEvents() > 0 && cellEvents() > 0 && baselineValues > 600;
        };
        const auto going
            = [&] { return (clock.now() < end || !delivered()) && clock.now() < latest; };
        // The consumer sends what it found only as the board's time moves
        // (every 100 ms of it), so it is not left behind to catch up once the
        // time stands still: the board runs at most four of its reads (0.4 s
        // of rows) ahead of it, however slowly the machine runs.
        const uint64_t mostAhead
            = 4 * static_cast<uint64_t>(controller.consumer()->waitThreshold());
        const auto consumerBehind = [&] {
            return DeviceDataBuffer::writeCount()
                > controller.consumer()->readPosition() + mostAhead;
        };
        // The rows reach the ring in batches, each complete only once the
        // board's time has passed its last frame: the board sends a megabyte
        // per transfer and the device parses a megabyte at a time, about
        // 0.2 s of rows each at this rate, so up to about 0.4 s of the
        // board's time is held back on the way. Waiting for the rows of the
        // last millisecond would wait for ever, the time standing still; the
        // rows of the board's time a second ago and earlier come without it
        // moving.
        constexpr int heldBackMs = 1000;
        for (int ms = 1; going() && inTime(); ++ms) {
            while (consumerBehind() && inTime()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                std::this_thread::sleep_for(1ms);
            }
            clock.advance(1ms);
            const auto due = static_cast<uint64_t>(0.95 * rowsPerMs * std::max(ms - heldBackMs, 0));
            while (DeviceDataBuffer::writeCount() - first < due && inTime()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            }
            // The results sent so far reach the test before it decides
            // whether to go on.
            QCoreApplication::processEvents();
        }
        QVERIFY(clock.now() >= end);
        QVERIFY2(delivered(),
            qPrintable(QString("%1 events, %2 of cells, %3 baseline values")
                           .arg(controller.totalEvents())
                           .arg(cellEvents())
                           .arg(baselineValues)));

        // The results sent so far reach the controller, which writes their
        // events while it records; stopping the recording takes in the
        // consumer's last results before the file closes.
        QCoreApplication::processEvents();
        emit controller.widget()->recordingStopped();
        recorded = controller.totalEvents();
        QVERIFY(!controller.isRecording());
        controller.stopAnalysis();
        QVERIFY(!controller.consumer()->isRunning());
        session.whileClockMoves([&] { producer.onStopProducing(); });

        // Every event is its own, delivered once, in stream order. The
        // cells' events (milliseconds long) come a few a second at random
        // moments with random sizes: never two of the same samples. The
        // short ones are the noise on their decaying tails; the simulated
        // board plays one stretch of noise over and over (here 2^20
        // samples), so two of those may hold the same samples at places a
        // stretch apart.
        QVERIFY(recorded > 0);
        for (std::size_t i = 1; i < events.size(); ++i) {
            QVERIFY2(events[i].record.eventOffset > events[i - 1].record.eventOffset,
                qPrintable(QString("event %1 at %2 after %3")
                               .arg(i)
                               .arg(events[i].record.eventOffset)
                               .arg(events[i - 1].record.eventOffset)));
        }
        for (std::size_t i = 0; i < events.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (events[i].duration >= 1e-3 && events[j].duration >= 1e-3) {
                    QVERIFY(events[i].record.samples != events[j].record.samples);
                }
            }
        }
        QVERIFY(cellEvents() >= 1);
        // At most five a second per cell, with room for chance, over the
        // board's time of the rows the detector went through. The time
        // counted from start is far shorter than that: the wait for the
        // first rows moves the board's time on 10 ms a step for as long as
        // they take (10 to 30 s of board time in a quiet run), and the rows of that
        // time are analysed after start.
        const double analysedSeconds
            = static_cast<double>(controller.consumer()->readPosition() - ringStart)
            / rate.getNoPrefixValue();
        QVERIFY2(cellEvents() <= static_cast<long>(8.0 * analysedSeconds + 4.0),
            qPrintable(QString("%1 events of cells in %2 s of rows (%3 s of the board from start)")
                           .arg(cellEvents())
                           .arg(analysedSeconds)
                           .arg(std::chrono::duration<double>(clock.now() - start).count())));
    }
    QVERIFY(env->warnings.empty());

    const tavu_test::EventFileContents file = tavu_test::EventFileContents::read(path, 0);
    QVERIFY2(file.problem.empty(), file.problem.c_str());
    // About 500 values a second.
    QVERIFY2(file.baselineLength > 500, qPrintable(QString::number(file.baselineLength)));
    // Every event found while recording is in the file.
    QCOMPARE(file.events, recorded);
    QVERIFY(file.firstEventSamples > 0);
}

QTEST_MAIN(EventDetectionEndToEndTest)
#include "EventDetectionEndToEndTest.moc"
