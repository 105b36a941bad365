#ifndef TAVU_VIEW_PROTOCOL_IMPEXPPROTOCOLSACTIONSELECTOR_H
#define TAVU_VIEW_PROTOCOL_IMPEXPPROTOCOLSACTIONSELECTOR_H

// One row of the import and export dialogs: a check box with the protocol's
// name and, while the name exists on the other side, a clash label, the
// action that resolves the clash (skip it, overwrite, rename) and the new
// name. The row's widgets sit in the dialog's grid; the selector deletes
// them when it goes.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QString>

class QGridLayout;

class ImpExpProtocolsActionSelector : public QObject {
    Q_OBJECT

public:
    // The combo's entries.
    enum Action { SelectAction = 0, Skip = 1, Overwrite = 2, RenameTo = 3 };

    ~ImpExpProtocolsActionSelector() override;

    void setInClash(bool clash);
    bool isInClash() const { return inClash; }
    QString getName() const;
    bool isChecked() const;
    void setChecked(bool checked);
    // The combo's entry (whether or not the row is in clash).
    int getAction() const;
    QString getNewName() const;

    QCheckBox* getSelectCheckBox() const { return selectCheckBox; }
    QLabel* getClashLabel() const { return clashLabel; }
    QComboBox* getActionComboBox() const { return actionComboBox; }
    QLineEdit* getNewNameEdit() const { return newNameEdit; }

signals:
    void checkAcceptability();
    void checkSelectAllCbox();

public slots:
    void onComboBoxChanged(int idx);

protected:
    // Builds the row in grid row gridRow; clashText and skipText are the
    // texts of the clash label and of entry 1.
    ImpExpProtocolsActionSelector(const QString& name, QGridLayout* grid, int gridRow,
        const QString& clashText, const QString& skipText);

private:
    QPointer<QCheckBox> selectCheckBox;
    QPointer<QLabel> clashLabel;
    QPointer<QComboBox> actionComboBox;
    QPointer<QLineEdit> newNameEdit;
    bool inClash = false;
};

// A row of the export dialog.
class ExportProtocolsActionSelector : public ImpExpProtocolsActionSelector {
    Q_OBJECT

public:
    ExportProtocolsActionSelector(const QString& name, QGridLayout* grid, int gridRow);
};

// A row of the import dialog.
class ImportProtocolsActionSelector : public ImpExpProtocolsActionSelector {
    Q_OBJECT

public:
    ImportProtocolsActionSelector(const QString& name, QGridLayout* grid, int gridRow);
};

#endif
