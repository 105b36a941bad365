// The device detector: which polls reach the window and which do not.
#include "controllers/DeviceDetector.h"
#include "main/AppSetup.h"
#include "support/Eventually.h"
#include "support/FakeDeviceLibrary.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

using tavu_test::FakeDeviceLibrary;

using IdList = std::vector<std::string>;

class DeviceDetectorTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { app_setup::registerQueuedTypes(); }

    void listsDiffer_data()
    {
        QTest::addColumn<IdList>("last");
        QTest::addColumn<IdList>("found");
        QTest::addColumn<bool>("differ");
        QTest::newRow("both empty") << IdList{} << IdList{} << false;
        QTest::newRow("same ids") << IdList{"A", "B"} << IdList{"A", "B"} << false;
        QTest::newRow("other order") << IdList{"A", "B"} << IdList{"B", "A"} << false;
        QTest::newRow("repetition") << IdList{"A", "B"} << IdList{"B", "A", "A"} << false;
        QTest::newRow("one added") << IdList{"A"} << IdList{"A", "B"} << true;
        QTest::newRow("one removed") << IdList{"A", "B"} << IdList{"B"} << true;
        QTest::newRow("last unplugged") << IdList{"A"} << IdList{} << true;
        QTest::newRow("case counts") << IdList{"abc"} << IdList{"ABC"} << true;
        QTest::newRow("trailing blank counts") << IdList{"A"} << IdList{"A "} << true;
    }

    void listsDiffer()
    {
        QFETCH(IdList, last);
        QFETCH(IdList, found);
        QFETCH(bool, differ);
        QCOMPARE(DeviceDetector::listsDiffer(last, found), differ);
        QCOMPARE(DeviceDetector::listsDiffer(found, last), differ);
    }

    // A sequence of polls as the timer would make them: only changes reach
    // the window, failed polls change nothing.
    void emitsOnlyChangedListsAndIgnoresFailedPolls()
    {
        auto library = std::make_shared<FakeDeviceLibrary>();
        ScopedDeviceLibrary scoped(library);
        DeviceDetector detector;
        QSignalSpy spy(&detector, &DeviceDetector::devicesListChanged);
        // A poll, then the announcement it queued (timers stay untouched).
        auto poll = [&detector]() {
            QMetaObject::invokeMethod(&detector, "detectDevices", Qt::DirectConnection);
            QCoreApplication::sendPostedEvents();
        };

        // Inactive until started: no query at all.
        library->setDevices({"A"});
        poll();
        QCOMPARE(library->detectCalls(), 0);
        QCOMPARE(spy.count(), 0);

        detector.onStartDetecting();
        library->setDevices({}, ErrorNoDeviceFound);
        poll();
        QCOMPARE(library->detectCalls(), 1);
        QCOMPARE(spy.count(), 0); // nothing attached at start: nothing sent

        library->setDevices({"A"});
        poll();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.takeFirst().at(0).value<IdList>(), (IdList{"A"}));

        poll();
        QCOMPARE(spy.count(), 0);

        library->setDevices({"B", "A"});
        poll();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.takeFirst().at(0).value<IdList>(), (IdList{"B", "A"}));

        library->setDevices({"A", "B"});
        poll();
        QCOMPARE(spy.count(), 0);

        // A failing query is ignored and the last list kept: the same list
        // afterwards is no change, and the failure sent no empty list.
        library->setDevices({}, ErrorListDeviceFailed);
        poll();
        QCOMPARE(spy.count(), 0);
        library->setDevices({"A", "B"});
        poll();
        QCOMPARE(spy.count(), 0);

        // Stopped: ticks do nothing; the last list survives a restart.
        detector.onStopDetecting();
        const int callsBefore = library->detectCalls();
        library->setDevices({"C"});
        poll();
        QCOMPARE(library->detectCalls(), callsBefore);
        detector.onStartDetecting();
        library->setDevices({"A", "B"});
        poll();
        QCOMPARE(spy.count(), 0);

        // Unplugging the last device sends an empty list.
        library->setDevices({}, ErrorNoDeviceFound);
        poll();
        QCOMPARE(spy.count(), 1);
        QVERIFY(spy.takeFirst().at(0).value<IdList>().empty());
    }

    // The detector in its own thread, driven by queued calls as in the
    // application: the list is announced in the thread that built the
    // detector, which the thread checker sees it reach through a standard
    // lock, never as a queued argument.
    void listCrossesThreadsAsQueuedSignal()
    {
        auto library = std::make_shared<FakeDeviceLibrary>();
        ScopedDeviceLibrary scoped(library);
        library->setDevices({"SER-1"});

        QThread thread;
        auto* detector = new DeviceDetector();
        detector->moveToThread(&thread);

        IdList received;
        int receptions = 0;
        QThread* emittedIn = nullptr;
        QObject receiver;
        // Direct: the slot runs in the thread that emits.
        connect(
            detector, &DeviceDetector::devicesListChanged, &receiver,
            [&](IdList list) {
                received = list;
                emittedIn = QThread::currentThread();
                ++receptions;
            },
            Qt::DirectConnection);
        // Queued before the thread starts, which orders the calls Qt
        // allocates here before the thread that runs and deletes them (Qt's
        // own event-queue lock is not seen by the thread checker).
        QMetaObject::invokeMethod(detector, "onStartDetecting", Qt::QueuedConnection);
        QMetaObject::invokeMethod(detector, "detectDevices", Qt::QueuedConnection);
        thread.start();
        QTRY_COMPARE_WITH_TIMEOUT(receptions, 1,
            static_cast<int>(std::chrono::milliseconds(tavu_test::RealTimeLimit).count()));
        QCOMPARE(received, (IdList{"SER-1"}));
        QCOMPARE(emittedIn, QThread::currentThread());

        thread.quit();
        thread.wait();
        delete detector;
    }
};

QTEST_MAIN(DeviceDetectorTest)
#include "DeviceDetectorTest.moc"
