#include "pipeline/PlotHandover.h"

#include <QObject>
#include <QThread>

namespace {

std::recursive_mutex& handoverMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

} // namespace

std::unique_lock<std::recursive_mutex> plotHandoverWhileSending(const QObject& sender)
{
    if (QThread::currentThread() == sender.thread()) {
        return std::unique_lock<std::recursive_mutex>(handoverMutex(), std::defer_lock);
    }
    return std::unique_lock<std::recursive_mutex>(handoverMutex());
}

void plotHandoverReceived()
{
    std::lock_guard<std::recursive_mutex> lock(handoverMutex());
}
