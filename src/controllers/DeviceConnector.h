#ifndef TAVU_CONTROLLERS_DEVICECONNECTOR_H
#define TAVU_CONTROLLERS_DEVICECONNECTOR_H

#include "controllers/DeviceMetaTypes.h"
#include "devicelib/core/ErrorCodes.h"

#include <QString>
#include <QThread>

#include <memory>
#include <mutex>

class MessageDispatcher;

// Runs the device library's connection procedure, which can take seconds
// while a bitstream or firmware loads, in a thread of its own. On success it
// owns the connected device until deleteDevice.
class DeviceConnector : public QThread {
    Q_OBJECT

public:
    // The folder of the firmware and bitstream files, relative to the
    // working folder.
    static QString firmwareFolder();

    DeviceConnector();
    ~DeviceConnector() override;

    // The id to connect at the next start; written by the GUI thread while
    // the thread is not running.
    void setDeviceId(const QString& id);
    // The id of the device of the latest attempt.
    QString getDeviceId() const;

    MessageDispatcher* getDevice() const;
    void deleteDevice();

signals:
    // In the GUI thread, when an attempt has ended.
    void deviceConnected(ErrorCodes_t ret);
    // From the connection thread: the attempt has ended and its result is
    // kept. It carries no argument: a queued argument is built in one thread
    // and read in another under Qt's own lock, which the thread checker
    // does not see; the result goes through stateMutex instead.
    void attemptEnded();

protected:
    void run() override;

private slots:
    // In the GUI thread: emits deviceConnected with the kept result.
    void announceAttempt();

private:
    // Guards the id and the device between the GUI thread and the
    // connection thread. A standard mutex, so that the hand-over of the
    // device the thread built is visible to the thread checker (Qt's
    // queued signal and QThread::wait, inside the uninstrumented Qt library,
    // are not).
    mutable std::mutex stateMutex;
    QString deviceId;
    ErrorCodes_t attemptResult = Success;
    std::unique_ptr<MessageDispatcher> device;
};

#endif
