/*
 * Lets the user pick protocols from a file to add to a list. The names already in the list are
 * fixed at construction, while rows appear only once a file has been loaded. Choosing a file
 * decodes it, keeps the records of the dialog's modality, builds one row per record and marks
 * clashes with the list, in that order.
 */
#include "view/protocol/ImportProtocolDialog.h"

#include "protocol/ProtocolFile.h"
#include "ui/ErrorManager.h"
#include "ui/ModalSeam.h"
#include "view/protocol/ImpExpProtocolsActionSelector.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

ImportProtocolDialog::ImportProtocolDialog(const QStringList& names, int modality, QWidget* parent)
    : ImpExpProtocolDialog(modality, parent)
{
    setWindowTitle(
        QStringLiteral("Import ") + modalityText.toLower() + QStringLiteral(" protocols"));
    topLabel->setText(QStringLiteral("Select protocols to be imported"));
    pathLabel->setText(QStringLiteral("Import from:"));
    otherNames.assign(names.begin(), names.end());
}

void ImportProtocolDialog::onBrowse()
{
    selectedPath = ModalSeam::getOpenFileName(
        this, QStringLiteral("Select import file"), browseFolder(), QStringLiteral("*.yaml"));
    if (selectedPath.isEmpty()) {
        return;
    }
    rememberFolder();
    readSelectedFile();
}

void ImportProtocolDialog::readSelectedFile()
{
    // A file that cannot be used changes nothing: the rows and the file
    // shown stay, and they are what an accepted dialog imports.
    const QString notRead = QStringLiteral("The protocols file was not read");
    const QString chosen = selectedPath;
    // The comparison is case-sensitive, so a name ending in .YAML is refused.
    if (!chosen.endsWith(QStringLiteral(".yaml"))) {
        // The field still shows the last file that loaded, so this brings the path back in step
        // with the rows on screen.
        selectedPath = pathField->text();
        ErrorManager shown(notRead,
            QStringLiteral("Protocols are imported from files ending in .yaml, not from ")
                + QDir::toNativeSeparators(chosen) + QStringLiteral("."));
        return;
    }
    YAML::Protocols file;
    QString error;
    if (!ProtocolFile::load(chosen, file, &error)) {
        selectedPath = pathField->text();
        ErrorManager shown(notRead, error);
        return;
    }

    pathField->setText(selectedPath);
    records.clear();
    std::vector<QString> names;
    if (modalityFlag != 0) {
        records.assign(file.currentProtocols.begin(), file.currentProtocols.end());
    } else {
        records.assign(file.voltageProtocols.begin(), file.voltageProtocols.end());
    }
    // Names follow the order of records, so row i stands for records[i].
    for (const YAML::ProtocolFields& record : records) {
        names.push_back(QString::fromStdString(record.name));
    }
    buildRows<ImportProtocolsActionSelector>(names);
    // New rows start out of clash, so the marks are set after buildRows and before the check that
    // reads them.
    for (const auto& selector : selectors) {
        selector->setInClash(std::find(otherNames.begin(), otherNames.end(), selector->getName())
            != otherNames.end());
    }
    onCheckAcceptability();
}
