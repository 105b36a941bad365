#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLDROPITEMDOUBLEPARAM_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLDROPITEMDOUBLEPARAM_H

#include "protocol/ProtocolCtrlDoubleParam.h"
#include "view/protocol/ProtocolDropItemParam.h"

#include <QDoubleSpinBox>
#include <QPointer>

// A real-valued parameter: stimulus values, durations, frequencies. It may
// follow a voltage, current, time or frequency control (kinds 0 to 3).
class ProtocolDropItemDoubleParam : public ProtocolDropItemParam, public ProtocolCtrlDoubleParam {
    Q_OBJECT

public:
    // spinBox: set up by the item beforehand; it shows value at once.
    ProtocolDropItemDoubleParam(ProtocolItemCtrlManager* ctrlManager, int ctrlType, double value,
        const QString& name, QDoubleSpinBox* spinBox, const QString& unit);
    ~ProtocolDropItemDoubleParam() override;

    void setVisible(bool visible) override;
    void updateCtrlList() override;
    void readValue() override;
    void acceptValue() override;
    void restoreValue() override;

    ProtocolCtrlParam* ctrlParam() override { return this; }
    QObject* ctrlParamObject() override { return this; }
    double numericValue() const override { return value; }
    QAbstractSpinBox* getSpinBoxWidget() const override;

    QDoubleSpinBox* getSpinBox() const { return spinBox; }
    double getValue() const { return value; }
    double getCtrlSign() const { return ctrlSign; }
    // Sets the kept value and shows it in the spin box.
    void setValue(double newValue);
    void setCtrlSign(double sign) override;

public slots:
    void onCtrlWidgetActivated(int cbxIdx) override;
    // The bound control's value times the sign, limited to the spin box's
    // range, becomes the kept value.
    void onSetCtrlValue(double cv) override;

private:
    bool followsKind() const
    {
        return ctrlType >= VoltageCtrlKind && ctrlType <= FrequencyCtrlKind;
    }
    double ctrlValueOfIndex(int idx) const;

    double value;
    QPointer<QDoubleSpinBox> spinBox;
    double ctrlSign = 1.0;
};

#endif
