#ifndef TAVU_TESTS_SUPPORT_SIMULATEDBOARDSESSION_H
#define TAVU_TESTS_SUPPORT_SIMULATEDBOARDSESSION_H

#include "devicelib/core/Clock.h"
#include "devicelib/core/MessageDispatcher.h"
#include "support/AttachedSimulatedBoard.h"

#include <functional>
#include <string>

namespace tavu_test {

// One simulated board connected through the library's entry point on a
// manual clock, from a temporary working folder whose FW/ holds the firmware
// file the board loads (copied from the repository's FW folder). The board
// is disconnected on the moving clock and detached when the session ends,
// also when a check of the test failed half-way.
class SimulatedBoardSession {
public:
    // firmware: a file name of the repository's FW folder; empty for a board
    // that loads none.
    SimulatedBoardSession(const std::string& serial, const std::string& firmware)
        : board_(serial, firmware)
    {
        if (board_.attached()) {
            clock_->runDriven(
                [&] { result_ = MessageDispatcher::connectDevice(serial, device_, "FW/"); });
        }
    }

    ~SimulatedBoardSession()
    {
        if (device_ != nullptr) {
            clock_->runDriven([&] { device_->disconnect(); });
            delete device_;
        }
    }

    SimulatedBoardSession(const SimulatedBoardSession&) = delete;
    SimulatedBoardSession& operator=(const SimulatedBoardSession&) = delete;

    // What the connection answered; ErrorUnknown when the serial names no
    // simulated board.
    ErrorCodes_t result() const { return result_; }
    MessageDispatcher* device() const { return device_; }
    ManualClock& clock() { return clock_.clock(); }

    // Runs work while the clock moves: what waits for the board's next data
    // (a producer being stopped) would otherwise wait for ever.
    void whileClockMoves(const std::function<void()>& work) { clock_->runDriven(work); }

private:
    ScopedManualClock clock_;
    AttachedSimulatedBoard board_;
    MessageDispatcher* device_ = nullptr;
    ErrorCodes_t result_ = ErrorUnknown;
};

} // namespace tavu_test

#endif
