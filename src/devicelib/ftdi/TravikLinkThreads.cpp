#include "devicelib/ftdi/TravikLinkThreads.h"

#include <system_error>

void TravikLinkThreads::start()
{
    if (rxThread_.joinable() || txThread_.joinable()) {
        // The threads of the previous connection have not been joined.
        return;
    }
    failed_ = false;
    // The receive loop counts as running from its start on, so that a
    // consumer that asks for a message before the thread got going waits
    // for it instead of finding the loop ended.
    link_.receiveLoopRunning(true);
    link_.resetRangeMarks();
    try {
        rxThread_ = std::thread([this] { link_.rxLoop(); });
        txThread_ = std::thread([this] { link_.txLoop(); });
    } catch (const std::system_error&) {
        failed_ = true;
    }
    if (!rxThread_.joinable()) {
        link_.receiveLoopRunning(false);
    }
    if (failed_ || !link_.startProcedureThread()) {
        failed_ = true;
        // The threads that did start end at once; join joins them.
        stopFlag_ = true;
        link_.wakeAllWaiters();
    }
    started_ = true;
}

void TravikLinkThreads::join()
{
    stopFlag_ = true;
    link_.wakeAllWaiters();
    if (rxThread_.joinable()) {
        rxThread_.join();
    }
    if (txThread_.joinable()) {
        txThread_.join();
    }
    link_.joinProcedureThread();
    started_ = false;
}
