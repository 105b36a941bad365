#ifndef TAVU_VIEW_LEFTRIGHTMOUSEPUSHBUTTON_H
#define TAVU_VIEW_LEFTRIGHTMOUSEPUSHBUTTON_H

#include <QPushButton>

// A push button that tells left and right presses apart: clicked(true) at a
// left press, clicked(false) at a right press, nothing for other buttons. It
// reacts at the press and never looks pressed; the release emits nothing.
class LeftRightMousePushButton : public QPushButton {
    Q_OBJECT

public:
    explicit LeftRightMousePushButton(QWidget* parent = nullptr);

private slots:
    void mousePressEvent(QMouseEvent* e) override;
};

#endif
