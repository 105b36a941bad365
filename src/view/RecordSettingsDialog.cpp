/*
 * Shows the recording options in widgets and keeps them in step with QSettings. The constructor
 * builds the widgets and then loads the stored values into them. Accepting writes the widgets to
 * the store, emits the same values as one structure and closes; rejecting loads the store again,
 * so abandoned edits are gone the next time the dialog opens. The widgets are thus the only
 * working copy, and the store holds the last accepted one.
 */
#include "view/RecordSettingsDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

// The key functions are shared by loading and saving. Changing a string orphans the values users
// have already stored, and the load then falls back to its default.
QString RecordSettingsDialog::addDateKey()
{
    return QStringLiteral("Protocol/Settings/addDate");
}

QString RecordSettingsDialog::recordFormatKey()
{
    return QStringLiteral("Protocol/Settings/recordFormat");
}

QString RecordSettingsDialog::voltageFormatKey()
{
    return QStringLiteral("Protocol/Settings/voltageFormat");
}

QString RecordSettingsDialog::voltageDecimationFactorKey()
{
    return QStringLiteral("Protocol/Settings/voltageDecimationFactor");
}

QString RecordSettingsDialog::recordDurationKey()
{
    return QStringLiteral("Protocol/Settings/recordDuration");
}

QString RecordSettingsDialog::chunkDurationKey()
{
    return QStringLiteral("Protocol/Settings/chunkDuration");
}

RecordSettingsDialog::RecordSettingsDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowFlags(Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("Recording properties"));

    auto* layout = new QVBoxLayout(this);

    auto* dateLayout = new QGridLayout();
    addDateCheckBox = new QCheckBox(QStringLiteral("Append date to file name"), this);
    addDateCheckBox->setObjectName("addDateCheckBox");
    dateLayout->addWidget(addDateCheckBox, 0, 0);
    layout->addLayout(dateLayout);

    auto* formatBox = new QGroupBox(QStringLiteral("File format"), this);
    auto* formatLayout = new QVBoxLayout(formatBox);
    fileFormatGroup = new QButtonGroup(this);
    fileFormatGroup->setExclusive(true);
    abfRadio = new QRadioButton(QStringLiteral(".abf"), formatBox);
    abfRadio->setObjectName("abfRadio");
    abfRadio->setChecked(true);
    fileFormatGroup->addButton(abfRadio);
    formatLayout->addWidget(abfRadio);
    layout->addWidget(formatBox);

    auto* dataBox = new QGroupBox(QStringLiteral("Data options"), this);
    auto* dataLayout = new QVBoxLayout(dataBox);
    voltageFormatGroup = new QButtonGroup(this);
    voltageFormatGroup->setExclusive(true);
    voltageWithCurrentRadio
        = new QRadioButton(QStringLiteral("Save full voltage with current"), dataBox);
    voltageWithCurrentRadio->setObjectName("voltageWithCurrentRadio");
    voltageSeparateRadio = new QRadioButton(
        QStringLiteral("Save voltage at reduced rate in a separate file"), dataBox);
    voltageSeparateRadio->setObjectName("voltageSeparateRadio");
    noVoltageRadio = new QRadioButton(QStringLiteral("Do not save voltage"), dataBox);
    noVoltageRadio->setObjectName("noVoltageRadio");
    // The three buttons form one exclusive group, so checking one unchecks the other two. Code
    // that sets a format therefore never has to clear the previous choice.
    for (QRadioButton* radio : {voltageWithCurrentRadio, voltageSeparateRadio, noVoltageRadio}) {
        voltageFormatGroup->addButton(radio);
        dataLayout->addWidget(radio);
        connect(radio, &QRadioButton::clicked, this, &RecordSettingsDialog::onVoltageFormatChanged);
    }
    auto* decimationRow = new QHBoxLayout();
    decimationRow->addWidget(new QLabel(QStringLiteral("Voltage decimation factor"), dataBox));
    decimationSpinBox = new QSpinBox(dataBox);
    decimationSpinBox->setObjectName("decimationSpinBox");
    // The factor starts at 2 because 1 would not reduce the rate. The range also guards loading: a
    // stored 1 shows as 2 and a stored 50000 as 10000.
    decimationSpinBox->setRange(2, 10000);
    decimationSpinBox->setValue(1000);
    decimationRow->addWidget(decimationSpinBox);
    dataLayout->addLayout(decimationRow);
    layout->addWidget(dataBox);

    auto* sizeBox = new QGroupBox(QStringLiteral("Data size"), this);
    auto* sizeLayout = new QVBoxLayout(sizeBox);
    auto* durationRow = new QHBoxLayout();
    durationRow->addWidget(new QLabel(QStringLiteral("Record for"), sizeBox));
    recordDurationSpinBox = new QDoubleSpinBox(sizeBox);
    recordDurationSpinBox->setObjectName("recordDurationSpinBox");
    recordDurationSpinBox->setRange(0.0, 1000000.0);
    recordDurationSpinBox->setSingleStep(0.1);
    recordDurationSpinBox->setDecimals(1);
    recordDurationSpinBox->setValue(0.0);
    // A spin box shows its special text in place of its minimum, so "Unlimited" stands for 0.0,
    // and value() still returns 0.0. Raising the minimum would move the text to another number and
    // leave no way to enter 0.
    recordDurationSpinBox->setSpecialValueText(QStringLiteral("Unlimited"));
    durationRow->addWidget(recordDurationSpinBox);
    durationRow->addWidget(new QLabel(QStringLiteral("s"), sizeBox));
    sizeLayout->addLayout(durationRow);
    auto* chunkRow = new QHBoxLayout();
    chunkRow->addWidget(new QLabel(QStringLiteral("Split file in chunks"), sizeBox));
    chunkDurationSpinBox = new QSpinBox(sizeBox);
    chunkDurationSpinBox->setObjectName("chunkDurationSpinBox");
    chunkDurationSpinBox->setRange(0, 1000000);
    chunkDurationSpinBox->setValue(0);
    // As above, 0 is shown as "Disabled" and is what gets stored and sent.
    chunkDurationSpinBox->setSpecialValueText(QStringLiteral("Disabled"));
    chunkRow->addWidget(chunkDurationSpinBox);
    chunkRow->addWidget(new QLabel(QStringLiteral("s"), sizeBox));
    sizeLayout->addLayout(chunkRow);
    sizeLabel
        = new QLabel(QStringLiteral("Recording size on disk: 0 MB (0 MB per chunk)"), sizeBox);
    sizeLabel->setObjectName("sizeLabel");
    sizeLabel->hide();
    sizeLayout->addWidget(sizeLabel);
    layout->addWidget(sizeBox);

    auto* buttonRow = new QHBoxLayout();
    auto* filler = new QWidget(this);
    filler->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    buttonRow->addWidget(filler);
    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName("okButton");
    okButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName("cancelButton");
    buttonRow->addWidget(okButton);
    buttonRow->addWidget(cancelButton);
    layout->addLayout(buttonRow);

    connect(okButton, &QPushButton::clicked, this, &RecordSettingsDialog::onAccept);
    connect(cancelButton, &QPushButton::clicked, this, &RecordSettingsDialog::onReject);

    // Comes last because it writes to widgets created above. QSettings without arguments uses the
    // application's organization and name, so these must be set before the dialog is constructed.
    onLoadSettings();
}

