#ifndef TAVU_VIEW_BIGPLOT_H
#define TAVU_VIEW_BIGPLOT_H

#include "view/PlotKind.h"
#include "view/Rect4.h"

#include <QPointF>
#include <QString>

#include <qwt_plot.h>

class ConversionScaleDraw;
class QwtPlotPicker;
class QwtTextLabel;

// How a rubber-band drag zooms: both axes, x only or y only.
enum class ZoomInMode : int {
    Rectangle = 0,
    HorizontalBand = 1,
    VerticalBand = 2,
};

// The interactive plot of the central views (gap-free traces, I/V graph,
// spectrum). It draws no data of its own: mouse gestures become zoom and
// shift requests, and the plot shows the axis intervals its controller hands
// back through setAxisIntervals.
//
// Gestures: a left drag zooms into the rubber band (only x for a drag more
// than ten times wider than high, only y for one more than ten times higher
// than wide); a right click zooms out; a right double click zooms out once
// and then resets. The wheel with exactly Shift zooms x, with exactly Ctrl
// zooms the y axis under the pointer (yRight on the right half when that axis
// is shown), and otherwise shifts that y axis. A wheel turned sideways
// (no vertical movement) asks for nothing.
class BigPlot : public QwtPlot {
    Q_OBJECT

public:
    BigPlot(const QString& rightAxisLabel, const QString& xAxisLabel, const QString& leftAxisLabel,
        PlotKind kind, QWidget* parent = nullptr);

    // Axis 0 sets the left-axis label (left-aligned), 1 the right-axis label
    // (right-aligned), 2 the x-axis label (left-aligned); other axes are
    // ignored. The label shows "[unit]".
    void setAxisUnit(const QString& unit, int axis);

    // Shows the rectangle. The gap-free time axis always starts at 0 and
    // shows the width of the x interval. Nothing changes for a rectangle that
    // is not finite, one whose x interval is empty, or one whose two y
    // intervals are both empty.
    void setAxisIntervals(const Rect4& rect);

    PlotKind plotKind() const { return plotKind_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void updateLayout() override;

signals:
    void zoomInRequest(Rect4 rect);
    void zoomOutRequest();
    void zoomResetRequest();
    void singleAxisZoomRequest(QwtPlot::Axis axis, int delta, QPointF position);
    void singleAxisShiftRequest(QwtPlot::Axis axis, int delta);

public slots:
    // Gap-free plots only: labels the time axis with the prefix that puts a
    // window of this width (seconds) between 1 and 1000 units. A width that
    // is not a number keeps the prefix shown.
    virtual void updateTimeAxisUnit(double xWidth);

protected slots:
    virtual void onZoomInPickerAppended(QPointF p);
    virtual void onZoomInPickerMoved(QPointF p);
    virtual void onZoomInPickerSelected(QRectF r);
    virtual void onZoomOutPickerSelected(QPointF p);
    virtual void onZoomResetPickerSelected(QPointF p);

protected:
    void wheelEvent(QWheelEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void createPickers();
    void placeLabels();
    // log10 of a coordinate on the spectrum plot, the coordinate otherwise.
    double geometry(double v) const;

    QwtPlotPicker* zoomInPicker_ = nullptr;
    QwtPlotPicker* zoomOutPicker_ = nullptr;
    QwtPlotPicker* zoomResetPicker_ = nullptr;
    ZoomInMode zoomInMode_ = ZoomInMode::Rectangle;
    double aspect_ = 1.0;
    QwtTextLabel* rightAxisLabel_ = nullptr;
    QwtTextLabel* xAxisLabel_ = nullptr;
    QwtTextLabel* leftAxisLabel_ = nullptr;
    QPointF dragStart_;
    ConversionScaleDraw* scaleDraw_ = nullptr;
    int timeAxisPrefix_ = 5;
    PlotKind plotKind_;
};

// The axis travels in the single-axis requests.
Q_DECLARE_METATYPE(QwtPlot::Axis)

#endif
