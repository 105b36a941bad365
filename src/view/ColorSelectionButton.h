#ifndef TAVU_VIEW_COLORSELECTIONBUTTON_H
#define TAVU_VIEW_COLORSELECTIONBUTTON_H

#include <QColor>
#include <QPushButton>

// A small flat square button, 30 x 30 pixels, filled with a colour (white
// until one is set). The colour is the brush of its palette's Button role.
class ColorSelectionButton : public QPushButton {
    Q_OBJECT

public:
    explicit ColorSelectionButton(QWidget* parent = nullptr);

    // Fills the button with the colour in every colour group; its text is
    // black on light colours and white on dark ones.
    void setColor(const QColor& color);
};

#endif
