#ifndef TAVU_VIEW_CLAMPINGDOUBLESPINBOX_H
#define TAVU_VIEW_CLAMPINGDOUBLESPINBOX_H

#include <QDoubleSpinBox>

// A double spin box that takes a typed number beyond its range and, when
// editing ends, clamps it to the nearest limit: 250 typed into a box of 0 to
// 100 gives 100 (a plain spin box refuses the last key and gives 25).
// Everything else is typed as in a plain spin box.
class ClampingDoubleSpinBox : public QDoubleSpinBox {
    Q_OBJECT

public:
    using QDoubleSpinBox::QDoubleSpinBox;

    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

private:
    // The number input holds, in the box's locale; false when it holds none.
    bool number(const QString& input, double& value) const;
};

#endif
