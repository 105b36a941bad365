/*
 * Fills and checks sets of four axis intervals taken from a plot or a rectangle; axes without a
 * source keep the default.
 */
#include "view/Rect4.h"

#include <qwt_plot.h>

#include <cmath>

// fromPlot passes its index straight to Qwt, so a mismatch would silently swap axes.
static_assert(Rect4::YLeft == QwtPlot::yLeft && Rect4::YRight == QwtPlot::yRight
        && Rect4::XBottom == QwtPlot::xBottom && Rect4::XTop == QwtPlot::xTop,
    "Rect4 axis indexes are Qwt's");

namespace {

const QwtInterval DefaultInterval(0.0, 1000.0);

} // namespace

Rect4::Rect4()
{
    intervals_.fill(DefaultInterval);
}

Rect4 Rect4::fromPlot(const QwtPlot& plot)
{
    Rect4 rect;
    for (int axis = 0; axis < AxesNum; ++axis) {
        rect[axis] = plot.axisInterval(axis);
    }
    return rect;
}

Rect4 Rect4::fromRect(const QRectF& r)
{
    Rect4 rect;
    // A rectangle at (2, 5), 3 wide and 10 high, gives yLeft [5, 15] and xBottom [2, 5].
    rect[YLeft] = QwtInterval(r.y(), r.y() + r.height());
    rect[XBottom] = QwtInterval(r.x(), r.x() + r.width());
    return rect;
}

bool Rect4::isFinite() const
{
    for (const QwtInterval& interval : intervals_) {
        if (!std::isfinite(interval.minValue()) || !std::isfinite(interval.maxValue())) {
            return false;
        }
    }
    return true;
}
