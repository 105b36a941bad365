#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLDROPITEMINTPARAM_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLDROPITEMINTPARAM_H

#include "protocol/ProtocolCtrlIntParam.h"
#include "view/protocol/ProtocolDropItemParam.h"

#include <QPointer>
#include <QSpinBox>

// An integer parameter: the counts of loop items. It may follow a
// natural-number control (kind 4).
class ProtocolDropItemIntParam : public ProtocolDropItemParam, public ProtocolCtrlIntParam {
    Q_OBJECT

public:
    // spinBox: set up by the item beforehand; it shows value at once.
    ProtocolDropItemIntParam(ProtocolItemCtrlManager* ctrlManager, int ctrlType, int value,
        const QString& name, QSpinBox* spinBox, const QString& unit);
    ~ProtocolDropItemIntParam() override;

    void setVisible(bool visible) override;
    void updateCtrlList() override;
    void readValue() override;
    void acceptValue() override;
    void restoreValue() override;

    ProtocolCtrlParam* ctrlParam() override { return this; }
    QObject* ctrlParamObject() override { return this; }
    double numericValue() const override { return value; }
    QAbstractSpinBox* getSpinBoxWidget() const override;

    QSpinBox* getSpinBox() const { return spinBox; }
    int getValue() const { return value; }
    int getCtrlSign() const { return ctrlSign; }
    // Sets the kept value and shows it in the spin box (which limits what it
    // shows to its range; the kept value stays as given).
    void setValue(int newValue);
    void setCtrlSign(int sign) override;

public slots:
    void onCtrlWidgetActivated(int cbxIdx) override;
    // The bound control's value times the sign, limited to the spin box's
    // range, becomes the kept value.
    void onSetCtrlValue(int cv) override;

private:
    bool followsKind() const { return ctrlType == NaturalNumCtrlKind; }

    int value;
    QPointer<QSpinBox> spinBox;
    int ctrlSign = 1;
};

#endif
