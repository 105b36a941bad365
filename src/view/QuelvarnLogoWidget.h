#ifndef TAVU_VIEW_QUELVARNLOGOWIDGET_H
#define TAVU_VIEW_QUELVARNLOGOWIDGET_H

#include <QWidget>

class QLabel;

// The maker's logo, centred and scaled to the widget's width; shown in the
// main window while no device is connected.
class QuelvarnLogoWidget : public QWidget {
    Q_OBJECT

public:
    explicit QuelvarnLogoWidget(QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* logoLabel = nullptr;
};

#endif
