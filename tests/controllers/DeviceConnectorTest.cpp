// The device connector's thread: what it hands to the library and keeps.
#include "controllers/DeviceConnector.h"
#include "main/AppSetup.h"
#include "support/CrossThreadSignalLog.h"
#include "support/Eventually.h"
#include "support/FakeDeviceLibrary.h"

#include <QtTest>

using tavu_test::FakeDeviceLibrary;

namespace {

// Real-time waits for the connection thread end only a test that fails.
constexpr int RealTimeLimitMs
    = static_cast<int>(std::chrono::milliseconds(tavu_test::RealTimeLimit).count());

using ConnectionLog = tavu_test::CrossThreadSignalLog<ErrorCodes_t>;

} // namespace

// Each case puts a fake library in place, starts a connector's thread and waits for its outcome.
// The library outlives the scoped installation through a shared pointer, so its record of the
// connection can be read at the end.
class DeviceConnectorTest : public QObject {
    Q_OBJECT

private slots:
    // Qt can queue a signal to another thread only if its argument types are registered, so this
    // has to run before a connector starts.
    void initTestCase() { app_setup::registerQueuedTypes(); }

    void successKeepsTheDeviceUntilDeleted()
    {
        auto library = std::make_shared<FakeDeviceLibrary>();
        ScopedDeviceLibrary scoped(library);
        DeviceConnector connector;
        // Attached before start(), since the thread could otherwise report its result before
        // anyone listens.
        ConnectionLog results(&connector, &DeviceConnector::deviceConnected);
        // The two bytes c3 a9 are one character in UTF-8. The library must get the same two bytes
        // back, which an id converted through Latin-1 would not give.
        connector.setDeviceId(QString::fromUtf8("SER-\xc3\xa9"));
        connector.start();
        QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, RealTimeLimitMs);
        QCOMPARE(results.at(0), Success);
        QCOMPARE(library->lastConnectId(), std::string("SER-\xc3\xa9"));

        // The log is held separately from the device, so its destroyed flag can still be read
        // after deleteDevice().
        auto log = library->lastDeviceLog();
        QVERIFY(connector.getDevice() != nullptr);
        // The firmware folder is a '/' path relative to the working folder.
        QCOMPARE(QString::fromStdString(log->fwPath), QString("FW/"));
        connector.deleteDevice();
        QVERIFY(connector.getDevice() == nullptr);
        QVERIFY(log->destroyed);
    }

    void failureLeavesNoDevice()
    {
        auto library = std::make_shared<FakeDeviceLibrary>();
        library->connectResult = ErrorDeviceTypeNotRecognized;
        ScopedDeviceLibrary scoped(library);
        DeviceConnector connector;
        ConnectionLog results(&connector, &DeviceConnector::deviceConnected);
        connector.setDeviceId("UNKNOWN");
        connector.start();
        QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, RealTimeLimitMs);
        QCOMPARE(results.at(0), ErrorDeviceTypeNotRecognized);
        QVERIFY(connector.getDevice() == nullptr);
    }

    // A connector destroyed while its attempt runs waits for it and deletes
    // the device the attempt connected.
    void destructionWaitsForARunningAttempt()
    {
        auto library = std::make_shared<FakeDeviceLibrary>();
        library->connectGate = std::make_shared<tavu_test::Gate>();
        ScopedDeviceLibrary scoped(library);
        auto* connector = new DeviceConnector();
        connector->setDeviceId("SER-1");
        connector->start();
        // Waits until the attempt is held at the gate. Without this the delete could come before
        // the thread has begun to connect.
        QTRY_VERIFY_WITH_TIMEOUT(library->connectGate->hasWaiter(), RealTimeLimitMs);
        // The delete blocks this thread, so another one has to open the gate. The 50 ms give the
        // destructor time to start waiting first.
        std::thread opener([gate = library->connectGate]() {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            gate->open();
        });
        delete connector;
        // Joined before the checks, because a failing check returns and a std::thread destroyed
        // while joinable ends the program.
        opener.join();
        auto log = library->lastDeviceLog();
        QVERIFY(log != nullptr);
        QVERIFY(log->destroyed);
    }
};

QTEST_MAIN(DeviceConnectorTest)
#include "DeviceConnectorTest.moc"
