#ifndef TAVU_CONTROLLERS_DEVICEDETECTOR_H
#define TAVU_CONTROLLERS_DEVICEDETECTOR_H

#include "controllers/DeviceMetaTypes.h"

#include <QObject>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QTimer;

// Polls the device library for the attached devices every 2 seconds while
// detection is on, and tells of the list only when its content changed.
// MainController moves it to a thread of its own; its timer stays in the
// thread that built it, so each tick is queued to the detector's thread.
// A changed list is announced back in the thread that built the detector.
class DeviceDetector : public QObject {
    Q_OBJECT

public:
    static constexpr int PollIntervalMs = 2000;

    DeviceDetector();
    ~DeviceDetector() override;

    // True when the two lists hold different ids: order and repetitions do
    // not count, ids compare as exact byte strings.
    static bool listsDiffer(const std::vector<std::string>& a, const std::vector<std::string>& b);

signals:
    // In the thread that built the detector (the GUI thread), once per
    // changed list, in the order the polls found them.
    void devicesListChanged(std::vector<std::string> devicesList);
    // From the detector's thread: a changed list is queued in pendingLists.
    // It carries no argument: a queued argument is built in one thread and
    // read in another under Qt's own lock, which the thread checker does
    // not see; the list goes through stateMutex instead.
    void listChangedInThread();

public slots:
    void onStartDetecting();
    void onStopDetecting();

private slots:
    void detectDevices();

private:
    // In the thread that built the detector: emits devicesListChanged with
    // the oldest pending list.
    void announceList();

    // Guards the state the slots change in the detector's thread, so that
    // the destructor (in the thread that built the detector, after a
    // QThread::wait the thread checker cannot see) is ordered after them.
    std::mutex stateMutex;
    bool detecting = false;
    std::vector<std::string> lastDevicesList;
    // The changed lists not yet announced, oldest first.
    std::deque<std::vector<std::string>> pendingLists;
    // No parent, so that it stays in the thread that built the detector.
    std::unique_ptr<QTimer> timer;
    // Stays in the thread that built the detector (no parent either): the
    // announcements are queued to it.
    std::unique_ptr<QObject> announcer;
};

#endif
