#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLDROPCONTROLITEM_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLDROPCONTROLITEM_H

// Protocol-wide controls: named values of five kinds (voltage, current, time,
// frequency, natural number) that stimulus and loop parameters may follow,
// as they are or negated. Each control's panel holds its name and value; the
// value editor's changes are passed on at once through valueChanged, so bound
// parameters follow the control while its panel is edited.
//
// A new control is named after its kind's counter ("voltage ctrl%1", ...),
// one counter per kind for the whole run, skipping names that a control of
// the protocol already has. Bindings are stored by name, so accepting a new
// name that another control holds, that starts with "- " or that equals
// "<No controls>" is refused with the reason shown in the panel.

#include "protocol/ProtocolCtrl.h"
#include "view/protocol/ProtocolDropItem.h"

class QLineEdit;
class QSpinBox;

class ProtocolDropControlItem : public ProtocolDropItem, public ProtocolCtrl {
    Q_OBJECT

public:
    // One row of the table of control kinds.
    struct Kind {
        int ctrlType;
        const char* icon;
        const char* title;
        const char* description;
        const char* namePattern;
        double defaultValue;
        // The value editor's range and mode; unused by the natural number.
        enum RangeSource { StimulusRange, TimeRange, FrequencyRange, NoRange };
        RangeSource range;
        int mode;
    };

    void openPropertyDialog() override;
    QString getCtrlName() const override { return name; }
    // Voltage and current controls: the value editor gets the range in the
    // symmetric mode and its unit, then the panel is accepted. Other kinds:
    // nothing.
    void setStimulusRange(RangedMeasurement_t range) override;

    double getValue() const { return value; }
    QString getLabelText() const;

    QObject* ctrlObject() override { return this; }
    double getCtrlValue() const override { return value; }
    int getCtrlIntValue() const override { return intValue; }

    QLineEdit* getNameEdit() const { return nameEdit; }
    QDoubleSpinBox* getValueSpinBox() const { return valueSpinBox; }
    QSpinBox* getIntSpinBox() const { return intSpinBox; }
    QLabel* getUnitLabel() const { return unitLabel; }
    // The reason a name was refused; hidden while there is none.
    QLabel* getNameErrorLabel() const { return nameErrorLabel; }

    // Why a name cannot be taken by this control, or the empty text when it
    // can: another control of the protocol holds it, it starts with "- ", or
    // it is "<No controls>".
    QString nameRefusal(const QString& candidate) const;

signals:
    void valueChanged(int value);
    void valueChanged(double value);

public slots:
    void onSetString() override;
    // Takes the name and value (a refused new name takes nothing and keeps
    // the panel open); does not emit valueChanged.
    void onAcceptPropertyDialog() override;
    void onRejectPropertyDialog() override;
    void onUpdateHold(double value) override;

protected:
    ProtocolDropControlItem(const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager,
        double holding, int stimulusModality, int listItemType, const Kind& kind);

    // The names of every other control of the protocol, all kinds.
    QStringList otherCtrlNames() const;
    // The value editor's value taken into the kept value.
    virtual void takeEditorValue();
    // The kept value shown in the value editor again.
    virtual void showKeptValue();
    void showNameRefusal(const QString& reason);

    QString name;
    int intValue = 1;
    double value = 0.0;
    QLineEdit* nameEdit = nullptr;
    QSpinBox* intSpinBox = nullptr;
    QDoubleSpinBox* valueSpinBox = nullptr;
    QLabel* unitLabel = nullptr;
    QLabel* nameErrorLabel = nullptr;
};

// A voltage control (list-item type 1128): default 100, the voltage range.
class ProtocolDropVoltageControlItem : public ProtocolDropControlItem {
    Q_OBJECT

public:
    ProtocolDropVoltageControlItem(const ProtocolDeviceInfo* device,
        ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType);
};

// A current control (list-item type 1129): default 1, the current range.
class ProtocolDropCurrentControlItem : public ProtocolDropControlItem {
    Q_OBJECT

public:
    ProtocolDropCurrentControlItem(const ProtocolDeviceInfo* device,
        ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType);
};

// A time control (list-item type 1130): default 100 ms, the time range in
// the symmetric mode.
class ProtocolDropTimeControlItem : public ProtocolDropControlItem {
    Q_OBJECT

public:
    ProtocolDropTimeControlItem(const ProtocolDeviceInfo* device,
        ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType);
};

// A frequency control (list-item type 1131): default 10 Hz, within the
// frequency range.
class ProtocolDropFrequencyControlItem : public ProtocolDropControlItem {
    Q_OBJECT

public:
    ProtocolDropFrequencyControlItem(const ProtocolDeviceInfo* device,
        ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType);
};

// A natural-number control (list-item type 1132): 1 to 100, default 1.
class ProtocolDropNaturalNumControlItem : public ProtocolDropControlItem {
    Q_OBJECT

public:
    ProtocolDropNaturalNumControlItem(const ProtocolDeviceInfo* device,
        ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType);

    int getValue() const { return intValue; }

public slots:
    void onSetString() override;

protected:
    void takeEditorValue() override;
    void showKeptValue() override;
};

#endif
