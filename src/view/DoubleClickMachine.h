#ifndef TAVU_VIEW_DOUBLECLICKMACHINE_H
#define TAVU_VIEW_DOUBLECLICKMACHINE_H

#include <Qt>

#include <qwt_picker_machine.h>

// A point-selection picker machine that selects the point of a double click
// of one mouse button and ignores every other event.
class DoubleClickMachine : public QwtPickerMachine {
public:
    explicit DoubleClickMachine(Qt::MouseButton button);

    QList<Command> transition(const QwtEventPattern& pattern, const QEvent* event) override;

private:
    Qt::MouseButton button_;
};

#endif
