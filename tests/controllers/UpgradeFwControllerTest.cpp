// The firmware-upgrade controller and its dialog, from the question to the
// outcome.
#include "controllers/UpgradeFwController.h"
#include "support/FakeDeviceLibrary.h"
#include "support/GuiTestEnvironment.h"
#include "view/UpgradeFwView.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using tavu_test::FakeDeviceLibrary;
using tavu_test::Gate;

// Each test gives a scripted library its answers, then drives the dialog the controller owns. The
// upgrade itself runs in the controller's thread, so outcomes are awaited with the QTRY macros,
// and a gate holds the upgrade open where a test has to look at the dialog meanwhile.
class UpgradeFwControllerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { env = std::make_unique<tavu_test::GuiTestEnvironment>(); }
    void init()
    {
        env->reset();
        // Each test gets a new fake, so answers, gate and call counts do not carry over. It is put
        // in place before a test creates its controller.
        library = std::make_shared<FakeDeviceLibrary>();
        scoped = std::make_unique<ScopedDeviceLibrary>(library);
    }
    void cleanup()
    {
        scoped.reset();
        library.reset();
    }

    void notUpgradableDisablesUpgrade()
    {
        UpgradeFwController controller;
        library->upgradableResult = ErrorDeviceTypeNotRecognized;
        controller.checkUpgradable(QString()); // nothing selected
        UpgradeFwView* view = controller.getView();
        QCOMPARE(env->dialogs, QStringList{"FW upgrade"});
        QCOMPARE(view->message(), QString("Device not upgradable."));
        QVERIFY(!view->getUpgradeButton()->isEnabled());
        QVERIFY(view->getCancelButton()->isEnabled());
        // The title bar offers no close button, which leaves Cancel as the visible way out.
        QCOMPARE(view->windowFlags() & Qt::WindowCloseButtonHint, Qt::WindowFlags());
    }

    // Answer, upgrade under way (nothing can close the dialog), outcome.
    // The outcome reaches the dialog from the GUI thread.
    void successfulUpgrade()
    {
        UpgradeFwController controller;
        QSignalSpy running(&controller, &UpgradeFwController::sigUpgradeRunning);
        QThread* toldIn = nullptr;
        // A direct connection runs the lambda in the thread that emits the signal, which is what
        // the test wants to know. The default connection would move the call to the receiver's
        // thread, and the later comparison would prove nothing.
        connect(
            &controller, &UpgradeFwController::sigSetMessage, this,
            [&toldIn](const QString&) { toldIn = QThread::currentThread(); }, Qt::DirectConnection);
        library->upgradableResult = Success;
        // The gate must be set before the click, because the upgrade thread stops at it.
        library->upgradeGate = std::make_shared<Gate>();
        controller.checkUpgradable("FX3-0042");
        UpgradeFwView* view = controller.getView();
        QCOMPARE(view->message(), UpgradeFwController::upgradableText("FX3-0042"));
        QVERIFY(view->message().startsWith("The device FX3-0042 can be upgraded.\nClick UPGRADE"));
        QVERIFY(view->getUpgradeButton()->isEnabled());

        view->show();
        view->getUpgradeButton()->click();
        QCOMPARE(view->message(), QString("Upgrading...\nPlease do not disconnect"));
        QVERIFY(!view->isEnabled());
        QCOMPARE(running.count(), 1);
        QCOMPARE(running.at(0).at(0).toBool(), true);
        // Waits until the upgrade has really reached the gate, so that the attempts to close the
        // dialog fall within the upgrade.
        QTRY_VERIFY(library->upgradeGate->hasWaiter());

        view->reject();
        QVERIFY(view->isVisible());
        view->close();
        QVERIFY(view->isVisible());
        QTest::keyClick(view, Qt::Key_Escape);
        QVERIFY(view->isVisible());

        library->upgradeGate->open();
        // The second signal, with false, marks the end. Up to here the gate kept the count at 1.
        QTRY_COMPARE(running.count(), 2);
        QCOMPARE(running.at(1).at(0).toBool(), false);
        QCOMPARE(view->message(), UpgradeFwController::succeededText());
        QCOMPARE(toldIn, QThread::currentThread());
        QVERIFY(view->isEnabled());
        // After a success the same device is not offered again, while after a failure the button
        // is enabled once more.
        QVERIFY(!view->getUpgradeButton()->isEnabled());
        QVERIFY(view->getCancelButton()->isEnabled());

        view->getCancelButton()->click();
        QVERIFY(!view->isVisible());
        // The end is signalled from the running thread's work, so the thread may still be
        // finishing; this waits for it.
        controller.wait();
    }

    void failedUpgradeAllowsAnotherAttemptAndAsksAgain()
    {
        UpgradeFwController controller;
        library->upgradableResult = Success;
        library->upgradeResult = ErrorFwUpgradeFailed;
        controller.checkUpgradable("FX3-0042");
        UpgradeFwView* view = controller.getView();
        view->getUpgradeButton()->click();
        QTRY_COMPARE(view->message(), UpgradeFwController::failedText());
        // The message and the end of the busy state are awaited separately, as the one may come
        // before the other.
        QTRY_VERIFY(!view->isBusy());
        QVERIFY(view->isEnabled());
        QVERIFY(view->getUpgradeButton()->isEnabled());

        // A new request asks the library again and follows its answer.
        controller.wait();
        library->upgradableResult = ErrorFwUpToDate;
        controller.checkUpgradable("FX3-0042");
        // Two calls for two requests show that the first answer was not kept for the same device.
        QCOMPARE(library->upgradableCalls.load(), 2);
        QCOMPARE(view->message(), QString("Device not upgradable."));
        QVERIFY(!view->getUpgradeButton()->isEnabled());
    }

    // Enter, where the user's keyboard sends it when the offer opens and
    // even on a focused UPGRADE, closes the dialog: the flash is rewritten
    // only on a deliberate click.
    void enterNeverStartsTheUpgrade()
    {
        library->upgradableResult = Success;
        for (const bool focusOnUpgrade : {false, true}) {
            UpgradeFwController controller;
            QSignalSpy asked(controller.getView(), &UpgradeFwView::sigUpgradeFw);
            controller.checkUpgradable("FX3-0042");
            UpgradeFwView* view = controller.getView();
            QVERIFY(view->getUpgradeButton()->isEnabled());
            view->show();
            view->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(view));
            if (focusOnUpgrade) {
                view->getUpgradeButton()->setFocus();
                QTRY_COMPARE(QApplication::focusWidget(), view->getUpgradeButton());
            }
            // The key goes to the widget that has the focus, as real input would, so there has to
            // be one first.
            QTRY_VERIFY(QApplication::focusWidget() != nullptr);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QTRY_VERIFY(!view->isVisible());
            QCOMPARE(asked.count(), 0);
            QVERIFY(!controller.isRunning());

            // A click still starts it.
            view->getUpgradeButton()->click();
            QCOMPARE(asked.count(), 1);
            QTRY_COMPARE(view->message(), UpgradeFwController::succeededText());
            controller.wait();
        }
    }

    // The program ending during an upgrade waits for the upgrade thread.
    void destructionWaitsForTheUpgrade()
    {
        // Created on the heap so that the test decides when the destructor runs.
        auto* controller = new UpgradeFwController();
        library->upgradableResult = Success;
        library->upgradeGate = std::make_shared<Gate>();
        controller->checkUpgradable("FX3-0042");
        controller->getView()->getUpgradeButton()->click();
        QTRY_VERIFY(library->upgradeGate->hasWaiter());
        // The opener keeps its own reference to the gate and opens it after 50 ms, while the
        // delete below is meant to be waiting. Destroying a QThread that is still running is a
        // fatal error in Qt, so a destructor that did not wait would end the program.
        std::thread opener([gate = library->upgradeGate]() {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            gate->open();
        });
        delete controller;
        // A std::thread that is destroyed without being joined terminates the program.
        opener.join();
    }

private:
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
    // Shared with the scoped installer, so a test can change answers and read counts while the
    // controller uses the same fake.
    std::shared_ptr<FakeDeviceLibrary> library;
    std::unique_ptr<ScopedDeviceLibrary> scoped;
};

QTEST_MAIN(UpgradeFwControllerTest)
#include "UpgradeFwControllerTest.moc"
