#ifndef TAVU_DEVICELIB_FTDI_TRAVIKLINKTHREADS_H
#define TAVU_DEVICELIB_FTDI_TRAVIKLINKTHREADS_H

#include <atomic>
#include <thread>

// What the thread set of an FTDI amplifier runs and reaches of the device.
class TravikThreadsLink {
public:
    // The bodies of the receive and the transmit thread.
    virtual void rxLoop() = 0;
    virtual void txLoop() = 0;
    // Whether the receive loop counts as running for the consumer of the
    // receive queue (set under the queue's lock).
    virtual void receiveLoopRunning(bool running) = 0;
    // Forgets every range mark: the data from now on start in the ranges
    // selected now.
    virtual void resetRangeMarks() = 0;
    // The dispatcher's procedure worker: started (false when it could not
    // be) and joined.
    virtual bool startProcedureThread() = 0;
    virtual void joinProcedureThread() = 0;
    // Notifies every condition of the device, so that a waiter sees the
    // stop flag.
    virtual void wakeAllWaiters() = 0;

protected:
    ~TravikThreadsLink() = default;
};

// The threads of a connected FTDI amplifier: the transport's receive and
// transmit loops, then the dispatcher's procedure worker, started and
// joined as one set, and whether starting one of them failed. start and
// join run on the thread that connects and disconnects the device; the set
// owns no lock (the receive queue's is taken through the link).
class TravikLinkThreads {
public:
    // stopFlag and started: the dispatcher's stopConnectionFlag and
    // threadsStarted.
    TravikLinkThreads(
        TravikThreadsLink& link, std::atomic<bool>& stopFlag, std::atomic<bool>& started)
        : link_(link)
        , stopFlag_(stopFlag)
        , started_(started)
    { }
    TravikLinkThreads(const TravikLinkThreads&) = delete;
    TravikLinkThreads& operator=(const TravikLinkThreads&) = delete;

    // Marks the receive loop running and the range marks restarted, starts
    // the receive loop, the transmit loop and the procedure worker, in this
    // order, then sets started. When a thread cannot be started, failed()
    // says so and the ones that did start end at once (stop flag set, every
    // waiter woken; join joins them); a receive loop that could not be
    // started counts as ended. Does nothing while the threads of the
    // previous connection have not been joined.
    void start();
    // Sets the stop flag, wakes every wait and joins the three threads (the
    // loops end once no command waits for its acknowledgement), then clears
    // started.
    void join();
    // Whether the last start could not start every thread.
    bool failed() const { return failed_; }
    const std::thread& rxThread() const { return rxThread_; }
    const std::thread& txThread() const { return txThread_; }

private:
    TravikThreadsLink& link_;
    std::atomic<bool>& stopFlag_;
    std::atomic<bool>& started_;
    std::thread rxThread_;
    std::thread txThread_;
    std::atomic<bool> failed_{false};
};

#endif
