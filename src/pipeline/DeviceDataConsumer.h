#ifndef TAVU_PIPELINE_DEVICEDATACONSUMER_H
#define TAVU_PIPELINE_DEVICEDATACONSUMER_H

#include "devicelib/core/Measurement.h"
#include "pipeline/DataGap.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

class DataHook;
class DeviceDataProducer;
class DeviceFacade;

// A reader of the sample ring running on a thread of its own. It owns a
// read cursor while it consumes, keeps the acquisition settings it needs as
// pending values with change flags (set from the GUI thread, applied by its
// own loop), and stops through a flag-and-condition handshake.
//
// The object lives in the GUI thread, where its slots run; run() is the
// consumer thread. Subclasses start their thread with startConsumerThread().
// The thread body is one loop shared by every reader (runConsumerLoop): a
// subclass fills in how it reads (readStep), what it does with the rows it
// read (processStep), how it takes its pending settings (applyPendingStep)
// and what it sends at most every RefreshIntervalMs (refreshStep). A reader
// with a loop of its own overrides run(), loops while !isStopRequested() and
// calls reportStopped() last. The flags are reset before the thread starts,
// so a stop asked at any moment after that is never lost.
class DeviceDataConsumer : public QThread {
    Q_OBJECT

public:
    DeviceDataConsumer(DeviceFacade* facade, DeviceDataProducer* producer);
    // Asks a running loop to stop and waits for the thread, without a time
    // limit. Subclasses stop their loop in their own destructors.
    ~DeviceDataConsumer() override;

public slots:
    virtual void onStartConsuming() = 0;
    virtual void onStopConsuming() = 0;
    // onStopConsuming, then onStartConsuming.
    virtual void onResetConsuming();
    virtual void onSamplingRateChanged(Measurement_t samplingRate) = 0;
    virtual void onDownsamplingRatioChanged(uint downsamplingRatio) = 0;
    virtual void onVoltageRangeChanged(RangedMeasurement_t range) = 0;
    virtual void onCurrentRangeChanged(RangedMeasurement_t range) = 0;

public:
    // Asks a running loop to stop, without waiting for it. A caller that
    // stops several consumers asks each of them first, so that their
    // threads wind down together, and then stops each (onStopConsuming),
    // which waits only for what is left of that one's last read. A
    // consumer asked while it does not run is unaffected: a start clears
    // the request.
    void askToStop();

    // Gaps this consumer has learned of since it was built. Readable from
    // any thread.
    uint64_t getGapsSeen() const { return gapsSeen.load(); }
    // Rows this consumer has lost since it was built: rows the acquisition
    // overwrote in the ring before this consumer read them, over every read
    // cursor it had (reportLostRows counts them). What the window shows as
    // lost rows is the sum of this over every consumer of the connection.
    // Readable from any thread.
    uint64_t getTotalLostRows() const { return totalLostRows.load(); }
    // For a reader on the shared loop: the count of the next row of the ring
    // it reads. Every row before it has been read and worked through (its
    // results may still wait for the next refresh). Set when the thread
    // starts, then after every read that answered. Readable from any thread.
    uint64_t readPosition() const { return readRows.load(); }

signals:
    // The consumer fell a whole ring behind the acquisition and rows were
    // lost: their count. Emitted from the consumer thread.
    void sigRowsLost(quint64 rows);

protected:
    // What one read step brought: whether the hook answered (false: its wait
    // ran out with too few rows, the cursor did not move) and how many rows
    // it handed out (0 with an answer: the producer has stopped and nothing
    // is left, or the rows do not fill what the reader asks for yet).
    struct ReadResult {
        bool answered = false;
        std::size_t rows = 0;
    };

    // Results and redraw requests are sent at most this often (ms of the
    // device library's clock).
    static constexpr int64_t RefreshIntervalMs = 100;
    // Pause of a loop that has nothing to read (ms); a stop request ends it.
    static constexpr unsigned long IdleWaitMs = 20;

    // The thread body: runConsumerLoop().
    void run() override;