// Takes the same path as a click on "OK", so a caller can send the settings without the user
// pressing it.
void RecordSettingsDialog::emitSettings()
{
    onAccept();
}

RecordSettingsDialog::RecordSettings_t RecordSettingsDialog::shownSettings() const
{
    RecordSettings_t settings;
    settings.addDate = addDateCheckBox->isChecked();
    // The file format has a single choice, so its code is the constant 0 here and in
    // onSaveSettings, and onLoadSettings does not read the stored one.
    settings.recordFormat = 0;
    settings.voltageFormat = shownVoltageFormat();
    settings.voltageDecimationFactor = decimationSpinBox->value();
    settings.recordDuration = recordDurationSpinBox->value();
    settings.chunkDuration = static_cast<double>(chunkDurationSpinBox->value());
    return settings;
}

// Enables the factor field when the voltage goes to a separate file and disables it for the other
// two choices.
void RecordSettingsDialog::onVoltageFormatChanged()
{
    decimationSpinBox->setEnabled(voltageSeparateRadio->isChecked());
}

void RecordSettingsDialog::onFileSizeComputed(QString message)
{
    sizeLabel->setText(message);
}

void RecordSettingsDialog::onLoadSettings()
{
    QSettings settings;
    addDateCheckBox->setChecked(settings.value(addDateKey(), false).toBool());
    abfRadio->setChecked(true);
    // The codes are those of shownVoltageFormat. An absent or unreadable entry gives 0, and an
    // unknown one such as 7 takes the default branch, so one button always ends up checked.
    switch (settings.value(voltageFormatKey(), 0).toInt()) {
    case 1:
        voltageSeparateRadio->setChecked(true);
        break;
    case 2:
        noVoltageRadio->setChecked(true);
        break;
    default:
        voltageWithCurrentRadio->setChecked(true);
        break;
    }
    // Text that is not a number converts to 0, which the range turns into 2 here; for the chunk
    // duration below, 0 means no splitting.
    decimationSpinBox->setValue(
        static_cast<int>(settings.value(voltageDecimationFactorKey(), 1000u).toUInt()));
    recordDurationSpinBox->setValue(settings.value(recordDurationKey(), 0.0).toDouble());
    chunkDurationSpinBox->setValue(
        static_cast<int>(settings.value(chunkDurationKey(), 0u).toUInt()));
}

void RecordSettingsDialog::onSaveSettings()
{
    QSettings settings;
    settings.setValue(addDateKey(), addDateCheckBox->isChecked());
    settings.setValue(recordFormatKey(), 0);
    settings.setValue(voltageFormatKey(), shownVoltageFormat());
    settings.setValue(
        voltageDecimationFactorKey(), static_cast<unsigned int>(decimationSpinBox->value()));
    settings.setValue(recordDurationKey(), recordDurationSpinBox->value());
    settings.setValue(chunkDurationKey(), static_cast<unsigned int>(chunkDurationSpinBox->value()));
}

// The store is written before the signal goes out, so a directly connected slot that reads
// QSettings already finds the new values. The dialog closes last.
void RecordSettingsDialog::onAccept()
{
    onSaveSettings();
    emit sigSettingsSet(shownSettings());
    accept();
}

void RecordSettingsDialog::onReject()
{
    reject();
}

void RecordSettingsDialog::reject()
{
    // Every way of leaving without "OK" (Cancel, Esc, closing the window)
    // comes here: the widgets return to the stored values.
    onLoadSettings();
    QDialog::reject();
}

// These codes go into both the store and the emitted settings. They must match the switch in
// onLoadSettings, or a saved choice would come back as a different one.
int RecordSettingsDialog::shownVoltageFormat() const
{
    if (voltageSeparateRadio->isChecked()) {
        return 1;
    }
    if (noVoltageRadio->isChecked()) {
        return 2;
    }
    return 0;
}
