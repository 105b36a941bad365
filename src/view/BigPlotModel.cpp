/*
 * Keeps the zoom state of one plot and does the arithmetic for it. shiftedRect() and zoomedRect()
 * only compute a proposal from the current rectangle; zoomTo() makes a rectangle current and saves
 * the old one on the stack. getZoomRect() walks back through that stack or resets to the full
 * ranges, which setAxisRange() and setLogAxisRange() supply.
 */
#include "view/BigPlotModel.h"

#include <cmath>

namespace {

bool isAxis(int axis)
{
    return axis >= 0 && axis < Rect4::AxesNum;
}

bool isFiniteRange(const RangedMeasurement_t& r)
{
    return std::isfinite(r.min) && std::isfinite(r.max) && std::isfinite(r.step);
}

bool sameRange(const RangedMeasurement_t& a, const RangedMeasurement_t& b)
{
    return a.min == b.min && a.max == b.max && a.step == b.step && a.prefix == b.prefix
        && a.unit == b.unit;
}

// The y axes zoom about the pointer's y.
bool isYAxis(int axis)
{
    return axis == Rect4::YLeft || axis == Rect4::YRight;
}

} // namespace

BigPlotModel::BigPlotModel(PlotKind kind, QObject* parent)
    : QObject(parent)
    , plotKind_(kind)
{ }

RangedMeasurement_t BigPlotModel::getAxisRange(int axis) const
{
    return isAxis(axis) ? axisRanges_[axis] : RangedMeasurement_t();
}

// Despite its name this changes the model for actions 1 and 2: the popped or reset rectangle
// becomes the current one, and a reset also empties the stack.
Rect4 BigPlotModel::getZoomRect(int action)
{
    switch (action) {
    case 1:
        if (zoomStack_.isEmpty()) {
            return resetZoom();
        }
        currentRect_ = zoomStack_.takeLast();
        return currentRect_;
    case 2:
        return resetZoom();
    default:
        return currentRect_;
    }
}

void BigPlotModel::zoomTo(const Rect4& rect)
{
    if (!rect.isFinite()) {
        return;
    }
    pushCurrentRect();
    currentRect_ = rect;
}

Rect4 BigPlotModel::shiftedRect(int axis, int delta) const
{
    Rect4 rect = currentRect_;
    if (!isAxis(axis)) {
        return rect;
    }
    const double lo = rect[axis].minValue();
    const double hi = rect[axis].maxValue();
    if (plotKind_ == PlotKind::Spectrum) {
        const double logLo = std::log10(lo);
        const double logHi = std::log10(hi);
        // The shift is taken in decades, so that both ends move by the same distance on the
        // logarithmic axis.
        const double s = (logHi - logLo) * delta / 10000.0;
        rect[axis] = QwtInterval(std::pow(10.0, logLo - s), std::pow(10.0, logHi - s));
    } else {
        // With 0 to 100 shown and a delta of 120, s is 1.2 and the interval becomes -1.2 to 98.8.
        const double s = (hi - lo) * delta / 10000.0;
        rect[axis] = QwtInterval(lo - s, hi - s);
    }
    return rect;
}

Rect4 BigPlotModel::zoomedRect(int axis, int delta, QPointF position) const
{
    Rect4 rect = currentRect_;
    // A wheel turned sideways has no vertical delta: there is no factor to
    // zoom by.
    if (!isAxis(axis) || delta == 0) {
        return rect;
    }
    const bool logarithmic = plotKind_ == PlotKind::Spectrum;
    const auto toGeometry = [logarithmic](double v) { return logarithmic ? std::log10(v) : v; };
    double lo = toGeometry(rect[axis].minValue());
    double hi = toGeometry(rect[axis].maxValue());

    // A delta of 120 gives the factor 1.2, and -120 gives 1 / 1.2, so a step in and a step out at
    // the same point cancel.
    double g = delta / 100.0;
    if (!(g > 0.0)) {
        g = -1.0 / g;
    }
    if (isYAxis(axis) || (axis == Rect4::XBottom && logarithmic)) {
        const double c = toGeometry(isYAxis(axis) ? position.y() : position.x());
        // Each end's distance to the pointer is divided by g, which leaves the value under the
        // pointer in place. With 0 to 120 shown, the pointer at 60 and g = 1.2, the result is 10
        // to 110.
        const double newLo = c - (c - lo) / g;
        const double newHi = c + (hi - c) / g;
        lo = newLo;
        hi = newHi;
    } else {
        // The gap-free time window keeps its start at 0: only its length
        // changes.
        lo /= g;
        hi /= g;
    }
    if (logarithmic) {
        lo = std::pow(10.0, lo);
        hi = std::pow(10.0, hi);
    }
    rect[axis] = QwtInterval(lo, hi);
    return rect;
}

void BigPlotModel::setAxisRange(int axis, RangedMeasurement_t range)
{
    if (!isAxis(axis) || !isFiniteRange(range)) {
        return;
    }
    applyRange(axis, range, range.min);
}

void BigPlotModel::setLogAxisRange(int axis, RangedMeasurement_t range)
{
    if (!isAxis(axis) || !isFiniteRange(range) || !(range.max > 0.0)) {
        return;
    }
    // A logarithmic axis cannot start at 0 or below, so the minimum passed in is not used and the
    // axis spans 15 decades below its maximum.
    applyRange(axis, range, range.max / 1e15);
}

void BigPlotModel::applyRange(int axis, RangedMeasurement_t range, double lowerEnd)
{
    RangedMeasurement_t& stored = axisRanges_[axis];
    if (!rangeSet_[axis]) {
        stored = range;
        stored.min = lowerEnd;
        rangeSet_[axis] = true;
        currentRect_[axis] = QwtInterval(lowerEnd, range.max);
        return;
    }
    if (sameRange(range, stored)) {
        return;
    }
    // Re-express the shown interval in the new prefix (nA to pA multiplies
    // by 1000), so that a zoomed view keeps showing the same values.
    const double c = powerOf1000(stored.prefix - range.prefix);
    stored.min = lowerEnd;
    stored.max = range.max;
    stored.step *= c;
    stored.prefix = range.prefix;
    const QwtInterval shown = currentRect_[axis];
    currentRect_[axis] = QwtInterval(shown.minValue() * c, shown.maxValue() * c);
}

Rect4 BigPlotModel::setDataRect(double xMin, double xMax, double yMin, double yMax)
{
    if (!std::isfinite(xMin) || !std::isfinite(xMax) || !std::isfinite(yMin)
        || !std::isfinite(yMax)) {
        return currentRect_;
    }
    const QwtInterval x(xMin, xMax);
    const QwtInterval y(yMin, yMax);
    // Fitting to the same data again returns early and so keeps the zoom history; otherwise the
    // stacked rectangles belong to the earlier fit and are dropped.
    if (currentRect_[Rect4::XBottom] == x && currentRect_[Rect4::YLeft] == y) {
        return currentRect_;
    }
    zoomStack_.clear();
    currentRect_[Rect4::XBottom] = x;
    currentRect_[Rect4::YLeft] = y;
    return currentRect_;
}

Rect4 BigPlotModel::resetZoom()
{
    zoomStack_.clear();
    for (int axis = 0; axis < Rect4::AxesNum; ++axis) {
        // An axis whose range was never set keeps its interval: the plots
        // never show such an axis.
        if (rangeSet_[axis]) {
            currentRect_[axis] = QwtInterval(axisRanges_[axis].min, axisRanges_[axis].max);
        }
    }
    return currentRect_;
}

void BigPlotModel::pushCurrentRect()
{
    zoomStack_.append(currentRect_);
}