    // The loop every reader of the ring shares, on the consumer thread:
    //   beginLoop();
    //   until a stop is requested:
    //     without a read cursor: idle wait, next turn;
    //     readStep(); a read that did not answer: next turn;
    //     the rows it skipped are reported (sigRowsLost), its gaps passed on;
    //     applyPendingStep();
    //     processStep(rows) when rows came;
    //     refreshStep() when RefreshIntervalMs passed since the last one;
    //     idle wait when no rows came;
    //   endLoop(); reportStopped().
    // A stop asked during a read is seen when that read returns.
    void runConsumerLoop();
    // Before the first read.
    virtual void beginLoop();
    // One read through dataHook into the subclass's own buffers. The base
    // reads nothing.
    virtual ReadResult readStep();
    // Takes the settings the GUI thread left pending; after every read that
    // answered, before its rows are processed.
    virtual void applyPendingStep();
    // Works on the rows the last read step brought.
    virtual void processStep(std::size_t rows);
    // Sends results and asks for a redraw; at most every RefreshIntervalMs.
    virtual void refreshStep();
    // After the loop, before the stop is reported.
    virtual void endLoop();
    // Waits IdleWaitMs, or less when a stop is requested meanwhile.
    void idleWait();

    // Takes a read cursor (dataHook) from the producer; false when the
    // ring is not allocated. Where the device carries the rows'
    // resolutions, the cursor's reads of converted values take the raw
    // plane and scale it (DataHook::readFromRaw).
    bool takeDataHook();
    // Clears the stop flags and starts the thread with the inherited
    // priority. Answers false when the thread does not run.
    bool startConsumerThread();
    // Sets the stop flag and waits, in 100 ms slices and without an overall
    // limit, until the loop has reported its end and the thread has finished.
    // Harmless when the thread is not running.
    void requestStopAndWait();
    bool isStopRequested();
    // Whether a loop runs: started and not yet at reportStopped. Unlike
    // QThread::isRunning it goes through stopMutex, so that what the loop
    // did before it reported its end is ordered before whatever the caller
    // does next (for the thread checker as well).
    bool isConsuming();
    // Lets a loop end itself (a recording that is complete).
    void setStopRequested();
    // Last step of run(): the loop has ended.
    void reportStopped();
    // After a read: counts and reports the rows the cursor had to skip, if
    // any. The shared loop calls it after every read that answered; a
    // reader with a loop of its own calls it after each of its reads.
    void reportLostRows();
    // After a read: hands every gap among the rows read (the hook's
    // lastGaps, in stream order) to handleDataGap. A consumer that must know
    // where each gap falls among its rows calls handleDataGap itself.
    void passDataGaps();
    // A gap in the rows this consumer reads (see DataGap); called in the
    // consumer thread. The base counts it; a subclass that keeps its data in
    // time order marks the place, and calls the base.
    virtual void handleDataGap(const DataGap& gap);

    // Measurement in base units (Hz for a rate, seconds for a duration).
    static double toBaseUnits(const Measurement_t& value);

    DeviceFacade* facade;
    DeviceDataProducer* producer;
    // The read cursor, held while the consumer consumes.
    std::unique_ptr<DataHook> dataHook;

    int voltageChannelsNum = 1;
    int currentChannelsNum = 1;
    int channelsNum = 2;
    int valuesPerSample = 1;

    bool samplingRateChanged = false;
    bool downsamplingRatioChanged = false;
    bool voltageRangeChanged = false;
    bool currentRangeChanged = false;

    int minRows = 0;
    double samplingRate = 1.0;
    double effectiveRate = 1.0;
    uint32_t downsamplingRatio = 1;
    uint32_t appliedDownsamplingRatio = 1;

    RangedMeasurement_t pendingVoltageRange;
    RangedMeasurement_t voltageRange{0.0, 1.0, 1.0, PrefixNone, "V"};
    RangedMeasurement_t pendingCurrentRange;
    RangedMeasurement_t currentRange{0.0, 1.0, 1.0, PrefixNone, "A"};

    bool stopRequested = false;
    // True while no loop runs (also before the first start).
    bool stopped = true;
    // The standard library's, so that the end of the loop is ordered before
    // whatever the stopping thread does next, for the thread checker as well
    // (QThread::wait, inside the uninstrumented Qt library, is not seen).
    std::mutex stopMutex;
    std::condition_variable stopCondition;

private:
    std::atomic<uint64_t> gapsSeen{0};
    std::atomic<uint64_t> readRows{0};
    std::atomic<uint64_t> totalLostRows{0};
};

#endif
