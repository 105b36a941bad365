#ifndef TAVU_CONTROLLERS_OFFSETCORRECTIONCONTROLLER_H
#define TAVU_CONTROLLERS_OFFSETCORRECTIONCONTROLLER_H

#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/ProcedureStatus.h"

#include <QMetaType>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

class DeviceFacade;
class MessageDispatcher;

// Watches the per-channel statuses of the offset-recalibration or the
// liquid-junction procedure, which the device runs on a worker of its own,
// after the procedure was switched on. It polls the statuses of every
// channel with the procedure on, and reports which procedure it watched as
// soon as none of them is still in progress.
//
// Idle, then watching one procedure (the thread runs), then the report, then
// idle again. A start while a watch runs is ignored. The wait between two
// polls goes through the device library's clock and ends at once on a stop
// request, which ends the watch without a report.
class OffsetCorrectionController : public QThread {
    Q_OBJECT

public:
    enum OffsetCorrectionCheck_t : uint32_t {
        OffsetCorrectionCheckNone = 0,
        OffsetRecalibrationCheck = 1,
        LiquidJunctionCheck = 2
    };

    // The channels a watch looked at and their statuses at its last
    // successful poll, in the same order; no statuses when no poll
    // succeeded.
    struct WatchResult {
        std::vector<uint16_t> channels;
        std::vector<ProcedureStatus_t> statuses;
    };

    static constexpr std::chrono::milliseconds DefaultPollPeriod{500};

    // Statuses that keep a watch going: not started and running, and for the
    // liquid junction also reset.
    static bool isInProgress(OffsetCorrectionCheck_t check, ProcedureStatus_t status);

    OffsetCorrectionController(DeviceFacade* deviceFacade, QObject* parent);
    // Stops a running watch and waits for its thread.
    ~OffsetCorrectionController() override;

    // The time between two polls; change it only while no watch runs.
    void setPollPeriod(std::chrono::milliseconds period);
    std::chrono::milliseconds pollPeriod() const;
    // Ends a running watch at once, without a report.
    void requestStop();
    // The check being watched; OffsetCorrectionCheckNone when idle.
    OffsetCorrectionCheck_t runningCheck() const;
    // The channels and statuses the last watch of check ended with.
    WatchResult lastResult(OffsetCorrectionCheck_t check) const;
    // The status queries the running watch, or the last one, has made.
    int pollsMade() const;

signals:
    // In the GUI thread (the thread of this object) when a watch ends.
    void sigTaskPerformed(OffsetCorrectionController::OffsetCorrectionCheck_t check);
    // From the watcher's thread: a watch ended and is queued in ended_. It
    // carries no argument: a queued argument is built in one thread and
    // read in another under Qt's own lock, which the thread checker does
    // not see; the check goes through mutex_ instead.
    void watchEnded();

public slots:
    // Starts a watch of check, unless one runs. The channels watched are
    // those with the procedure on at this moment.
    void onStartChecking(OffsetCorrectionController::OffsetCorrectionCheck_t check);

protected:
    void run() override;

private slots:
    // Emits sigTaskPerformed for the oldest ended watch.
    void announceWatchEnded();

private:
    // Waits one poll period; answers false when a stop request ended it.
    bool waitForNextPoll();
    ErrorCodes_t queryStatuses(OffsetCorrectionCheck_t check, const std::vector<uint16_t>& channels,
        std::vector<ProcedureStatus_t>& statuses);

    DeviceFacade* deviceFacade;
    MessageDispatcher* device;
    std::atomic<OffsetCorrectionCheck_t> check{OffsetCorrectionCheckNone};
    std::atomic<int64_t> pollPeriodMs_{DefaultPollPeriod.count()};
    std::atomic<int> polls_{0};

    // Guards what follows; wake_ ends a wait between polls.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopRequested_ = false;
    // The channels of the watch that starts next.
    std::vector<uint16_t> channels_;
    std::map<OffsetCorrectionCheck_t, WatchResult> results_;
    // The watches that ended and are not yet announced, oldest first.
    std::deque<OffsetCorrectionCheck_t> ended_;
};

Q_DECLARE_METATYPE(OffsetCorrectionController::OffsetCorrectionCheck_t)

#endif
