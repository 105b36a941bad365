#ifndef TAVU_TESTS_SUPPORT_SIMULATEDCONNECTION_H
#define TAVU_TESTS_SUPPORT_SIMULATEDCONNECTION_H

#include "devicelib/core/Clock.h"
#include "main/MainController.h"
#include "support/AttachedSimulatedBoard.h"
#include "support/ClockPump.h"
#include "support/Eventually.h"
#include "view/MainWindow.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tavu_test {

// The whole program around one simulated board: the board attached alone,
// the device library on a manual clock, and a main controller with its
// window. The board connects and disconnects through the window's Connect
// button, as a user does it. A connection still up at the end (a check
// failed half-way) is torn down while the clock moves, since its teardown
// waits for threads that wait on the clock.
class SimulatedConnection {
public:
    // The longest a step of the connection waits in real time (Eventually.h).
    static constexpr int WaitMs
        = static_cast<int>(std::chrono::milliseconds(RealTimeLimit).count());

    // firmware: as for AttachedSimulatedBoard.
    SimulatedConnection(const std::string& serial, const std::string& firmware)
        : serial_(serial)
        , board_(serial, firmware)
        , controller_(std::make_unique<MainController>())
    { }
    ~SimulatedConnection()
    {
        ClockPump pump(clock());
        controller_.reset();
    }
    SimulatedConnection(const SimulatedConnection&) = delete;
    SimulatedConnection& operator=(const SimulatedConnection&) = delete;

    bool attached() const { return board_.attached(); }
    MainController& controller() { return *controller_; }
    MainWindow* window() { return controller_->getMainWindow(); }
    ManualClock& clock() { return clock_.clock(); }

    // Lists the board in the window and presses Connect; true once the
    // connection is built.
    bool connect()
    {
        controller_->onDevicesListChanged({serial_});
        ClockPump pump(clock());
        window()->getConnectButton()->click();
        return QTest::qWaitFor([this] { return controller_->isConnectionBuilt(); }, WaitMs);
    }

    // Presses Connect again: the connection ends. Its objects and the
    // device go over the following turns of the event loop, which are served
    // here until the teardown is over, with the clock moving: the device's
    // disconnection waits for threads that wait on the clock. True once the
    // teardown is over.
    bool disconnect()
    {
        ClockPump pump(clock());
        window()->getConnectButton()->click();
        return QTest::qWaitFor([this] { return !controller_->isTearingDown(); }, WaitMs);
    }

    // Moves the board's time on a step at a time, handling the window's
    // events after each, until done() holds; false when it still does not
    // after the real-time limit.
    bool runBoardUntil(
        const std::function<bool()>& done, Clock::duration step = std::chrono::milliseconds(10))
    {
        const auto giveUp = std::chrono::steady_clock::now() + RealTimeLimit;
        while (!done() && std::chrono::steady_clock::now() < giveUp) {
            clock().advance(step);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return done();
    }

    // Moves the board's time on a step at a time until done() holds. After
    // each step it waits until every thread that waits on the clock (the
    // device's threads and the producer) is back in its wait, so the rows of
    // the step have left the board before the next: however slowly the
    // machine runs, the board never runs ahead of its readers and its buffer
    // never overflows. A reader of the ring that does not wait on the clock
    // (an analysis consumer) is kept up with too: before each step it waits
    // until readersKeepUp() holds, so that the board's time moves no faster
    // than that reader works. False when done() still does not hold after
    // the real-time limit.
    bool paceBoardUntil(const std::function<bool()>& done,
        Clock::duration step = std::chrono::milliseconds(1),
        const std::function<bool()>& readersKeepUp = {})
    {
        const auto giveUp = std::chrono::steady_clock::now() + RealTimeLimit;
        const auto inTime = [&giveUp] { return std::chrono::steady_clock::now() < giveUp; };
        // The threads that wait on the clock are counted while it stands
        // still; one that was busy all that while (the producer working
        // through rows a loaded machine left it behind on) is counted as
        // soon as it is seen waiting with the others, so that the board does
        // not run on without it.
        std::size_t waiting = settledWaiters();
        const auto backInTheirWaits = [&] {
            const std::size_t blocked = clock().blockedThreads();
            waiting = std::max(waiting, blocked);
            return blocked >= waiting;
        };
        while (!done() && inTime()) {
            // The reader has rows to work through: leave it the processor.
            while (readersKeepUp && !readersKeepUp() && inTime()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            clock().advance(step);
            while (!backInTheirWaits() && inTime()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        return done();
    }

private:
    // The threads waiting on the clock once nothing has changed for a
    // while: the clock stands still, so each thread that has work left
    // finishes it and waits again.
    std::size_t settledWaiters()
    {
        std::size_t most = clock().blockedThreads();
        auto unchangedSince = std::chrono::steady_clock::now();
        const auto giveUp = unchangedSince + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() - unchangedSince < std::chrono::milliseconds(50)
            && std::chrono::steady_clock::now() < giveUp) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            const std::size_t now = clock().blockedThreads();
            if (now > most) {
                most = now;
                unchangedSince = std::chrono::steady_clock::now();
            }
        }
        return most;
    }

    std::string serial_;
    ScopedManualClock clock_;
    AttachedSimulatedBoard board_;
    std::unique_ptr<MainController> controller_;
};

} // namespace tavu_test

#endif
