#include "controllers/DeviceDetector.h"

#include "controllers/DeviceLibrary.h"

#include <QTimer>

#include <algorithm>
#include <utility>

DeviceDetector::DeviceDetector()
    : timer(std::make_unique<QTimer>())
    , announcer(std::make_unique<QObject>())
{
    timer->setInterval(PollIntervalMs);
    timer->setSingleShot(false);
    connect(timer.get(), &QTimer::timeout, this, &DeviceDetector::detectDevices);
    // Queued: the detector's thread emits, the announcer's thread announces.
    connect(
        this, &DeviceDetector::listChangedInThread, announcer.get(), [this]() { announceList(); },
        Qt::QueuedConnection);
    timer->start();
}

DeviceDetector::~DeviceDetector()
{
    timer->stop();
    // The detector's thread has ended (its owner waited for it); its last
    // slot released the lock, so taking it orders that slot's writes before
    // the members go.
    std::lock_guard<std::mutex> lock(stateMutex);
}

bool DeviceDetector::listsDiffer(
    const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    auto missingFrom
        = [](const std::vector<std::string>& ids, const std::vector<std::string>& other) {
              return std::any_of(ids.begin(), ids.end(), [&other](const std::string& id) {
                  return std::find(other.begin(), other.end(), id) == other.end();
              });
          };
    return missingFrom(a, b) || missingFrom(b, a);
}

void DeviceDetector::onStartDetecting()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    detecting = true;
}

void DeviceDetector::onStopDetecting()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    detecting = false;
}

void DeviceDetector::detectDevices()
{
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        if (!detecting) {
            return;
        }
        std::vector<std::string> devicesList;
        const ErrorCodes_t ret = DeviceLibrary::current()->detectDevices(devicesList);
        if (ret != Success && ret != ErrorNoDeviceFound) {
            // A failed query changes nothing; the next tick asks again.
            return;
        }
        if (!listsDiffer(lastDevicesList, devicesList)) {
            return;
        }
        lastDevicesList = std::move(devicesList);
        pendingLists.push_back(lastDevicesList);
    }
    emit listChangedInThread();
    // The last step under the lock, which the destructor takes after its
    // owner waited for this thread: the emit, which reads the detector, is
    // then ordered before the detector goes, for the thread checker too.
    std::lock_guard<std::mutex> lock(stateMutex);
}

void DeviceDetector::announceList()
{
    std::vector<std::string> changed;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        if (pendingLists.empty()) {
            return;
        }
        changed = std::move(pendingLists.front());
        pendingLists.pop_front();
    }
    // Told outside the lock: a receiver may call back into the detector.
    emit devicesListChanged(changed);
}
