#ifndef TAVU_VIEW_RECORDSETTINGSDIALOG_H
#define TAVU_VIEW_RECORDSETTINGSDIALOG_H

#include "pipeline/RecordSettings.h"

#include <QDialog>
#include <QString>

class QButtonGroup;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

// The recording options: date in the names, file format, what happens to the
// voltage channels, the voltage decimation factor, the record duration and
// the chunk duration. They are kept in the settings store under
// "Protocol/Settings/" and handed to the recorder through sigSettingsSet.
class RecordSettingsDialog : public QDialog {
    Q_OBJECT

public:
    using RecordSettings_t = ::RecordSettings_t;

    static QString addDateKey();
    static QString recordFormatKey();
    static QString voltageFormatKey();
    static QString voltageDecimationFactorKey();
    static QString recordDurationKey();
    static QString chunkDurationKey();

    explicit RecordSettingsDialog(QWidget* parent = nullptr);

    // Stores the shown settings, sends them and closes the dialog.
    void emitSettings();

    // The settings the widgets show, as "OK" would send them.
    RecordSettings_t shownSettings() const;

    // Restores the stored values, then closes the dialog as rejected.
    void reject() override;

signals:
    void sigSettingsSet(RecordSettingsDialog::RecordSettings_t settings);

public slots:
    void onVoltageFormatChanged();
    void onFileSizeComputed(QString message);

private slots:
    void onLoadSettings();
    void onSaveSettings();
    void onAccept();
    void onReject();

private:
    int shownVoltageFormat() const;

    QCheckBox* addDateCheckBox = nullptr;
    QButtonGroup* fileFormatGroup = nullptr;
    QRadioButton* abfRadio = nullptr;
    QButtonGroup* voltageFormatGroup = nullptr;
    QRadioButton* voltageWithCurrentRadio = nullptr;
    QRadioButton* voltageSeparateRadio = nullptr;
    QRadioButton* noVoltageRadio = nullptr;
    QSpinBox* decimationSpinBox = nullptr;
    QDoubleSpinBox* recordDurationSpinBox = nullptr;
    QSpinBox* chunkDurationSpinBox = nullptr;
    QLabel* sizeLabel = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
};

#endif
