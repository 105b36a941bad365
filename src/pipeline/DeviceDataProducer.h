#ifndef TAVU_PIPELINE_DEVICEDATAPRODUCER_H
#define TAVU_PIPELINE_DEVICEDATAPRODUCER_H

#include <QMutex>
#include <QThread>
#include <QTimer>

#include <cstdint>
#include <memory>

class DataHook;
class DeviceFacade;

// The acquisition thread: takes every message out of the connected device's
// receive queue, keeps the acquisition-data messages (type 0x9402) and puts
// each of their sample rows into the shared ring twice, as raw values and
// converted by the device to physical units. After each message it publishes
// the new write position and wakes the readers. Other messages are dropped.
//
// One producer exists per connection; it allocates the ring when it is built
// and frees it when it is destroyed. Its loop runs once: start() it (with
// QThread::InheritPriority) after the consumers are wired, onStopProducing()
// it before it is deleted. A stop asked before the thread has begun is kept,
// so the loop then does not run at all, and onStopProducing returns only when
// the thread has ended.
//
// Once a second, from the thread that built the producer (the GUI thread),
// bitRateComputed reports the rows per second received over the last second.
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

public slots:
    // Ends the loop and returns when the thread has ended; harmless when the
    // thread never started or has ended already.
    void onStopProducing();

signals:
    // Rows per second received over the last interval.
    void bitRateComputed(double rowsPerSecond);

protected:
    void run() override;

private slots:
    void onComputeBitRate();

private:
    bool isStopRequested();
    // Copies and converts the whole rows of one data message into the ring
    // and publishes them.
    void storeRows(uint32_t valuesNum);

    DeviceFacade* facade;
    int voltageChannelsNum = 1;
    int currentChannelsNum = 1;
    int channelsNum = 2;
    // Set by onStopProducing, never cleared: the loop runs while it is false.
    bool stopRequested = false;
    int16_t* rxData = nullptr;
    uint32_t bufferSize = 0;
    uint32_t bufferMask = 0;
    bool ringAllocated = false;
    QMutex stateMutex;
    QTimer* bitRateTimer = nullptr;
    int bitRateInterval = 1;
    qint64 valuesCount = 0;
    QMutex countMutex;
};

#endif
