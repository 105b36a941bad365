/*
 * Builds the window shared by the import and export dialogs and decides when it may be accepted. A
 * derived class supplies the rows through buildRows, fills otherNames with the names on the other
 * side and marks the rows in clash. From then on a user's change in a row signals back here, the
 * whole selection is checked again and Ok is switched. After acceptance getSelection turns the
 * rows into parallel vectors.
 */
#include "view/protocol/ImpExpProtocolDialog.h"

#include "view/protocol/ImpExpProtocolsActionSelector.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char* const FolderKey = "Protocol/folder";

} // namespace

ImpExpProtocolDialog::ImpExpProtocolDialog(int modality, QWidget* parent)
    : QDialog(parent)
    , modalityFlag(modality)
    , modalityText(modality != 0 ? QStringLiteral("Current") : QStringLiteral("Voltage"))
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(450, 300);
    // Centres the dialog, which needs the size set above: for a parent centred on (800, 500) the
    // 450 by 300 dialog moves to (576, 351).
    if (parent != nullptr) {
        move(parent->geometry().center() - rect().center());
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);
    topLabel = new QLabel;
    layout->addWidget(topLabel);
    grid = new QGridLayout;
    grid->setSpacing(6);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(3, 3);
    layout->addLayout(grid);
    selectAllBox = new QCheckBox(QStringLiteral("Select all"));
    grid->addWidget(selectAllBox, 0, 0);
    layout->addStretch(1);
    auto* pathRow = new QHBoxLayout;
    pathRow->setContentsMargins(0, 0, 0, 0);
    pathRow->setSpacing(6);
    pathLabel = new QLabel;
    pathField = new QLineEdit;
    // The chosen file is what counts; the field only shows it.
    pathField->setReadOnly(true);
    browseButton = new QPushButton(QStringLiteral("Browse ..."));
    pathRow->addWidget(pathLabel);
    pathRow->addWidget(pathField);
    pathRow->addWidget(browseButton);
    layout->addLayout(pathRow);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
    layout->addWidget(buttonBox);

    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Uses clicked, which setChecked does not emit, so onCheckSelectAllCbox can update the box
    // without changing every row.
    connect(selectAllBox, &QCheckBox::clicked, this, &ImpExpProtocolDialog::onSelectAllCbox);
    connect(browseButton, &QPushButton::clicked, this, [this] { onBrowse(); });
}

ImpExpProtocolDialog::~ImpExpProtocolDialog()
{
    // The rows' widgets go with their selectors, while the grid exists.
    selectors.clear();
}

std::vector<ImpExpProtocolsActionSelector*> ImpExpProtocolDialog::getSelectors() const
{
    std::vector<ImpExpProtocolsActionSelector*> result;
    for (const auto& selector : selectors) {
        result.push_back(selector.get());
    }
    return result;
}

QString ImpExpProtocolDialog::browseFolder()
{
    return QSettings()
        .value(QLatin1String(FolderKey),
            QDir::homePath() + QStringLiteral("/") + QStringLiteral("TAVU")
                + QStringLiteral("/Protocols/"))
        .toString();
}

void ImpExpProtocolDialog::rememberFolder()
{
    selectedFolder = QFileInfo(selectedPath).absolutePath();
    QSettings().setValue(QLatin1String(FolderKey), selectedFolder);
}

void ImpExpProtocolDialog::addRow(std::unique_ptr<ImpExpProtocolsActionSelector> selector)
{
    // Connected before the move, since selector is null afterwards.
    connect(selector.get(), &ImpExpProtocolsActionSelector::checkAcceptability, this,
        &ImpExpProtocolDialog::onCheckAcceptability);
    connect(selector.get(), &ImpExpProtocolsActionSelector::checkSelectAllCbox, this,
        &ImpExpProtocolDialog::onCheckSelectAllCbox);
    selectors.push_back(std::move(selector));
}

void ImpExpProtocolDialog::clearRows()
{
    // Destroying the selectors deletes their widgets, which frees the grid rows for buildRows to
    // fill again.
    selectors.clear();
    rowNames.clear();
    rowCount = 0;
}

// Starts from the path and goes through the checked rows; a failed condition can only turn the
// result to false, and no later row turns it back.
void ImpExpProtocolDialog::onCheckAcceptability()
{
    bool acceptable = !pathField->text().isEmpty();
    QStringList targets;
    for (const auto& selector : selectors) {
        if (!selector->isChecked()) {
            continue;
        }
        // A row out of clash keeps its own name whatever its hidden combo says: an Overwrite
        // chosen for an earlier file does not count for a new file without that name.
        const int action = selector->isInClash() ? selector->getAction()
                                                 : ImpExpProtocolsActionSelector::SelectAction;
        if (selector->isInClash()) {
            if (action == ImpExpProtocolsActionSelector::SelectAction) {
                acceptable = false;
            }
            if (action == ImpExpProtocolsActionSelector::RenameTo
                && selector->getNewName().isEmpty()) {
                acceptable = false;
            }
        }
        // A skipped row ends under no name, so it is left out of the name checks.
        if (action == ImpExpProtocolsActionSelector::Skip) {
            continue;
        }
        const QString target = action == ImpExpProtocolsActionSelector::RenameTo
            ? selector->getNewName()
            : selector->getName();
        // Only an overwrite may take a name the other side holds, and no
        // two chosen rows may end with one name.
        if (action != ImpExpProtocolsActionSelector::Overwrite
            && std::find(otherNames.begin(), otherNames.end(), target) != otherNames.end()) {
            acceptable = false;
        }
        // With "ramp" checked and "step" renamed to "ramp", the second of them finds its target
        // already listed and Ok is disabled. An overwrite is checked here too.
        if (targets.contains(target)) {
            acceptable = false;
        }
        targets.append(target);
    }
    buttonBox->button(QDialogButtonBox::Ok)->setEnabled(acceptable);
}

void ImpExpProtocolDialog::onSelectAllCbox(bool selected)
{
    for (const auto& selector : selectors) {
        selector->setChecked(selected);
    }
    // Setting a row's check mark from code sends no signal to the dialog, so the check is made
    // once here, after all rows have changed.
    onCheckAcceptability();
}

void ImpExpProtocolDialog::onCheckSelectAllCbox()
{
    const bool all = std::all_of(selectors.begin(), selectors.end(),
        [](const auto& selector) { return selector->isChecked(); });
    selectAllBox->setChecked(all);
}

// Entry i of each vector describes row i, unchecked rows included, so callers can match them by
// index. An unchecked row can still have its overwrite entry set, so that entry counts only where
// selected is true.
void ImpExpProtocolDialog::getSelection(QString& path, std::vector<bool>& selected,
    std::vector<bool>& overwrite, std::vector<QString>& targetNames) const
{
    path = selectedPath;
    selected.clear();
    overwrite.clear();
    targetNames.clear();
    for (const auto& selector : selectors) {
        const int action = selector->isInClash() ? selector->getAction()
                                                 : ImpExpProtocolsActionSelector::SelectAction;
        selected.push_back(selector->isChecked() && action != ImpExpProtocolsActionSelector::Skip);
        overwrite.push_back(action == ImpExpProtocolsActionSelector::Overwrite);
        targetNames.push_back(action == ImpExpProtocolsActionSelector::RenameTo
                ? selector->getNewName()
                : selector->getName());
    }
}
