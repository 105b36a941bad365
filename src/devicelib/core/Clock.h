#ifndef TAVU_DEVICELIB_CORE_CLOCK_H
#define TAVU_DEVICELIB_CORE_CLOCK_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The device library's only source of time. Every sleep and timed wait of
// the library (boot waits, reset pulses, acknowledgement windows, procedure
// cycles, the pacing of simulated boards) goes through the process-wide
// clock returned by deviceClock(). The default is the real steady clock;
// tests install a ManualClock so that a sequence of seconds runs in
// milliseconds and its waits can be inspected.
class Clock {
public:
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<std::chrono::steady_clock, duration>;
    using Predicate = std::function<bool()>;

    virtual ~Clock() = default;

    virtual time_point now() const = 0;

    // Blocks the calling thread for d of this clock's time.
    virtual void sleepFor(duration d) = 0;

    // Blocks until the deadline has passed on this clock's time.
    void sleepUntil(time_point deadline);

    // Waits on cv (lock held on entry and on return) until pred() is true or
    // d of this clock's time has passed. Answers pred() at the end, so a
    // true answer means the condition was met. Whoever makes pred() true
    // notifies cv, as with std::condition_variable::wait_for.
    virtual bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
        duration d, const Predicate& pred)
        = 0;

    // Wakes every thread waiting on cv through waitFor. Whoever makes the
    // predicate of such a wait true notifies this way, so that a clock that
    // tests drive knows the waiter is about to run.
    virtual void notifyAll(std::condition_variable& cv) { cv.notify_all(); }

    // Adds d to t without overflowing: a deadline beyond the largest time
    // point saturates at it.
    static time_point saturatingAdd(time_point t, duration d);
};

// The real steady clock.
class SystemClock final : public Clock {
public:
    time_point now() const override;
    void sleepFor(duration d) override;
    bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, duration d,
        const Predicate& pred) override;
};

// A clock whose time moves only when a test moves it. Threads that sleep or
// wait on it stay blocked until advance() (or advanceToNextDeadline()) takes
// the time past their deadline; a notified condition still wakes its waiter
// at once. A waiter counts as woken from the moment the time passes its
// deadline or its condition is notified through notifyAll() until it runs:
// the drivers below move the time only while no thread is woken, so a
// thread the scheduler is slow to run never misses its turn, however
// loaded the machine. Every sleep is logged, so a test can check the waits
// a sequence made (for example the widths of reset pulses).
class ManualClock final : public Clock {
public:
    ManualClock();

    time_point now() const override;
    void sleepFor(duration d) override;
    bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, duration d,
        const Predicate& pred) override;
    void notifyAll(std::condition_variable& cv) override;

    // Moves the time forward and wakes every thread whose deadline passed.
    void advance(duration d);
    // Jumps to the earliest deadline any thread is blocked on; answers false
    // (and leaves the time) when no thread is blocked on this clock.
    bool advanceToNextDeadline();

    // Number of threads currently blocked on this clock (woken threads that
    // have not yet left their wait are not counted).
    std::size_t blockedThreads() const;

    // Waits a short real pause (less when a thread starts or ends a wait on
    // this clock meanwhile) and answers whether the waiting threads have
    // settled: none started or ended a wait, none is woken, and at least
    // quorum are blocked. A driver moves the time only then.
    bool settled(std::size_t quorum) const;

    // Blocks (in real time, up to realTimeout) until at least n threads are
    // blocked on this clock. Answers whether that happened.
    bool waitForBlockedThreads(std::size_t n,
        std::chrono::milliseconds realTimeout = std::chrono::milliseconds(5000)) const;

    // Runs work on a thread of its own and, until work returns, jumps to the
    // next deadline whenever the waiting threads have settled (settled()):
    // at least quorum are blocked on this clock, none is woken, and none
    // has started or ended a wait for a short real pause. Time
    // therefore moves as fast as the threads can run, and a connect sequence
    // with boot waits of seconds completes at once. Answers the clock time
    // that elapsed.
    duration runDriven(const std::function<void()>& work, std::size_t quorum = 1);
    // The same with a quorum that may change while work runs: quorum() is
    // asked again before every step.
    duration runDriven(
        const std::function<void()>& work, const std::function<std::size_t()>& quorum);

    // Every duration passed to sleepFor, in call order.
    std::vector<duration> sleepLog() const;
    void clearSleepLog();

private:
    struct Waiter {
        time_point deadline;
        std::condition_variable* cv;
        // Notified through notifyAll() and not yet back in its wait.
        bool notified = false;
    };
    void addWaiter(Waiter* w);
    void removeWaiter(Waiter* w);
    void rearm(Waiter* w);
    // With mutex_ held:
    bool woken(const Waiter* w) const;
    std::size_t countBlocked() const;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    time_point now_;
    std::vector<Waiter*> waiters_;
    // Counts every start and end of a wait, so that a driver sees whether
    // the waiting threads changed during its pause.
    uint64_t waitChanges_ = 0;
    std::vector<duration> sleepLog_;
};

// The clock the device library uses (a SystemClock unless replaced).
Clock& deviceClock();

// Replaces the device library's clock; nullptr restores the real clock.
// Only for tests and tools: call it while no device thread runs.
void setDeviceClock(std::shared_ptr<Clock> clock);

// Lets the waits that the calling thread makes for the hardware (a boot
// time, the width of a reset pulse, the settling of a freshly loaded FPGA)
// end as soon as the board reports that it is ready. While an object lives,
// deviceClock() on its thread answers a clock whose sleepFor returns at once
// when ready() is true when the sleep starts, and otherwise sleeps the whole
// time on the clock that was in use; every other call goes to that clock
// unchanged, and other threads see no difference. A device installs one
// around its connect sequence with its transport's readiness report: a real
// board never reports ready, so it keeps every wait its hardware needs.
class ScopedReadyShortcut {
public:
    explicit ScopedReadyShortcut(std::function<bool()> ready);
    ~ScopedReadyShortcut();
    ScopedReadyShortcut(const ScopedReadyShortcut&) = delete;
    ScopedReadyShortcut& operator=(const ScopedReadyShortcut&) = delete;

private:
    class ShortcutClock;
    std::unique_ptr<ShortcutClock> clock_;
    Clock* previous_;
};

// Installs a ManualClock for the life of the object and restores the
// previous clock afterwards.
class ScopedManualClock {
public:
    ScopedManualClock();
    ~ScopedManualClock();
    ScopedManualClock(const ScopedManualClock&) = delete;
    ScopedManualClock& operator=(const ScopedManualClock&) = delete;
    ManualClock& clock() { return *clock_; }
    ManualClock* operator->() { return clock_.get(); }

private:
    std::shared_ptr<ManualClock> clock_;
    std::shared_ptr<Clock> previous_;
};

#endif
