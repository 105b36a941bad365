// The plot handover lock: a sender in a thread other than its object's holds
// it while it emits; a receiver called directly from the emit, and a message
// it sends in turn, run on without waiting for the lock they already hold; a
// sender in its object's own thread takes nothing.

#include "pipeline/PlotHandover.h"

#include <QObject>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Runs work in a thread of its own and tells whether it ended within the
// limit; a thread that waits for ever is left behind, so that the failure is
// reported instead of hanging the test program.
bool endsInTime(std::function<void()> work)
{
    std::packaged_task<void()> task(std::move(work));
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(20s) != std::future_status::ready) {
        runner.detach();
        return false;
    }
    runner.join();
    return true;
}

} // namespace

TEST(PlotHandoverTest, AReceiverCalledFromTheEmitAndWhatItSendsRunOnInTheSendingThread)
{
    QObject sender; // lives in the test's thread; the emits below are not in it
    EXPECT_TRUE(endsInTime([&] {
        const auto handover = plotHandoverWhileSending(sender);
        plotHandoverReceived(); // a directly connected slot
        {
            const auto nested = plotHandoverWhileSending(sender); // its own message
            plotHandoverReceived();
        }
        plotHandoverReceived(); // the nested send left the outer lock held
    }));
    // Everything was released: another thread takes the lock at once.
    EXPECT_TRUE(endsInTime([] { plotHandoverReceived(); }));
}

TEST(PlotHandoverTest, ASendInTheObjectsOwnThreadDoesNotWaitForAnotherSender)
{
    QObject elsewhere;
    std::promise<void> holding;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread other([&] {
        const auto handover = plotHandoverWhileSending(elsewhere);
        holding.set_value();
        released.wait();
    });
    holding.get_future().wait();
    EXPECT_TRUE(endsInTime([] {
        QObject own; // created here: this thread is its own
        const auto handover = plotHandoverWhileSending(own);
    }));
    release.set_value();
    other.join();
}
