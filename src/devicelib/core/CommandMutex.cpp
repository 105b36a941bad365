// The command lock's checks: taking the lock again on the thread that holds
// it, and releasing it on a thread that does not, stop the program with a
// message rather than deadlock or corrupt the lock.
#include "devicelib/core/CommandMutex.h"

#include <cstdio>
#include <cstdlib>

void CommandMutex::lock()
{
    if (heldByThisThread()) {
        fail("a thread takes the command lock it already holds");
    }
    mutex_.lock();
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

bool CommandMutex::try_lock()
{
    if (heldByThisThread()) {
        fail("a thread tries the command lock it already holds");
    }
    if (!mutex_.try_lock()) {
        return false;
    }
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
}

void CommandMutex::unlock()
{
    if (!heldByThisThread()) {
        fail("a thread releases the command lock it does not hold");
    }
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
}

void CommandMutex::fail(const char* fault)
{
    std::fprintf(stderr, "TAVU device library: %s; stopping.\n", fault);
    std::fflush(stderr);
    std::abort();
}
