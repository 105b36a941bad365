#ifndef TAVU_VIEW_BIGPLOTMODEL_H
#define TAVU_VIEW_BIGPLOTMODEL_H

#include "devicelib/core/Measurement.h"
#include "view/PlotKind.h"
#include "view/Rect4.h"

#include <QList>
#include <QObject>
#include <QPointF>

#include <array>

// The zoom state of one interactive plot: the rectangle it shows, the
// rectangles shown before (the zoom stack, unbounded) and the full range of
// each axis as the device or the analysis defines it. It computes the
// rectangles of a shift or a zoom of one axis and of a fit to data; it draws
// nothing and emits nothing. On the spectrum plot the axes are logarithmic and
// all geometry is done on log10 of the interval ends.
//
// Rectangles, ranges or pointer positions that are not finite are ignored: the
// model keeps what it had.
class BigPlotModel : public QObject {
public:
    explicit BigPlotModel(PlotKind kind, QObject* parent = nullptr);

    RangedMeasurement_t getAxisRange(int axis) const;

    // Action 0: the current rectangle; 1: the previous one (pops the zoom
    // stack, resets when it is empty); 2: the reset rectangle. Any other
    // action answers the current rectangle.
    Rect4 getZoomRect(int action);

    // Pushes the current rectangle on the zoom stack and shows rect.
    void zoomTo(const Rect4& rect);

    // The current rectangle with one axis shifted by delta / 10000 of its
    // width (a wheel step of +120 moves it down by 1.2 %).
    Rect4 shiftedRect(int axis, int delta) const;
    // The current rectangle with one axis zoomed by delta / 100 (in for a
    // positive delta, out by the inverse factor for a negative one) about the
    // pointer position; the gap-free time axis keeps its start at 0. A delta
    // of 0 leaves the rectangle as it is.
    Rect4 zoomedRect(int axis, int delta, QPointF position) const;

    // The full range of a linear axis. The first range sets the axis's
    // interval; a later range in another prefix rescales the shown interval
    // so that it keeps showing the same physical values.
    void setAxisRange(int axis, RangedMeasurement_t range);
    // The same for a logarithmic axis, whose lower end is max / 1e15. A range
    // whose maximum is not above 0 is ignored.
    void setLogAxisRange(int axis, RangedMeasurement_t range);

    // Fits x and yLeft to the data; empties the zoom stack when that changes
    // the rectangle.
    Rect4 setDataRect(double xMin, double xMax, double yMin, double yMax);

    int zoomStackDepth() const { return zoomStack_.size(); }

private:
    Rect4 resetZoom();
    void pushCurrentRect();
    void applyRange(int axis, RangedMeasurement_t range, double lowerEnd);

    PlotKind plotKind_;
    QList<Rect4> zoomStack_;
    std::array<bool, Rect4::AxesNum> rangeSet_{};
    Rect4 currentRect_;
    std::array<RangedMeasurement_t, Rect4::AxesNum> axisRanges_;
};

#endif
