// The offset-correction watcher on the manual clock against the procedure
// statuses of a call-logging device: which statuses count as in progress,
// one poll every 500 ms over the channels with the procedure on, the report
// once none is in progress, a failed query keeping the statuses before, a
// second start ignored, and a stop request ending a watch at once without
// a report.
#include "controllers/OffsetCorrectionController.h"
#include "devicelib/core/Clock.h"
#include "pipeline/DeviceFacade.h"
#include "support/CallLoggingDevice.h"
#include "support/CrossThreadSignalLog.h"
#include "support/Eventually.h"

#include <QElapsedTimer>
#include <QtTest>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using tavu_test::CallLoggingDevice;
using Check = OffsetCorrectionController::OffsetCorrectionCheck_t;

namespace {

// Real-time waits for the watcher thread end only a test that fails.
constexpr int RealTimeLimitMs
    = static_cast<int>(std::chrono::milliseconds(tavu_test::RealTimeLimit).count());

// A device of four channels with the watcher of its facade, on the manual
// clock.
struct Watch {
    Watch()
    {
        device.setChannels(4);
        facade = std::make_unique<DeviceFacade>(&device, std::string());
        watcher = std::make_unique<OffsetCorrectionController>(facade.get(), nullptr);
        reports = std::make_unique<tavu_test::CrossThreadSignalLog<Check>>(
            watcher.get(), &OffsetCorrectionController::sigTaskPerformed);
    }
    ~Watch()
    {
        watcher->requestStop();
        watcher->wait();
    }

    // Switches the procedure of check on for the channels given.
    void switchOn(Check check, const std::vector<uint16_t>& channels)
    {
        const std::vector<bool> on(channels.size(), true);
        if (check == OffsetCorrectionController::OffsetRecalibrationCheck) {
            device.turnOffsetRecalibrationOnOff(channels, on, true);
        } else {
            device.turnLjcOnOff(channels, on, true);
        }
    }
    void setStatuses(Check check, std::vector<ProcedureStatus_t> statuses)
    {
        if (check == OffsetCorrectionController::OffsetRecalibrationCheck) {
            device.setOffsetRecalibStatuses(std::move(statuses));
        } else {
            device.setLiquidJunctionStatuses(std::move(statuses));
        }
    }
    // Lets the watcher make one poll: waits until it waits, moves the
    // clock by one poll period and waits (in real time) until it has asked
    // the device.
    bool poll()
    {
        const int before = watcher->pollsMade();
        if (!clock->waitForBlockedThreads(1)) {
            return false;
        }
        clock->advance(500ms);
        QElapsedTimer timer;
        timer.start();
        while (watcher->pollsMade() == before) {
            if (timer.elapsed() > RealTimeLimitMs) {
                return false;
            }
            QThread::usleep(200);
        }
        return true;
    }
    // Waits in real time for the report (or the thread's end).
    bool ended() { return watcher->wait(RealTimeLimitMs); }
    Check reported(int i) const { return reports->at(i); }

    ScopedManualClock clock;
    CallLoggingDevice device;
    std::unique_ptr<DeviceFacade> facade;
    std::unique_ptr<OffsetCorrectionController> watcher;
    std::unique_ptr<tavu_test::CrossThreadSignalLog<Check>> reports;
};

} // namespace

class OffsetCorrectionControllerTest : public QObject {
    Q_OBJECT

private slots:
    void theCheckTypeIsRegisteredUnderItsName()
    {
        Watch watch;
        QVERIFY(QMetaType::type("OffsetCorrectionController::OffsetCorrectionCheck_t") != 0);
        QCOMPARE(OffsetCorrectionController::DefaultPollPeriod, 500ms);
        QCOMPARE(watch.watcher->pollPeriod(), 500ms);
    }

    // Not started and running keep both watches going; reset keeps only the
    // liquid-junction watch going.
    void inProgressStatuses()
    {
        const ProcedureStatus_t all[]
            = {ProcedureNotStarted, ProcedureRunning, ProcedureInterrupted, ProcedureSucceeded,
                ProcedureFailed, ProcedureTooManyIterations, ProcedureSaturated, ProcedureReset};
        for (ProcedureStatus_t status : all) {
            const bool either = status == ProcedureNotStarted || status == ProcedureRunning;
            QCOMPARE(OffsetCorrectionController::isInProgress(
                         OffsetCorrectionController::OffsetRecalibrationCheck, status),
                either);
            QCOMPARE(OffsetCorrectionController::isInProgress(
                         OffsetCorrectionController::LiquidJunctionCheck, status),
                either || status == ProcedureReset);
        }
    }

