#include "controllers/OffsetCorrectionController.h"

#include "devicelib/core/Clock.h"
#include "devicelib/core/MessageDispatcher.h"
#include "pipeline/DeviceFacade.h"

#include <algorithm>

bool OffsetCorrectionController::isInProgress(
    OffsetCorrectionCheck_t check, ProcedureStatus_t status)
{
    if (status == ProcedureNotStarted || status == ProcedureRunning) {
        return true;
    }
    return check == LiquidJunctionCheck && status == ProcedureReset;
}

OffsetCorrectionController::OffsetCorrectionController(DeviceFacade* deviceFacade, QObject* parent)
    : QThread(parent)
    , deviceFacade(deviceFacade)
    , device(deviceFacade->getDevice())
{
    qRegisterMetaType<OffsetCorrectionCheck_t>(
        "OffsetCorrectionController::OffsetCorrectionCheck_t");
    // Queued when the watcher's thread emits.
    connect(this, &OffsetCorrectionController::watchEnded, this,
        &OffsetCorrectionController::announceWatchEnded);
}

void OffsetCorrectionController::announceWatchEnded()
{
    OffsetCorrectionCheck_t ended;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ended_.empty()) {
            return;
        }
        ended = ended_.front();
        ended_.pop_front();
    }
    emit sigTaskPerformed(ended);
}

OffsetCorrectionController::~OffsetCorrectionController()
{
    requestStop();
    wait();
    // run() took the lock last: what it did is complete.
    std::lock_guard<std::mutex> lock(mutex_);
}

void OffsetCorrectionController::setPollPeriod(std::chrono::milliseconds period)
{
    pollPeriodMs_ = period.count();
}

std::chrono::milliseconds OffsetCorrectionController::pollPeriod() const
{
    return std::chrono::milliseconds(pollPeriodMs_.load());
}

void OffsetCorrectionController::requestStop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = true;
    deviceClock().notifyAll(wake_);
}

OffsetCorrectionController::OffsetCorrectionCheck_t OffsetCorrectionController::runningCheck() const
{
    return check.load();
}

OffsetCorrectionController::WatchResult OffsetCorrectionController::lastResult(
    OffsetCorrectionCheck_t check) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = results_.find(check);
    return found != results_.end() ? found->second : WatchResult();
}

int OffsetCorrectionController::pollsMade() const
{
    return polls_.load();
}

void OffsetCorrectionController::onStartChecking(OffsetCorrectionCheck_t newCheck)
{
    if (check.load() != OffsetCorrectionCheckNone) {
        return;
    }
    // A watch that has reported may still be returning from run(): it has
    // nothing left to do, and a new start needs the thread ended.
    if (isRunning()) {
        wait();
    }
    // Taken here, in the thread that switches the channels, so that the
    // watcher never reads the channel records while they change.
    std::vector<uint16_t> channels;
    if (newCheck == OffsetRecalibrationCheck) {
        channels = deviceFacade->getOffsetRecalibrationOnChannelsIndexes();
    } else if (newCheck == LiquidJunctionCheck) {
        channels = deviceFacade->getLjcOnChannelsIndexes();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopRequested_ = false;
        channels_ = std::move(channels);
    }
    polls_ = 0;
    check = newCheck;
    start(QThread::InheritPriority);
}

bool OffsetCorrectionController::waitForNextPoll()
{
    std::unique_lock<std::mutex> lock(mutex_);
    const bool stopped
        = deviceClock().waitFor(lock, wake_, pollPeriod(), [this]() { return stopRequested_; });
    return !stopped;
}

ErrorCodes_t OffsetCorrectionController::queryStatuses(OffsetCorrectionCheck_t watched,
    const std::vector<uint16_t>& channels, std::vector<ProcedureStatus_t>& statuses)
{
    if (watched == OffsetRecalibrationCheck) {
        return device->getOffsetRecalibStatuses(channels, statuses);
    }
    return device->getLiquidJunctionStatuses(channels, statuses);
}

void OffsetCorrectionController::run()
{
    const OffsetCorrectionCheck_t watched = check.load();
    WatchResult result;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        result.channels = channels_;
    }

    bool stopped = false;
    if (watched == OffsetRecalibrationCheck || watched == LiquidJunctionCheck) {
        for (;;) {
            if (!waitForNextPoll()) {
                stopped = true;
                break;
            }
            // A query that fails (no channel listed, a device that cannot
            // tell) keeps the statuses of the poll before.
            std::vector<ProcedureStatus_t> polled;
            if (queryStatuses(watched, result.channels, polled) == Success) {
                result.statuses = std::move(polled);
            }
            ++polls_;
            if (result.statuses.empty()
                || std::none_of(result.statuses.begin(), result.statuses.end(),
                    [watched](
                        ProcedureStatus_t status) { return isInProgress(watched, status); })) {
                break;
            }
        }
    }

    {
        std::lock_guard<std::mutex> lock(mutex_);
        results_[watched] = result;
        if (!stopped) {
            ended_.push_back(watched);
        }
    }
    if (!stopped) {
        emit watchEnded();
    }
    check = OffsetCorrectionCheckNone;
    // The last step under the lock, which the destructor takes after its
    // wait: what the thread did is then ordered before the object goes (for
    // the thread checker too, which does not see QThread::wait).
    std::lock_guard<std::mutex> lock(mutex_);
}
