#ifndef TAVU_CONTROLLERS_UPGRADEFWCONTROLLER_H
#define TAVU_CONTROLLERS_UPGRADEFWCONTROLLER_H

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
    void sigEnableView(bool flag);
    void sigUpgradeAvilable(bool flag);
    void sigSetMessage(QString text);
    // The device is being flashed (true) or no longer (false). While it is,
    // nothing else may talk to the device: MainController stops detection
    // and disables connecting.
    void sigUpgradeRunning(bool running);

public slots:
    void onUpgradeFw();

protected:
    void run() override;

private slots:
    void onUpgradeEnded();

private:
    std::unique_ptr<UpgradeFwView> view;
    // The id the next upgrade takes: written by the GUI thread, read by the
    // upgrade thread. A standard mutex, so that the checker sees the order
    // (the end of an earlier upgrade thread it cannot see).
    std::mutex idMutex;
    QString deviceId;
};

#endif
