// The thread set of the FTDI amplifiers without a device: what it asks of
// the link, in which order, on which thread, and what a failed start leaves.

#include "devicelib/ftdi/TravikLinkThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records every call of the set; the loops record which thread ran them
// and end at once.
class Recorder final : public TravikThreadsLink {
public:
    bool procedureStarts = true;
    std::thread::id caller = std::this_thread::get_id();

    void rxLoop() override { loopRan(rxOnOwnThread); }
    void txLoop() override { loopRan(txOnOwnThread); }
    void receiveLoopRunning(bool running) override
    {
        record(running ? "receiving" : "receive ended");
    }
    void resetRangeMarks() override { record("marks reset"); }
    bool startProcedureThread() override
    {
        record("procedure start");
        return procedureStarts;
    }
    void joinProcedureThread() override { record("procedure join"); }
    void wakeAllWaiters() override { record("wake"); }

    std::vector<std::string> calls()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return calls_;
    }
    void clear()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        calls_.clear();
    }
    std::atomic<int> loopsRun{0};
    std::atomic<bool> rxOnOwnThread{false};
    std::atomic<bool> txOnOwnThread{false};

private:
    void record(const std::string& call)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        calls_.push_back(call);
    }
    void loopRan(std::atomic<bool>& onOwnThread)
    {
        onOwnThread = std::this_thread::get_id() != caller;
        ++loopsRun;
    }
    std::mutex mutex;
    std::vector<std::string> calls_;
};

TEST(TravikLinkThreads, AStartRunsBothLoopsOnTheirOwnThreadsThenTheWorkerAndAJoinEndsThemAll)
{
    Recorder r;
    std::atomic<bool> stop{false};
    std::atomic<bool> started{false};
    TravikLinkThreads threads(r, stop, started);

    threads.start();
    EXPECT_TRUE(started);
    EXPECT_FALSE(threads.failed());
    EXPECT_FALSE(stop);
    EXPECT_TRUE(threads.rxThread().joinable());
    EXPECT_TRUE(threads.txThread().joinable());
    // The receive loop counts as running and the marks restart before
    // either loop starts; the worker follows them.
    EXPECT_EQ(r.calls(), (std::vector<std::string>{"receiving", "marks reset", "procedure start"}));

    // A second start before the join leaves the running set alone.
    r.clear();
    threads.start();
    EXPECT_TRUE(r.calls().empty());

    threads.join();
    EXPECT_TRUE(stop);
    EXPECT_FALSE(started);
    EXPECT_FALSE(threads.rxThread().joinable());
    EXPECT_FALSE(threads.txThread().joinable());
    EXPECT_EQ(r.calls(), (std::vector<std::string>{"wake", "procedure join"}));
    EXPECT_EQ(r.loopsRun, 2);
    EXPECT_TRUE(r.rxOnOwnThread);
    EXPECT_TRUE(r.txOnOwnThread);

    // Once joined, the set starts again.
    stop = false;
    r.clear();
    threads.start();
    EXPECT_TRUE(started);
    EXPECT_EQ(r.calls().size(), 3u);
    threads.join();
    EXPECT_EQ(r.loopsRun, 4);
}

TEST(TravikLinkThreads, AWorkerThatCannotStartStopsTheLoopsThatDid)
{
    Recorder r;
    r.procedureStarts = false;
    std::atomic<bool> stop{false};
    std::atomic<bool> started{false};
    TravikLinkThreads threads(r, stop, started);

    threads.start();
    EXPECT_TRUE(threads.failed());
    // The loops see the stop flag and every waiter is woken; the set still
    // counts as started, so that the join ends what did start.
    EXPECT_TRUE(stop);
    EXPECT_TRUE(started);
    EXPECT_EQ(r.calls(),
        (std::vector<std::string>{"receiving", "marks reset", "procedure start", "wake"}));
    threads.join();
    EXPECT_FALSE(started);

    // A later start that succeeds clears the failure.
    r.procedureStarts = true;
    stop = false;
    threads.start();
    EXPECT_FALSE(threads.failed());
    threads.join();
}

} // namespace
