#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLDROPITEMPARAM_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLDROPITEMPARAM_H

// One numeric parameter of a drop item's property panel: a name label, a spin
// box, a unit label and a control selector through which the value can follow
// a protocol-wide control of the parameter's kind, as it is or negated.
//
// Selector entries: 0 is "<No controls>"; for the k-th control of the kind
// (from 0), entry 2k + 1 is its name (sign +1) and entry 2k + 2 is "- " and
// the name (sign -1).
//
// The parameter makes its labels and selector, the item makes the spin box;
// all four belong to the property dialog once the item has placed them in its
// grid. A widget that no dialog took is deleted with the parameter.

#include <QComboBox>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

class ProtocolCtrl;
class ProtocolCtrlParam;
class ProtocolItemCtrlManager;
class QAbstractSpinBox;

class ProtocolDropItemParam : public QObject {
    Q_OBJECT

public:
    // Kinds of control a parameter may follow.
    enum CtrlKind : int {
        VoltageCtrlKind = 0,
        CurrentCtrlKind = 1,
        TimeCtrlKind = 2,
        FrequencyCtrlKind = 3,
        NaturalNumCtrlKind = 4,
        NoCtrlKind = 5
    };

    static const char* const NoControlsText; // "<No controls>"
    static const char* const NegatedPrefix; // "- "

    ~ProtocolDropItemParam() override;

    // Shows or hides the whole row.
    virtual void setVisible(bool visible) = 0;
    // Refills the selector with the controls of the parameter's kind.
    virtual void updateCtrlList() = 0;
    // The kept value becomes the spin box's value.
    virtual void readValue() = 0;
    // Takes the spin box's value unless bound, then binds the chosen control.
    virtual void acceptValue() = 0;
    // Throws away what was changed in the panel since the last accept.
    virtual void restoreValue() = 0;

    // The parameter as the control binder sees it.
    virtual ProtocolCtrlParam* ctrlParam() = 0;
    // The kept value as a double (ints converted).
    virtual double numericValue() const = 0;

    int getCtrlType() const { return ctrlType; }
    bool isVisible() const { return visible; }
    ProtocolCtrl* getBoundCtrl() const { return boundCtrl; }

    QLabel* getNameLabel() const { return nameLabel; }
    QLabel* getUnitLabel() const { return unitLabel; }
    QComboBox* getCtrlComboBox() const { return ctrlComboBox; }
    virtual QAbstractSpinBox* getSpinBoxWidget() const = 0;

    void setName(const QString& name);
    void setUnit(const QString& unit);

signals:
    void setWidgetString();

public slots:
    virtual void onCtrlWidgetActivated(int cbxIdx) = 0;

protected:
    ProtocolDropItemParam(ProtocolItemCtrlManager* ctrlManager, int ctrlType, const QString& name,
        const QString& unit);

    // Fetches the current controls of the parameter's kind from the binder
    // (kinds 0 to 3 for double parameters, 4 for int parameters; others and
    // a missing binder give none) and rebuilds the selector from them,
    // selecting the bound control's entry. Returns whether the bound control
    // is still in the list; boundCtrl is cleared when it is not.
    bool refillSelector(bool followsKind, bool negatedSelectable);
    // Selects the entry of the bound control, or entry 0 when unbound.
    void selectBoundEntry(double sign);
    void showRow(bool show);

    ProtocolItemCtrlManager* ctrlManager;
    int ctrlType;
    QPointer<QLabel> nameLabel;
    QPointer<QLabel> unitLabel;
    QPointer<QComboBox> ctrlComboBox;
    bool visible = true;
    ProtocolCtrl* boundCtrl = nullptr;
    std::vector<ProtocolCtrl*>* ctrlList = nullptr;
};

#endif
