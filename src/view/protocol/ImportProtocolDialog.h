#ifndef TAVU_VIEW_PROTOCOL_IMPORTPROTOCOLDIALOG_H
#define TAVU_VIEW_PROTOCOL_IMPORTPROTOCOLDIALOG_H

#include "protocol/ProtocolRecords.h"
#include "view/protocol/ImpExpProtocolDialog.h"

#include <QStringList>

#include <vector>

// Chooses protocols of a protocols file to add to a protocol list. The rows
// are the protocols of the list's modality in the chosen file, decoded when
// the file is chosen and kept: the import adds these records, one per row.
// A file that cannot be read or decoded is reported and changes nothing.
class ImportProtocolDialog : public ImpExpProtocolDialog {
    Q_OBJECT

public:
    // names: the list's names; modality: 0 for the voltage list, otherwise
    // the current list.
    ImportProtocolDialog(const QStringList& names, int modality, QWidget* parent);

    // The decoded record of each row, in row order.
    const std::vector<YAML::ProtocolFields>& getRecords() const { return records; }

public slots:
    void onBrowse() override;

protected:
    void readSelectedFile() override;

private:
    std::vector<YAML::ProtocolFields> records;
};

#endif
