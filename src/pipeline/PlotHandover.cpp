/*
 * A sender keeps one process-wide mutex locked while it emits, and a receiver passes through that
 * mutex before reading; a per-thread flag lets nested senders and directly called receivers skip
 * it.
 */
#include "pipeline/PlotHandover.h"

#include <QObject>
#include <QThread>

#include <mutex>

namespace {

std::mutex& handoverMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Whether this thread holds the handover lock, as a sender.
thread_local bool holdsHandover = false;

} // namespace

PlotHandoverLock::PlotHandoverLock(bool take)
{
    if (take && !holdsHandover) {
        handoverMutex().lock();
        holdsHandover = true;
        owns_ = true;
    }
}

PlotHandoverLock::~PlotHandoverLock()
{
    if (owns_) {
        holdsHandover = false;
        handoverMutex().unlock();
    }
}

PlotHandoverLock plotHandoverWhileSending(const QObject& sender)
{
    return PlotHandoverLock(QThread::currentThread() != sender.thread());
}

void plotHandoverReceived()
{
    if (holdsHandover) {
        return;
    }
    // Locked and released at once: passing through is enough to order this thread after the emit.
    std::lock_guard<std::mutex> lock(handoverMutex());
}
