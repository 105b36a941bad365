/*
 * Builds a dialog with one centred label per device fact, then fills or hides the labels according
 * to the result code in the given record. The copy button reads the label texts back, so the
 * clipboard gets the same wording the dialog shows. The texts are set once, in the constructor,
 * and nothing here updates them later.
 */
#include "view/DeviceInfoDialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <cstdint>

namespace {

QString unsignedText(int32_t word)
{
    // The cast keeps the 32 bits and reads them as unsigned: a word of -1 becomes 4294967295.
    return QString::number(static_cast<uint32_t>(word));
}

} // namespace

DeviceInfoDialog::DeviceInfoDialog(
    bool connected, const QString& deviceId, const DeviceInfo& info, QWidget* parent)
    : MessageDialog(QStringLiteral("Device Info"), true, parent)
{
    deviceIdLabel = new QLabel(this);
    deviceIdLabel->setObjectName("deviceIdLabel");
    versionLabel = new QLabel(this);
    versionLabel->setObjectName("versionLabel");
    subversionLabel = new QLabel(this);
    subversionLabel->setObjectName("subversionLabel");
    fwVersionLabel = new QLabel(this);
    fwVersionLabel->setObjectName("fwVersionLabel");
    for (QLabel* label : {deviceIdLabel, versionLabel, subversionLabel, fwVersionLabel}) {
        label->setAlignment(Qt::AlignCenter);
        mainLayout->addWidget(label);
    }
    mainLayout->addSpacerItem(new QSpacerItem(0, 10, QSizePolicy::Fixed, QSizePolicy::Fixed));

    copyButton = new QPushButton(QStringLiteral("copy information to clipboard"), this);
    copyButton->setObjectName("copyButton");
    auto* copyRow = new QHBoxLayout();
    // An expanding spacer on either side keeps the button centred in its row.
    copyRow->addSpacerItem(
        new QSpacerItem(0, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Fixed));
    copyRow->addWidget(copyButton);
    copyRow->addSpacerItem(
        new QSpacerItem(0, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Fixed));
    mainLayout->addLayout(copyRow);
    connect(copyButton, &QPushButton::clicked, this, &DeviceInfoDialog::onCopyToClipboard);

    deviceIdLabel->setText(
        "Device ID: " + deviceId + (connected ? " (connected)" : " (not connected)"));
    switch (info.result) {
    case Success:
        // The numbers are unsigned; the library hands them over in 32-bit
        // signed words.
        versionLabel->setText("Device version: " + unsignedText(info.version));
        subversionLabel->setText("Device subversion: " + unsignedText(info.subversion));
        fwVersionLabel->setText("Firmware version: " + unsignedText(info.fwVersion));
        break;
    case ErrorDeviceTypeNotRecognized:
        // The version label carries the message, so only the other two are hidden.
        versionLabel->setText(QStringLiteral("Device not recognized"));
        subversionLabel->hide();
        fwVersionLabel->hide();
        break;
    case ErrorFeatureNotImplemented:
        versionLabel->hide();
        subversionLabel->hide();
        fwVersionLabel->hide();
        break;
    default:
        break;
    }

    addOkButton();
    // Centring comes last, when the labels that stay visible and the button are in place.
    centerOnParent(this, parent);
}

void DeviceInfoDialog::onCopyToClipboard()
{
    // Hidden labels are read too; one that was never given a text adds an empty line.
    const QStringList lines = {deviceIdLabel->text(), versionLabel->text(), subversionLabel->text(),
        fwVersionLabel->text()};
    QGuiApplication::clipboard()->setText(lines.join("\n"), QClipboard::Clipboard);
}
