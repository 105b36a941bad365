/*
 * Builds and runs one row of the import or export grid. User edits in its widgets are turned into
 * two signals, which the dialog answers by reading the row back through its getters. The row keeps
 * no copy of the choices: the name, check mark, action and new name live in the widgets, and only
 * the clash flag is stored beside them.
 */
#include "view/protocol/ImpExpProtocolsActionSelector.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

ImpExpProtocolsActionSelector::ImpExpProtocolsActionSelector(const QString& name, QGridLayout* grid,
    int gridRow, const QString& clashText, const QString& skipText)
    : QObject(nullptr)
    , selectCheckBox(new QCheckBox(name))
    , clashLabel(new QLabel(clashText))
    , actionComboBox(new QComboBox)
    , newNameEdit(new QLineEdit)
{
    selectCheckBox->setChecked(false);
    // The order of the entries must match the Action enum, because getAction returns the index
    // itself; only the text of entry 1 differs between the dialogs.
    actionComboBox->addItems(
        {QStringLiteral("<Select action>"), QStringLiteral("Don't save/Don't import"),
            QStringLiteral("Overwrite"), QStringLiteral("Rename to")});
    actionComboBox->setItemText(Skip, skipText);
    newNameEdit->setPlaceholderText(QStringLiteral("type new protocol name"));
    grid->addWidget(selectCheckBox, gridRow, 0);
    grid->addWidget(clashLabel, gridRow, 1);
    grid->addWidget(actionComboBox, gridRow, 2);
    grid->addWidget(newNameEdit, gridRow, 3);
    setInClash(false);

    connect(selectCheckBox, &QCheckBox::clicked, this, [this] {
        emit checkAcceptability();
        emit checkSelectAllCbox();
    });
    connect(
        actionComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int idx) {
            onComboBoxChanged(idx);
            emit checkAcceptability();
        });
    connect(newNameEdit, &QLineEdit::textChanged, this, [this] { emit checkAcceptability(); });
}

ImpExpProtocolsActionSelector::~ImpExpProtocolsActionSelector()
{
    // The dialog also owns these widgets through its grid; if it has already deleted one, the
    // QPointer is null and delete does nothing.
    delete selectCheckBox.data();
    delete clashLabel.data();
    delete actionComboBox.data();
    delete newNameEdit.data();
}

// Emits nothing itself, so the caller must run the acceptability check afterwards. The combo keeps
// its entry, which is why a row coming back into clash with "Rename to" chosen gets its name field
// enabled at once.
void ImpExpProtocolsActionSelector::setInClash(bool clash)
{
    inClash = clash;
    clashLabel->setVisible(clash);
    actionComboBox->setVisible(clash);
    newNameEdit->setVisible(clash);
    newNameEdit->setEnabled(clash && actionComboBox->currentIndex() == RenameTo);
}

QString ImpExpProtocolsActionSelector::getName() const
{
    return selectCheckBox->text();
}

bool ImpExpProtocolsActionSelector::isChecked() const
{
    return selectCheckBox->isChecked();
}

void ImpExpProtocolsActionSelector::setChecked(bool checked)
{
    selectCheckBox->setChecked(checked);
}

int ImpExpProtocolsActionSelector::getAction() const
{
    return actionComboBox->currentIndex();
}

QString ImpExpProtocolsActionSelector::getNewName() const
{
    return newNameEdit->text();
}

void ImpExpProtocolsActionSelector::onComboBoxChanged(int idx)
{
    newNameEdit->setEnabled(idx == RenameTo);
}

// buildRows creates rows with exactly these three arguments, so a row class must keep this
// constructor signature.
ExportProtocolsActionSelector::ExportProtocolsActionSelector(
    const QString& name, QGridLayout* grid, int gridRow)
    : ImpExpProtocolsActionSelector(name, grid, gridRow,
        QStringLiteral("Already in destination file"), QStringLiteral("Don't save"))
{ }

ImportProtocolsActionSelector::ImportProtocolsActionSelector(
    const QString& name, QGridLayout* grid, int gridRow)
    : ImpExpProtocolsActionSelector(
        name, grid, gridRow, QStringLiteral("Already in GUI"), QStringLiteral("Don't import"))
{ }
