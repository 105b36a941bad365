#include "controllers/UpgradeFwController.h"

#include "controllers/DeviceLibrary.h"
#include "ui/ModalSeam.h"
#include "view/UpgradeFwView.h"

QString UpgradeFwController::upgradableText(const QString& id)
{
    return "The device " + id
        + " can be upgraded.\nClick UPGRADE to start the firmware upgrade procedure.\nThe upgrade "
          "can take several "
          "minutes, please keep the device\nplugged and the computer connected to the power "
          "supply\nuntil the "
          "procedure has finished.";
}

QString UpgradeFwController::notUpgradableText()
{
    return QStringLiteral("Device not upgradable.");
}

QString UpgradeFwController::upgradingText()
{
    return QStringLiteral("Upgrading...\nPlease do not disconnect");
}

QString UpgradeFwController::succeededText()
{
    return QStringLiteral(
        "Device successfully upgraded!\nPlease unplug the device and plug it\nback before "
        "connecting to it.");
}

QString UpgradeFwController::failedText()
{
    return QStringLiteral(
        "Device upgrade failed.\nIf you have tried this more than\nonce please follow the "
        "installation\nguide available at our website.");
}

UpgradeFwController::UpgradeFwController()
    : view(std::make_unique<UpgradeFwView>())
{
    view->hide();
    connect(view.get(), &UpgradeFwView::sigUpgradeFw, this, &UpgradeFwController::onUpgradeFw);
    connect(this, &UpgradeFwController::sigEnableView, view.get(), &UpgradeFwView::setEnabled);
    connect(this, &UpgradeFwController::sigUpgradeAvilable, view.get(),
        &UpgradeFwView::onUpgradeAvailable);
    connect(this, &UpgradeFwController::sigSetMessage, view.get(), &UpgradeFwView::onSetMessage);
    // Queued when the upgrade thread emits: the outcome is shown in the GUI
    // thread, the thread of this object.
    connect(this, &UpgradeFwController::upgradeEnded, this, &UpgradeFwController::onUpgradeEnded);
}

UpgradeFwController::~UpgradeFwController()
{
    wait();
    // The upgrade thread's last step released the lock: taking it orders
    // everything that thread did before the controller goes, for the thread
    // checker too, which does not see QThread::wait.
    std::lock_guard<std::mutex> lock(stateMutex);
}

void UpgradeFwController::checkUpgradable(const QString& id)
{
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        deviceId = id;
    }
    const ErrorCodes_t ret
        = DeviceLibrary::current()->isDeviceUpgradable(id.toUtf8().toStdString());
    if (ret != Success) {
        view->onUpgradeAvailable(false);
        view->onSetMessage(notUpgradableText());
    } else {
        view->onUpgradeAvailable(true);
        view->onSetMessage(upgradableText(id));
    }
    ModalSeam::exec(*view);
}

UpgradeFwView* UpgradeFwController::getView() const
{
    return view.get();
}

void UpgradeFwController::onUpgradeFw()
{
    if (upgrading) {
        return;
    }
    upgrading = true;
    // An earlier upgrade's thread has shown its outcome and may still be
    // returning from run(): a thread still running would not start again.
    wait();
    view->setEnabled(false);
    view->setBusy(true);
    view->onSetMessage(upgradingText());
    emit sigUpgradeRunning(true);
    start(QThread::InheritPriority);
}

void UpgradeFwController::run()
{
    QString id;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        id = deviceId;
    }
    const ErrorCodes_t ret = DeviceLibrary::current()->upgradeDevice(id.toUtf8().toStdString());
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        upgradeResult = ret;
    }
    emit upgradeEnded();
    // The last step under the lock, which the destructor takes after its
    // wait: the emit, which reads this object, is then ordered before the
    // object goes.
    std::lock_guard<std::mutex> lock(stateMutex);
}

void UpgradeFwController::onUpgradeEnded()
{
    ErrorCodes_t ret;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        ret = upgradeResult;
    }
    emit sigEnableView(true);
    emit sigUpgradeAvilable(ret != Success);
    emit sigSetMessage(ret == Success ? succeededText() : failedText());
    view->setBusy(false);
    upgrading = false;
    emit sigUpgradeRunning(false);
}
