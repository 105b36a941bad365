#ifndef TAVU_PIPELINE_DEVICEDATAPRODUCER_H
#define TAVU_PIPELINE_DEVICEDATAPRODUCER_H

#include "devicelib/core/Clock.h"
#include "devicelib/core/ErrorCodes.h"
#include "pipeline/ArrivalRate.h"
#include "pipeline/DataGap.h"

#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class DataHook;
class DeviceFacade;

// The acquisition thread: takes every message out of the connected device's
// receive queue, keeps the acquisition-data messages (type 0x9402) and puts
// each of their sample rows into the shared ring twice, as raw values and
// converted by the device to physical units. After each message it publishes
// the new write position and wakes the readers.
//
// No row goes missing without a report: a data-loss message (0x9405), an
// overflow message (0x9406) and a lost link (getNextMessage answering that
// the connection failed) each become a gap in the ring (DataGap) at the row
// count after which rows are missing, which every reader learns with the
// read that passes it. The devices count lost bytes or messages, not rows,
// so these gaps are of unknown size; the device's figure goes with them. A
// lost link is signalled at once (sigLinkLost) and its gap, with the time
// without the link, is recorded when data flows again (sigLinkRestored) or
// when the producer stops. The running totals for the connection go out
// with the rate report (sigRowsLost). Other messages are dropped.
//
// One producer exists per connection; it allocates the ring when it is built
// and frees it when it is destroyed. Its loop runs once: start() it (with
// QThread::InheritPriority) after the consumers are wired, onStopProducing()
// it before it is deleted. A stop asked before the thread has begun is kept,
// so the loop then does not run at all, and onStopProducing returns only when
// the thread has ended.
//
// Once a second, from the thread that built the producer (the GUI thread),
// bitRateComputed reports the rows per second received, measured from the
// arrival times of the data messages over the last ten seconds or more
// (ArrivalRate), so that it does not swing with where a second's edges fall
// between messages. It reports 0 before any data and once the data has
// stopped, and nothing while the data has come for less than 1.5 s.
class DeviceDataProducer : public QThread {
    Q_OBJECT

public:
    explicit DeviceDataProducer(DeviceFacade* facade);
    ~DeviceDataProducer() override;

    // A read cursor at the present write position, for the caller to keep;
    // null when the ring could not be allocated.
    std::unique_ptr<DataHook> createDataHook();
    // Rows in the ring.
    uint32_t getBufferSize() const { return bufferSize; }

    // False when the ring or the receive buffer could not be allocated; the
    // loop then does not run.
    bool isRingAllocated() const { return ringAllocated; }

    // Running totals of the connection: rows known to be missing, and gaps
    // of unknown size. Readable from any thread.
    uint64_t getLostRows() const { return lostRows.load(); }
    uint64_t getUnknownGaps() const { return unknownGaps.load(); }

public slots:
    // Ends the loop and returns when the thread has ended; harmless when the
    // thread never started or has ended already.
    void onStopProducing();

signals:
    // Rows per second received (see above).
    void bitRateComputed(double rowsPerSecond);
    // The running totals (see getLostRows), with the rate report when they
    // have changed since the last one.
    void sigRowsLost(quint64 lostRows, quint64 unknownGaps);
    // The device answered that its connection failed (code): no data comes
    // until sigLinkRestored. Emitted in the thread that built the producer
    // (the GUI thread), once per loss, in order with sigLinkRestored.
    void sigLinkLost(ErrorCodes_t code);
    // Data flows again after a lost link; its gap has been recorded.
    void sigLinkRestored();
    // From the producer thread: the link was lost (code queued in
    // linkEvents) or is back. They carry no argument: a queued argument is
    // built in one thread and read in another under Qt's own lock, which
    // the thread checker does not see; the code goes through stateMutex.
    void linkLostInThread();
    void linkRestoredInThread();

protected:
    void run() override;

private slots:
    void onComputeBitRate();
    // Emit sigLinkLost with the oldest queued code, and sigLinkRestored.
    void announceLinkLost();
    void announceLinkRestored();

private:
    bool isStopRequested();
    // Copies and converts the whole rows of one data message into the ring
    // and publishes them.
    void storeRows(uint32_t valuesNum);
    // The resolutions rows are converted with.
    struct Resolutions {
        double voltage = 1.0;
        double current = 1.0;
    };
    // Records a gap at the present write position and reports the totals.
    void recordGap(DataGap::Cause cause, uint64_t detail);
    // The gap of a lost link, when the link is back or the loop ends.
    void closeLinkGap();

    DeviceFacade* facade;
    int voltageChannelsNum = 1;
    int currentChannelsNum = 1;
    int channelsNum = 2;
    // Set by onStopProducing, never cleared: the loop runs while it is false.
    bool stopRequested = false;
    // The receive buffer, allocated and freed by run().
    int16_t* rxData = nullptr;
    uint32_t bufferSize = 0;
    bool ringAllocated = false;
    // Guards stopRequested; run() also takes it as its very last step, so
    // that onStopProducing, having waited for the thread, finds everything
    // the loop did complete. The standard library's mutexes are seen by the
    // thread checker, QThread::wait (inside the uninstrumented Qt library)
    // is not.
    std::mutex stateMutex;
    // The codes of the lost links not yet announced, oldest first (under
    // stateMutex).
    std::deque<ErrorCodes_t> lostLinkCodes;
    QTimer* bitRateTimer = nullptr;
    int bitRateInterval = 1;
    // The rows of the data messages and when they came (under countMutex).
    ArrivalRate arrivalRate;
    // Producer thread: the rows the device held when the producer started
    // come in a burst that tells nothing of the stream's rate; arrivals
    // count from the first time the device had nothing waiting after rows
    // came, or once rows have come for ArrivalRate::MinimumSpan without a
    // pause.
    // The last data message before that: its arrival ends the burst, and
    // the rows that come after it do at the stream's rate.
    bool caughtUp = false;
    std::optional<Clock::time_point> firstRowsAt;
    std::optional<std::pair<Clock::time_point, uint64_t>> lastHeldArrival;
    std::mutex countMutex;
    // The rows of a message are stored a piece at a time: 16,384 values
    // (32 KiB of raw values), or one row where rows are longer.
    static constexpr uint32_t PieceValues = 16384;
    // The resolutions of the next row the device hands out, before its
    // next range mark (producer thread).
    Resolutions dataResolutions;
    std::atomic<uint64_t> lostRows{0};
    std::atomic<uint64_t> unknownGaps{0};
    // The totals sent last (GUI thread).
    uint64_t reportedLostRows = 0;
    uint64_t reportedUnknownGaps = 0;
    // Producer thread only: whether the link is lost, and since when (on the
    // device library's clock).
    bool linkLost = false;
    Clock::time_point linkLostSince{};
};

#endif
