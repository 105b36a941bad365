#ifndef TAVU_CONTROLLERS_DEVICEDETECTOR_H
#define TAVU_CONTROLLERS_DEVICEDETECTOR_H

#include "controllers/DeviceMetaTypes.h"

#include <QObject>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QTimer;

// Polls the device library for the attached devices every 2 seconds while
// detection is on, and tells of the list only when its content changed.
// MainController moves it to a thread of its own; its timer stays in the
// thread that built it, so each tick is queued to the detector's thread.
class DeviceDetector : public QObject {
    Q_OBJECT

public:
    static constexpr int pollIntervalMs = 2000;

    DeviceDetector();
    ~DeviceDetector() override;

    // True when the two lists hold different ids: order and repetitions do
    // not count, ids compare as exact byte strings.
    static bool listsDiffer(const std::vector<std::string>& a, const std::vector<std::string>& b);

signals:
    void devicesListChanged(std::vector<std::string> devicesList);

public slots:
    void onStartDetecting();
    void onStopDetecting();

private slots:
    void detectDevices();

private:
    // Guards the state the slots change in the detector's thread, so that
    // the destructor (in the thread that built the detector, after a
    // QThread::wait the thread checker cannot see) is ordered after them.
    std::mutex stateMutex;
    bool detecting = false;
    std::vector<std::string> lastDevicesList;
    // No parent, so that it stays in the thread that built the detector.
    std::unique_ptr<QTimer> timer;
};

#endif