    // With no channel having the procedure on, the report comes after the
    // first poll, 500 ms after the start.
    void noChannelReportsAfterOnePoll()
    {
        Watch watch;
        watch.watcher->onStartChecking(OffsetCorrectionController::OffsetRecalibrationCheck);
        QVERIFY(watch.clock->waitForBlockedThreads(1));
        QCOMPARE(watch.reports->count(), 0);
        const auto start = watch.clock->now();
        QVERIFY(watch.clock->advanceToNextDeadline());
        QCOMPARE(watch.clock->now() - start, Clock::duration(500ms));
        QVERIFY(watch.ended());
        QTRY_COMPARE_WITH_TIMEOUT(watch.reports->count(), 1, RealTimeLimitMs);
        QCOMPARE(watch.reported(0), OffsetCorrectionController::OffsetRecalibrationCheck);
        QCOMPARE(
            watch.watcher->runningCheck(), OffsetCorrectionController::OffsetCorrectionCheckNone);
        QVERIFY(watch.watcher->lastResult(OffsetCorrectionController::OffsetRecalibrationCheck)
                    .channels.empty());
    }

    // A watch over the channels with the procedure on runs while any of
    // them is in progress (a liquid-junction reset included), and reports
    // the channels and their final statuses.
    void aWatchRunsUntilNoChannelIsInProgress_data()
    {
        QTest::addColumn<int>("check");
        QTest::addColumn<int>("stillRunning");
        QTest::newRow("offset recalibration, running")
            << int(OffsetCorrectionController::OffsetRecalibrationCheck) << int(ProcedureRunning);
        QTest::newRow("liquid junction, reset")
            << int(OffsetCorrectionController::LiquidJunctionCheck) << int(ProcedureReset);
        QTest::newRow("liquid junction, not started")
            << int(OffsetCorrectionController::LiquidJunctionCheck) << int(ProcedureNotStarted);
    }
    void aWatchRunsUntilNoChannelIsInProgress()
    {
        QFETCH(int, check);
        QFETCH(int, stillRunning);
        const auto watched = static_cast<Check>(check);
        Watch watch;
        watch.switchOn(watched, {1, 3});
        const auto running = static_cast<ProcedureStatus_t>(stillRunning);
        watch.setStatuses(
            watched, {ProcedureNotStarted, ProcedureSucceeded, ProcedureRunning, running});
        watch.watcher->onStartChecking(watched);
        QCOMPARE(watch.watcher->runningCheck(), watched);
        // Channel 1 has finished, channel 3 not: polls go on.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(watch.poll());
        }
        QVERIFY(watch.clock->waitForBlockedThreads(1));
        QCOMPARE(watch.reports->count(), 0);
        // Channel 0 and 2 are not watched: their statuses do not matter.
        watch.setStatuses(
            watched, {ProcedureRunning, ProcedureSucceeded, ProcedureRunning, ProcedureFailed});
        QVERIFY(watch.poll());
        QVERIFY(watch.ended());
        QTRY_COMPARE_WITH_TIMEOUT(watch.reports->count(), 1, RealTimeLimitMs);
        QCOMPARE(watch.reported(0), watched);
        const OffsetCorrectionController::WatchResult result = watch.watcher->lastResult(watched);
        QCOMPARE(result.channels, (std::vector<uint16_t>{1, 3}));
        QCOMPARE(
            result.statuses, (std::vector<ProcedureStatus_t>{ProcedureSucceeded, ProcedureFailed}));
    }

    // A query that fails keeps the statuses of the poll before: a running
    // channel stays running.
    void aFailedQueryKeepsThePreviousStatuses()
    {
        Watch watch;
        const Check ljc = OffsetCorrectionController::LiquidJunctionCheck;
        watch.switchOn(ljc, {0});
        watch.setStatuses(
            ljc, {ProcedureRunning, ProcedureNotStarted, ProcedureNotStarted, ProcedureNotStarted});
        watch.watcher->onStartChecking(ljc);
        QVERIFY(watch.poll());
        // An empty list makes the device refuse the query.
        watch.setStatuses(ljc, {});
        QVERIFY(watch.poll());
        QVERIFY(watch.poll());
        QVERIFY(watch.clock->waitForBlockedThreads(1));
        QCOMPARE(watch.reports->count(), 0);
        watch.setStatuses(ljc,
            {ProcedureSucceeded, ProcedureNotStarted, ProcedureNotStarted, ProcedureNotStarted});
        QVERIFY(watch.poll());
        QVERIFY(watch.ended());
        QTRY_COMPARE_WITH_TIMEOUT(watch.reports->count(), 1, RealTimeLimitMs);
    }

    // A start while a watch runs is ignored; the running watch reports its
    // own check.
    void aSecondStartIsIgnored()
    {
        Watch watch;
        const Check recalibration = OffsetCorrectionController::OffsetRecalibrationCheck;
        watch.switchOn(recalibration, {2});
        watch.switchOn(OffsetCorrectionController::LiquidJunctionCheck, {2});
        watch.setStatuses(recalibration,
            {ProcedureNotStarted, ProcedureNotStarted, ProcedureRunning, ProcedureNotStarted});
        watch.watcher->onStartChecking(recalibration);
        QVERIFY(watch.poll());
        watch.watcher->onStartChecking(OffsetCorrectionController::LiquidJunctionCheck);
        QCOMPARE(watch.watcher->runningCheck(), recalibration);
        watch.setStatuses(recalibration,
            {ProcedureNotStarted, ProcedureNotStarted, ProcedureSucceeded, ProcedureNotStarted});
        QVERIFY(watch.poll());
        QVERIFY(watch.ended());
        QTRY_COMPARE_WITH_TIMEOUT(watch.reports->count(), 1, RealTimeLimitMs);
        QCOMPARE(watch.reported(0), recalibration);

        // Once it has reported, a new watch starts.
        watch.watcher->onStartChecking(OffsetCorrectionController::LiquidJunctionCheck);
        QCOMPARE(watch.watcher->runningCheck(), OffsetCorrectionController::LiquidJunctionCheck);
    }

    // A stop request ends a watch that would never end, without moving the
    // clock and without a report; the watcher can then watch again.
    void aStopRequestEndsTheWatchAtOnce()
    {
        Watch watch;
        const Check ljc = OffsetCorrectionController::LiquidJunctionCheck;
        watch.switchOn(ljc, {0});
        watch.setStatuses(
            ljc, {ProcedureRunning, ProcedureRunning, ProcedureRunning, ProcedureRunning});
        watch.watcher->onStartChecking(ljc);
        QVERIFY(watch.poll());
        QVERIFY(watch.clock->waitForBlockedThreads(1));
        const auto before = watch.clock->now();
        watch.watcher->requestStop();
        QVERIFY(watch.ended());
        QCOMPARE(watch.clock->now(), before);
        QCOMPARE(watch.reports->count(), 0);
        QCOMPARE(
            watch.watcher->runningCheck(), OffsetCorrectionController::OffsetCorrectionCheckNone);

        watch.setStatuses(
            ljc, {ProcedureSucceeded, ProcedureRunning, ProcedureRunning, ProcedureRunning});
        watch.watcher->onStartChecking(ljc);
        QVERIFY(watch.poll());
        QVERIFY(watch.ended());
        QTRY_COMPARE_WITH_TIMEOUT(watch.reports->count(), 1, RealTimeLimitMs);
    }

    // Deleting the watcher during a watch ends it at once.
    void destroyingTheWatcherEndsARunningWatch()
    {
        Watch watch;
        const Check recalibration = OffsetCorrectionController::OffsetRecalibrationCheck;
        watch.switchOn(recalibration, {0});
        watch.setStatuses(recalibration,
            {ProcedureRunning, ProcedureRunning, ProcedureRunning, ProcedureRunning});
        watch.watcher->onStartChecking(recalibration);
        QVERIFY(watch.clock->waitForBlockedThreads(1));
        const auto before = watch.clock->now();
        watch.reports.reset();
        watch.watcher.reset();
        QCOMPARE(watch.clock->now(), before);
        watch.watcher = std::make_unique<OffsetCorrectionController>(watch.facade.get(), nullptr);
    }
};

QTEST_MAIN(OffsetCorrectionControllerTest)
#include "OffsetCorrectionControllerTest.moc"
