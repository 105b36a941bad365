#ifndef TAVU_VIEW_DEVICEINFODIALOG_H
#define TAVU_VIEW_DEVICEINFODIALOG_H

#include "view/DeviceInfo.h"
#include "view/MessageDialog.h"

class QLabel;
class QPushButton;

// What the selected device reports about itself (id, version, subversion,
// firmware version), with a button that copies it to the clipboard. The
// dialog shows the information it is given; its opener asks the device
// library for it.
class DeviceInfoDialog : public MessageDialog {
    Q_OBJECT

public:
    DeviceInfoDialog(
        bool connected, const QString& deviceId, const DeviceInfo& info, QWidget* parent = nullptr);

private slots:
    void onCopyToClipboard();

private:
    QLabel* deviceIdLabel = nullptr;
    QLabel* versionLabel = nullptr;
    QLabel* subversionLabel = nullptr;
    QLabel* fwVersionLabel = nullptr;
    QPushButton* copyButton = nullptr;
};

#endif
