#ifndef TAVU_DEVICELIB_FPGA_TAVUWORKERTHREADS_H
#define TAVU_DEVICELIB_FPGA_TAVUWORKERTHREADS_H

#include <atomic>
#include <functional>
#include <thread>

// The two threads of a connected FPGA-board device: the communication loop
// (the transport's sends and reads) and the parser. The device starts them
// when it connects and joins them when it disconnects; their bodies return
// once the device's stop flag is set, which the device sets (and wakes
// every wait of) before it joins.
//
// Owns no lock. start and join run on the thread that connects or
// disconnects; isCommunicationThread may be asked on any thread.
class TavuWorkerThreads {
public:
    TavuWorkerThreads() = default;
    TavuWorkerThreads(const TavuWorkerThreads&) = delete;
    TavuWorkerThreads& operator=(const TavuWorkerThreads&) = delete;
    // The device joins the threads before its members go.
    ~TavuWorkerThreads() = default;

    // Starts the communication thread, then the parser thread. False, with
    // failed() set, when a thread cannot be created; a thread that did start
    // runs until the caller sets its stop flag and joins.
    bool start(std::function<void()> communication, std::function<void()> parser);
    // Joins the threads that run; harmless when none does. Afterwards no
    // thread is the communication thread.
    void join();
    // A thread could not be created (start), or the caller's other threads
    // could not (markFailed); cleared by the next start.
    bool failed() const { return failed_; }
    void markFailed() { failed_ = true; }
    // True on the thread that runs the communication body.
    bool isCommunicationThread() const
    {
        return communicationThreadId_.load() == std::this_thread::get_id();
    }

    std::thread& communicationThread() { return communicationThread_; }
    std::thread& parserThread() { return parserThread_; }

private:
    std::thread communicationThread_;
    std::thread parserThread_;
    std::atomic<std::thread::id> communicationThreadId_{};
    std::atomic<bool> failed_{false};
};

#endif
