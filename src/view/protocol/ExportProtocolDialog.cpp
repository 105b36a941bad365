/*
 * Lets the user pick protocols and a destination file for an export. The rows are built once, in
 * the constructor, and stay when another file is browsed; only their clash marks are recomputed,
 * from the names found in that file. The base class then decides whether Ok is available.
 */
#include "view/protocol/ExportProtocolDialog.h"

#include "protocol/ProtocolFile.h"
#include "protocol/ProtocolSequences.h"
#include "ui/ModalSeam.h"
#include "view/protocol/ImpExpProtocolsActionSelector.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

ExportProtocolDialog::ExportProtocolDialog(const QStringList& names, int modality, QWidget* parent)
    : ImpExpProtocolDialog(modality, parent)
{
    setWindowTitle(
        QStringLiteral("Export ") + modalityText.toLower() + QStringLiteral(" protocols"));
    topLabel->setText(QStringLiteral("Select protocols to be exported"));
    pathLabel->setText(QStringLiteral("Save to:"));
    buildRows<ExportProtocolsActionSelector>(std::vector<QString>(names.begin(), names.end()));
}

void ExportProtocolDialog::onBrowse()
{
    selectedPath = ModalSeam::getSaveFileName(this, QStringLiteral("Select export file"),
        browseFolder(), QStringLiteral("*.yaml"), false);
    if (selectedPath.isEmpty()) {
        return;
    }
    rememberFolder();
    readSelectedFile();
}

void ExportProtocolDialog::readSelectedFile()
{
    // A destination that does not exist yet leaves this list empty, so no row is in clash.
    otherNames.clear();
    YAML::Protocols destination;
    if (QFileInfo::exists(selectedPath) && ProtocolFile::load(selectedPath, destination)) {
        const std::vector<std::string> names = modalityFlag != 0
            ? YAML::getCurrentProtocolNames(destination)
            : YAML::getVoltageProtocolNames(destination);
        for (const std::string& name : names) {
            otherNames.push_back(QString::fromStdString(name));
        }
    }
    for (const auto& selector : selectors) {
        selector->setInClash(std::find(otherNames.begin(), otherNames.end(), selector->getName())
            != otherNames.end());
    }
    // Must precede the check, which keeps Ok disabled while this field is empty.
    pathField->setText(selectedPath);
    onCheckAcceptability();
}
