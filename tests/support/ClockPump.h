#ifndef TAVU_TESTS_SUPPORT_CLOCKPUMP_H
#define TAVU_TESTS_SUPPORT_CLOCKPUMP_H

#include "devicelib/core/Clock.h"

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
class ClockPump {
public:
    explicit ClockPump(tavu::ManualClock& clock)
        : clock_(clock)
        , worker_([this] {
            using namespace std::chrono_literals;
            while (!stop_) {
                if (clock_.waitForBlockedThreads(1, 5ms) && clock_.settled(1) && !stop_) {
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
    tavu::ManualClock& clock_;
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

} // namespace tavu_test

#endif
