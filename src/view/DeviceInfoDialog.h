#ifndef TAVU_VIEW_DEVICEINFODIALOG_H
#define TAVU_VIEW_DEVICEINFODIALOG_H

#include "view/MessageDialog.h"

class QLabel;
class QPushButton;

// What the selected device reports about itself (id, version, subversion,
// firmware version), with a button that copies it to the clipboard.
class DeviceInfoDialog : public MessageDialog {
    Q_OBJECT

public:
    DeviceInfoDialog(bool connected, const QString& deviceId, QWidget* parent = nullptr);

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
