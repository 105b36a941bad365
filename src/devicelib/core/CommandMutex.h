#ifndef TAVU_DEVICELIB_CORE_COMMANDMUTEX_H
#define TAVU_DEVICELIB_CORE_COMMANDMUTEX_H

#include <atomic>
#include <mutex>
#include <thread>

// The command lock of a device: a plain, non-recursive mutex that knows the
// thread holding it. A thread that takes a std::mutex it already holds
// deadlocks (the behaviour is undefined); this lock finds that fault
// instead, and the release by a thread that does not hold it, and stops the
// program with a message on the standard error stream, in every build type.
// The check is one relaxed atomic load per operation: only the owner ever
// stores its own id, so a thread sees its own id there exactly while it
// holds the lock.
//
// It meets the Lockable requirements: std::lock_guard and std::unique_lock
// take it.
class CommandMutex {
public:
    CommandMutex() = default;
    CommandMutex(const CommandMutex&) = delete;
    CommandMutex& operator=(const CommandMutex&) = delete;

    void lock();
    // Never fails while no other thread holds the lock.
    bool try_lock();
    void unlock();

    // Whether the calling thread holds the lock.
    bool heldByThisThread() const
    {
        return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

private:
    // Stops the program, naming the operation that found the fault.
    [[noreturn]] static void fail(const char* fault);

    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
};

#endif
