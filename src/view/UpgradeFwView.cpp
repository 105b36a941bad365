#include "view/UpgradeFwView.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

UpgradeFwView::UpgradeFwView(QWidget* parent)
    : QDialog(parent)
{
    setWindowFlags(Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("FW upgrade"));

    auto* layout = new QVBoxLayout(this);
    messageLabel = new QLabel(this);
    messageLabel->setObjectName("messageLabel");
    layout->addWidget(messageLabel);

    auto* buttons = new QHBoxLayout();
    upgradeButton = new QPushButton(QStringLiteral("UPGRADE"), this);
    upgradeButton->setEnabled(false);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    // Rewriting the board's flash takes a click on UPGRADE (or Space on it):
    // Cancel is the default button and takes the focus when the dialog
    // opens, and UPGRADE never becomes the default, so Enter closes the
    // dialog wherever the focus is.
    upgradeButton->setAutoDefault(false);
    cancelButton->setDefault(true);
    buttons->addWidget(upgradeButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);

    connect(upgradeButton, &QPushButton::clicked, this, &UpgradeFwView::sigUpgradeFw);
    connect(cancelButton, &QPushButton::clicked, this, &UpgradeFwView::reject);
}

void UpgradeFwView::setBusy(bool flag)
{
    busy = flag;
}

bool UpgradeFwView::isBusy() const
{
    return busy;
}

QString UpgradeFwView::message() const
{
    return messageLabel->text();
}

QPushButton* UpgradeFwView::getUpgradeButton() const
{
    return upgradeButton;
}

QPushButton* UpgradeFwView::getCancelButton() const
{
    return cancelButton;
}

void UpgradeFwView::reject()
{
    // Closing the dialog while the device is being flashed would let the
    // user connect to or unplug a device in the middle of its upgrade.
    if (busy) {
        return;
    }
    QDialog::reject();
}

void UpgradeFwView::closeEvent(QCloseEvent* event)
{
    if (busy) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void UpgradeFwView::onUpgradeAvailable(bool flag)
{
    upgradeButton->setEnabled(flag);
}

void UpgradeFwView::onSetMessage(QString text)
{
    messageLabel->setText(text);
}
