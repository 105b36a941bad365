#ifndef TAVU_VIEW_BASEPLOT_H
#define TAVU_VIEW_BASEPLOT_H

#include <QString>

#include <qwt_plot.h>

class QwtTextLabel;

// A plain plot with the common look and three unit labels over its canvas:
// label A top right, label B bottom right, label C top left. It reacts to no
// mouse gesture.
class BasePlot : public QwtPlot {
    Q_OBJECT

public:
    BasePlot(const QString& labelA, const QString& labelB, const QString& labelC,
        QWidget* parent = nullptr);

    // Axis 0 sets label C (left-aligned), 1 label A (right-aligned), 2 label
    // B (left-aligned); other axes are ignored. The label shows "[unit]".
    void setAxisUnit(const QString& unit, int axis);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void updateLayout() override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void placeLabels();

    QwtTextLabel* labelA_ = nullptr;
    QwtTextLabel* labelB_ = nullptr;
    QwtTextLabel* labelC_ = nullptr;
};

#endif
