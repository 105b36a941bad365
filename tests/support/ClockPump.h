#ifndef TAVU_TESTS_SUPPORT_CLOCKPUMP_H
#define TAVU_TESTS_SUPPORT_CLOCKPUMP_H

#include "devicelib/core/Clock.h"
#include "support/ThreadChecker.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace tavu_test {

// Moves a manual clock on its own thread while the test's thread works: to
// the next deadline whenever the waiting threads have settled
// (ManualClock::settled: no thread woken and about to run, none starting or
// ending a wait for a short pause). For work of the test's thread that waits
// on threads which themselves wait on the clock (a connection sequence, a
// disconnection, a command the board acknowledges), so that the test's
// thread cannot move the clock itself.
//
// A thread at work between two waits is not seen by the clock. Under the
// thread or the address checker, with several test programs sharing the
// cores, such a thread can be left off the processor for milliseconds, and
// the pump would move the time on past an acknowledgement window it still
// has to answer in (a connection then fails on a missed answer); so there
// the clock must stay settled for several pauses in a row.
class ClockPump {
public:
    explicit ClockPump(ManualClock& clock)
        : clock_(clock)
        , worker_([this] {
            using namespace std::chrono_literals;
            while (!stop_) {
                if (clock_.waitForBlockedThreads(1, 5ms) && settled() && !stop_) {
                    clock_.advanceToNextDeadline();
                }
            }
        })
    { }
    ~ClockPump()
    {
        stop_ = true;
        worker_.join();
    }
    ClockPump(const ClockPump&) = delete;
    ClockPump& operator=(const ClockPump&) = delete;

private:
    // Settled pauses in a row before the time moves.
    static constexpr int SettledPauses = UnderThreadChecker || UnderAddressChecker ? 10 : 1;

    bool settled() const
    {
        for (int i = 0; i < SettledPauses; ++i) {
            if (!clock_.settled(1)) {
                return false;
            }
        }
        return true;
    }

    ManualClock& clock_;
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

} // namespace tavu_test

#endif
