#ifndef TAVU_VIEW_PROTOCOL_EXPORTPROTOCOLDIALOG_H
#define TAVU_VIEW_PROTOCOL_EXPORTPROTOCOLDIALOG_H

#include "view/protocol/ImpExpProtocolDialog.h"

#include <QStringList>

// Chooses rows of a protocol list and the file to write them into. The rows
// are the list's, built at once; a chosen destination that holds protocols
// of the list's modality marks the rows whose names it already holds.
class ExportProtocolDialog : public ImpExpProtocolDialog {
    Q_OBJECT

public:
    // modality: 0 for the voltage list, otherwise the current list.
    ExportProtocolDialog(const QStringList& names, int modality, QWidget* parent);

public slots:
    void onBrowse() override;

protected:
    void readSelectedFile() override;
};

#endif
