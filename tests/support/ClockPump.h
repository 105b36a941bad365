#ifndef TAVU_TESTS_SUPPORT_CLOCKPUMP_H
#define TAVU_TESTS_SUPPORT_CLOCKPUMP_H

#include "devicelib/core/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace tavu_test {

// Moves a manual clock on its own thread while the test's thread works: to
// the next deadline whenever the blocked threads have stayed the same for a
// short pause (the threads just woken run first). For work of the test's
// thread that waits on threads which themselves wait on the clock (a
// connection sequence, a disconnection, a command the board acknowledges),
// so that the test's thread cannot move the clock itself.
class ClockPump {
public:
    explicit ClockPump(tavu::ManualClock& clock)
        : clock_(clock)
        , worker_([this] {
            using namespace std::chrono_literals;
            while (!stop_) {
                if (!clock_.waitForBlockedThreads(1, 5ms)) {
                    continue;
                }
                const std::size_t blocked = clock_.blockedThreads();
                std::this_thread::sleep_for(200us);
                if (!stop_ && blocked > 0 && clock_.blockedThreads() == blocked) {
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
