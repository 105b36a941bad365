#ifndef TAVU_VIEW_UPGRADEFWVIEW_H
#define TAVU_VIEW_UPGRADEFWVIEW_H

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

// The firmware-upgrade dialog: a message, "UPGRADE" and "Cancel". While an
// upgrade runs the dialog is busy: it cannot be closed, by "Cancel", the
// Escape key or the window's close button, until the upgrade has ended.
class UpgradeFwView : public QDialog {
    Q_OBJECT

public:
    explicit UpgradeFwView(QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const;

    QString message() const;
    QPushButton* getUpgradeButton() const;
    QPushButton* getCancelButton() const;

    void reject() override;

signals:
    void sigUpgradeFw();

public slots:
    void onUpgradeAvailable(bool flag);
    void onSetMessage(QString message);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* messageLabel = nullptr;
    QPushButton* upgradeButton = nullptr;
    QPushButton* cancelButton = nullptr;
    bool busy = false;
};

#endif
