#ifndef TAVU_CONTROLLERS_UPGRADEFWCONTROLLER_H
#define TAVU_CONTROLLERS_UPGRADEFWCONTROLLER_H

#include "devicelib/core/ErrorCodes.h"

#include <QString>
#include <QThread>

#include <memory>
#include <mutex>

class UpgradeFwView;

// Asks the device library whether the selected device can take a firmware
// upgrade, shows the answer in its dialog and, when the user confirms, runs
// the upgrade in its own thread and reports the outcome. Lives for the whole
// run and can be used any number of times.
class UpgradeFwController : public QThread {
    Q_OBJECT

public:
    static QString upgradableText(const QString& deviceId);
    static QString notUpgradableText();
    static QString upgradingText();
    static QString succeededText();
    static QString failedText();

    UpgradeFwController();
    ~UpgradeFwController() override;

    // Stores the id, asks the library, fills the dialog and runs it modally;
    // returns when the dialog is closed.
    void checkUpgradable(const QString& deviceId);

    UpgradeFwView* getView() const;

signals:
    // The outcome for the dialog, in the GUI thread once an upgrade ended.
    void sigEnableView(bool flag);
    void sigUpgradeAvilable(bool flag);
    void sigSetMessage(QString text);
    // The device is being flashed (true) or no longer (false). While it is,
    // nothing else may talk to the device: MainController stops detection
    // and disables connecting.
    void sigUpgradeRunning(bool running);
    // From the upgrade thread: the upgrade ended and its result is kept. It
    // carries no argument: a queued argument is built in one thread and
    // read in another under Qt's own lock, which the thread checker does
    // not see; the result goes through stateMutex instead.
    void upgradeEnded();

public slots:
    void onUpgradeFw();

protected:
    void run() override;

private slots:
    // In the GUI thread: shows the kept result and ends the busy state.
    void onUpgradeEnded();

private:
    std::unique_ptr<UpgradeFwView> view;
    // True from the click on UPGRADE until its outcome is shown (GUI thread
    // only).
    bool upgrading = false;
    // Guards the id the next upgrade takes (written by the GUI thread, read
    // by the upgrade thread) and the result of the last one (the other way
    // round). A standard mutex, so that the checker sees the order, which
    // QThread::wait and Qt's queued signals hide from it.
    std::mutex stateMutex;
    QString deviceId;
    ErrorCodes_t upgradeResult = Success;
};

#endif
