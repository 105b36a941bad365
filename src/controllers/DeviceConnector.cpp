#include "controllers/DeviceConnector.h"

#include "controllers/DeviceLibrary.h"
#include "devicelib/core/MessageDispatcher.h"

DeviceConnector::DeviceConnector()
{
    // Queued when the thread emits: the result is announced in the GUI
    // thread, the thread of this object.
    connect(this, &DeviceConnector::attemptEnded, this, &DeviceConnector::announceAttempt);
}

QString DeviceConnector::firmwareFolder()
{
    return QStringLiteral("FW/");
}

DeviceConnector::~DeviceConnector()
{
    // MainController waits for a running attempt before it deletes the
    // connector; waiting here as well keeps a thread object from being
    // destroyed while it runs.
    wait();
    deleteDevice();
}

void DeviceConnector::setDeviceId(const QString& id)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    deviceId = id;
}

QString DeviceConnector::getDeviceId() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return deviceId;
}

MessageDispatcher* DeviceConnector::getDevice() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return device.get();
}

void DeviceConnector::deleteDevice()
{
    std::unique_ptr<MessageDispatcher> deleted;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        deleted = std::move(device);
    }
}

void DeviceConnector::run()
{
    const std::string id = getDeviceId().toUtf8().toStdString();
    MessageDispatcher* connected = nullptr;
    const ErrorCodes_t ret
        = DeviceLibrary::current()->connectDevice(id, connected, firmwareFolder().toStdString());
    // The library hands the new device out as a raw pointer; the connector
    // owns it from here on.
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        device.reset(ret == Success ? connected : nullptr);
        attemptResult = ret;
    }
    emit attemptEnded();
    // The last step under the lock, which the destructor takes after its
    // wait (in deleteDevice): everything the thread did, the emit included,
    // is then ordered before the object goes, for the thread checker too,
    // which does not see QThread::wait.
    std::lock_guard<std::mutex> lock(stateMutex);
}

void DeviceConnector::announceAttempt()
{
    ErrorCodes_t ret;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        ret = attemptResult;
    }
    emit deviceConnected(ret);
}
