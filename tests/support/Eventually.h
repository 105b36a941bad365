#ifndef TAVU_TESTS_SUPPORT_EVENTUALLY_H
#define TAVU_TESTS_SUPPORT_EVENTUALLY_H

#include "support/ThreadChecker.h"

#include <chrono>
#include <functional>
#include <thread>

namespace tavu_test {

// The longest a test waits in real time for what other threads do. A test
// that passes waits only as long as the work takes; the limit only ends the
// wait of one that fails. It is generous because the threads may run many
// times slower than alone: on a loaded machine, or under the thread
// checker.
constexpr std::chrono::seconds RealTimeLimit{120};

// Whether a bound on the real time some work takes can hold: not under the
// thread checker or the address checker, which run the work several times
// slower (the address checker took 2.9 s for a 1 s connection set on a
// loaded machine). A test that bounds the time of work (a wait that must be
// skipped) checks the bound only in the uninstrumented build, and everything
// else everywhere.
constexpr bool RealTimeBoundsHold = !UnderThreadChecker && !UnderAddressChecker;

// Waits in real time until condition() holds, looking every poll; false when
// it still does not hold after limit. For what other threads do without
// waiting on the device clock: a test that passes never waits long.
inline bool eventually(const std::function<bool()>& condition,
    std::chrono::milliseconds limit = RealTimeLimit,
    std::chrono::microseconds poll = std::chrono::microseconds(200))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(poll);
    }
    return true;
}

} // namespace tavu_test

#endif
