#ifndef TAVU_DEVICELIB_CORE_COMMANDMUTEX_H
#define TAVU_DEVICELIB_CORE_COMMANDMUTEX_H

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

// The lock that serialises a device's commands: a plain, non-recursive
// mutex that remembers which thread holds it. A thread that locks it while
// it holds it already would wait for itself for ever; instead the program
// stops at once with a message on the standard error, in every build type
// (the check is one atomic load). Usable with std::lock_guard and
// std::unique_lock.
class CommandMutex {
public:
    CommandMutex() = default;
    CommandMutex(const CommandMutex&) = delete;
    CommandMutex& operator=(const CommandMutex&) = delete;

    void lock()
    {
        failIfHeldByThisThread();
        mutex_.lock();
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }

    bool try_lock()
    {
        failIfHeldByThisThread();
        if (!mutex_.try_lock()) {
            return false;
        }
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        return true;
    }

    void unlock()
    {
        owner_.store(std::thread::id(), std::memory_order_relaxed);
        mutex_.unlock();
    }

private:
    // Only the holding thread ever stores its own id, and it clears it
    // before it unlocks: a relaxed load finds this thread's id exactly when
    // this thread holds the lock.
    void failIfHeldByThisThread() const
    {
        if (owner_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
            std::fputs(
                "CommandMutex: a thread locked the command lock that it holds already\n", stderr);
            std::abort();
        }
    }

    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
};

#endif
