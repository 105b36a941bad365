/*
 * Turns mouse gestures on a Qwt plot into zoom and shift requests, and shows the intervals that
 * come back. Three pickers on the canvas and the wheel handler only emit signals; the axes move
 * when setAxisIntervals() is called with a new rectangle. A drag runs through appended, moved and
 * selected, which share the start point, the aspect factor and the zoom mode. On gap-free plots
 * each new rectangle may also change the prefix of the time axis.
 */
#include "view/BigPlot.h"

#include "devicelib/core/Measurement.h"
#include "view/ConversionScaleDraw.h"
#include "view/DoubleClickMachine.h"
#include "view/PlotLook.h"

#include <QCursor>
#include <QPen>
#include <QWheelEvent>

#include <qwt_picker_machine.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_picker.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>
#include <qwt_text.h>
#include <qwt_text_label.h>

#include <cmath>

namespace {

// A drag whose pixel width is below this fraction of its pixel height zooms
// only y; above its inverse, only x.
constexpr double bandRatio = 0.1;

} // namespace

BigPlot::BigPlot(const QString& rightAxisLabel, const QString& xAxisLabel,
    const QString& leftAxisLabel, PlotKind kind, QWidget* parent)
    : QwtPlot(parent)
    , plotKind_(kind)
{
    plot_look::applyCommonLook(*this);
    rightAxisLabel_ = plot_look::makeOverlayLabel(
        *this, QwtText(rightAxisLabel, QwtText::AutoText), "rightAxisLabel");
    xAxisLabel_
        = plot_look::makeOverlayLabel(*this, QwtText(xAxisLabel, QwtText::AutoText), "xAxisLabel");
    leftAxisLabel_ = plot_look::makeOverlayLabel(
        *this, QwtText(leftAxisLabel, QwtText::AutoText), "leftAxisLabel");

    // The axis owns its scale draw.
    scaleDraw_ = new ConversionScaleDraw(1.0);
    // The raw pointer is kept so that updateTimeAxisUnit() can change the factor later. It stays
    // valid only while the axis keeps this scale draw; giving the axis another one would leave
    // scaleDraw_ dangling.
    setAxisScaleDraw(QwtPlot::xBottom, scaleDraw_);

    createPickers();
    canvas()->setCursor(Qt::CrossCursor);
    placeLabels();
}

void BigPlot::createPickers()
{
    // The pickers are children of the canvas, which owns them; each owns its
    // state machine.
    zoomInPicker_ = new QwtPlotPicker(QwtPlot::xBottom, QwtPlot::yLeft, QwtPicker::RectRubberBand,
        QwtPicker::ActiveOnly, canvas());
    zoomInPicker_->setObjectName("zoomInPicker");
    zoomInPicker_->setStateMachine(new QwtPickerDragRectMachine);
    zoomInPicker_->setRubberBandPen(QPen(Qt::blue));
    connect(zoomInPicker_, &QwtPlotPicker::appended, this, &BigPlot::onZoomInPickerAppended);
    connect(zoomInPicker_, &QwtPlotPicker::moved, this, &BigPlot::onZoomInPickerMoved);
    connect(zoomInPicker_, qOverload<const QRectF&>(&QwtPlotPicker::selected), this,
        &BigPlot::onZoomInPickerSelected);

    zoomOutPicker_ = new QwtPlotPicker(
        QwtPlot::xBottom, QwtPlot::yLeft, QwtPicker::NoRubberBand, QwtPicker::AlwaysOff, canvas());
    zoomOutPicker_->setObjectName("zoomOutPicker");
    zoomOutPicker_->setStateMachine(new QwtPickerClickPointMachine);
    // Qwt's first select pattern is the left button by default. Moving it to the right button here
    // and on the reset picker leaves left drags to the zoom-in picker.
    zoomOutPicker_->setMousePattern(QwtEventPattern::MouseSelect1, Qt::RightButton);
    connect(zoomOutPicker_, qOverload<const QPointF&>(&QwtPlotPicker::selected), this,
        &BigPlot::onZoomOutPickerSelected);

    zoomResetPicker_ = new QwtPlotPicker(
        QwtPlot::xBottom, QwtPlot::yLeft, QwtPicker::NoRubberBand, QwtPicker::AlwaysOff, canvas());
    zoomResetPicker_->setObjectName("zoomResetPicker");
    zoomResetPicker_->setStateMachine(new DoubleClickMachine(Qt::RightButton));
    zoomResetPicker_->setMousePattern(QwtEventPattern::MouseSelect1, Qt::RightButton);
    connect(zoomResetPicker_, qOverload<const QPointF&>(&QwtPlotPicker::selected), this,
        &BigPlot::onZoomResetPickerSelected);
}

// On a gap-free plot an x unit set here lasts only until updateTimeAxisUnit() finds a different
// prefix and writes its own text through this same method.
void BigPlot::setAxisUnit(const QString& unit, int axis)
{
    switch (axis) {
    case QwtPlot::yLeft:
        plot_look::setUnitText(*leftAxisLabel_, unit, Qt::AlignLeft);
        break;
    case QwtPlot::yRight:
        plot_look::setUnitText(*rightAxisLabel_, unit, Qt::AlignRight);
        break;
    case QwtPlot::xBottom:
        plot_look::setUnitText(*xAxisLabel_, unit, Qt::AlignLeft);
        break;
    default:
        return;
    }
    placeLabels();
}

void BigPlot::setAxisIntervals(const Rect4& rect)
{
    if (!rect.isFinite()) {
        return;
    }
    // One flat y interval is let through, since a plot may use only one of its y axes; the
    // rectangle is dropped only when both are flat.
    if (rect[QwtPlot::yLeft].width() == 0.0 && rect[QwtPlot::yRight].width() == 0.0) {
        return;
    }
    const QwtInterval x = rect[QwtPlot::xBottom];
    if (x.width() == 0.0) {
        return;
    }
    switch (plotKind_) {
    case PlotKind::GapFree:
        // The visible window always starts at 0.
        setAxisScale(QwtPlot::xBottom, 0.0, x.width());
        break;
    case PlotKind::IvGraph:
    case PlotKind::Spectrum:
        setAxisScale(QwtPlot::xBottom, x.minValue(), x.maxValue());
        break;
    default:
        break;
    }
    setAxisScale(QwtPlot::yLeft, rect[QwtPlot::yLeft].minValue(), rect[QwtPlot::yLeft].maxValue());
    if (axisEnabled(QwtPlot::yRight)) {
        setAxisScale(
            QwtPlot::yRight, rect[QwtPlot::yRight].minValue(), rect[QwtPlot::yRight].maxValue());
    }
    // Qwt works out the new scale divisions during replot(). Asking axisInterval() for the width
    // before that could still give the old one, and the time prefix would lag one step behind.
    replot();
    updateTimeAxisUnit(axisInterval(QwtPlot::xBottom).width());
}

void BigPlot::updateTimeAxisUnit(double xWidth)
{
    if (plotKind_ != PlotKind::GapFree || std::isnan(xWidth)) {
        return;
    }
    // Each step of 1000 moves the prefix by one: a width of 2500 s becomes 2.5 one prefix up, and
    // 0.02 s becomes 20 one prefix down, in ms. The loops stop at peta and femto, so very large or
    // small widths can end outside 1 to 1000. Zero and infinity have no fitting prefix and take
    // the plain unit.
    int prefix = PrefixNone;
    if (xWidth != 0.0 && !std::isinf(xWidth)) {
        while (std::fabs(xWidth) >= 1000.0 && prefix < PrefixPeta) {
            xWidth /= 1000.0;
            ++prefix;
        }
        while (std::fabs(xWidth) < 1.0 && prefix > PrefixFemto) {
            xWidth *= 1000.0;
            --prefix;
        }
    }
    // With an unchanged prefix the factor and label already fit, which saves a new layout on each
    // shift or zoom.
    if (prefix == timeAxisPrefix_) {
        return;
    }
    timeAxisPrefix_ = prefix;
    // The axis itself stays in seconds and only the tick labels are converted. For milliseconds
    // the difference is 1, so the factor is 1000 and the tick at 0.01 s reads 10.
    scaleDraw_->setConversionFactor(powerOf1000(PrefixNone - prefix));
    setAxisUnit(QString::fromStdString(UnitPrefixes[prefix]) + "s", QwtPlot::xBottom);
    // The new factor changes the tick labels and their extent.
    updateLayout();
    axisWidget(QwtPlot::xBottom)->update();
}

double BigPlot::geometry(double v) const
{
    return plotKind_ == PlotKind::Spectrum ? std::log10(v) : v;
}

// Prepares the factor that turns a ratio of axis distances into a ratio of pixels. With y from 0
// to 100, x from 0 to 10 and a canvas of 500 by 250 pixels, aspect_ is 100 * 500 / (10 * 250) =
// 20. A drag of 1 in x and 10 in y then gives 0.1 * 20 = 2, which matches its 50 by 25 pixels.
void BigPlot::onZoomInPickerAppended(QPointF p)
{
    const QwtInterval y = axisInterval(QwtPlot::yLeft);
    const QwtInterval x = axisInterval(QwtPlot::xBottom);
    const double a = geometry(y.minValue());
    const double b = geometry(y.maxValue());
    const double c = geometry(x.minValue());
    const double d = geometry(x.maxValue());
    dragStart_ = QPointF(geometry(p.x()), geometry(p.y()));
    aspect_ = (b - a) * canvas()->width() / ((d - c) * canvas()->height());
    // The band and mode of the last drag are still set, so they are put back in case this drag
    // ends without a move.
    zoomInPicker_->setRubberBand(QwtPicker::RectRubberBand);
    zoomInMode_ = ZoomInMode::Rectangle;
}

void BigPlot::onZoomInPickerMoved(QPointF p)
{
    const double dx = dragStart_.x() - geometry(p.x());
    const double dy = dragStart_.y() - geometry(p.y());
    // The drag's pixel width over its pixel height; infinite for a drag
    // straight across.
    const double r = std::fabs(dx / dy) * aspect_;
    // A pointer still at its start gives 0 / 0, which is NaN. Both comparisons are then false and
    // the drag counts as a rectangle.
    if (r < bandRatio) {
        zoomInPicker_->setRubberBand(QwtPicker::VLineRubberBand);
        zoomInMode_ = ZoomInMode::VerticalBand;
    } else if (r > 1.0 / bandRatio) {
        zoomInPicker_->setRubberBand(QwtPicker::HLineRubberBand);
        zoomInMode_ = ZoomInMode::HorizontalBand;
    } else {
        zoomInPicker_->setRubberBand(QwtPicker::RectRubberBand);
        zoomInMode_ = ZoomInMode::Rectangle;
    }
}

// Completes the dragged rectangle according to the mode the last move left behind. An axis the
// drag should not zoom gets its present interval back, so the request always describes the whole
// view.
void BigPlot::onZoomInPickerSelected(QRectF r)
{
    Rect4 rect = Rect4::fromRect(r);
    const QwtInterval yLeft = axisInterval(QwtPlot::yLeft);
    const QwtInterval yRight = axisInterval(QwtPlot::yRight);
    if (zoomInMode_ == ZoomInMode::HorizontalBand) {
        rect[QwtPlot::yLeft] = yLeft;
        rect[QwtPlot::yRight] = yRight;
    } else {
        if (zoomInMode_ == ZoomInMode::VerticalBand) {
            rect[QwtPlot::xBottom] = axisInterval(QwtPlot::xBottom);
        }
        // The right axis zooms on the same fraction of its range as the
        // left one.
        if (axisEnabled(QwtPlot::yRight)) {
            // With the left axis at 0 to 100 and the right at 0 to 10, scale is 0.1. A drag from
            // 20 to 50 on the left has r.y() = 20 and height 30, so the right axis gets 2 to 5.
            const double scale = yRight.width() / yLeft.width();
            const double low = yRight.minValue() + (r.y() - yLeft.minValue()) * scale;
            rect[QwtPlot::yRight] = QwtInterval(low, low + r.height() * scale);
        }
    }
    emit zoomInRequest(rect);
}

void BigPlot::onZoomOutPickerSelected(QPointF)
{
    emit zoomOutRequest();
}

void BigPlot::onZoomResetPickerSelected(QPointF)
{
    emit zoomResetRequest();
}

void BigPlot::wheelEvent(QWheelEvent* e)
{
    // The event position is relative to the whole plot, not the canvas, so the halves are those of
    // the widget with its axes included.
    const bool right
        = axisEnabled(QwtPlot::yRight) && static_cast<int>(e->position().x()) > width() / 2.0;
    const QwtPlot::Axis yAxis = right ? QwtPlot::yRight : QwtPlot::yLeft;
    const int delta = e->angleDelta().y();
    e->accept();
    // A wheel turned sideways has no vertical movement: nothing to zoom or
    // shift by, and nothing to put on the zoom stack.
    if (delta == 0) {
        return;
    }
    // The pointer in canvas coordinates, so that the value under it is the
    // one that stays in place when an axis zooms.
    const QPoint pointer = canvas()->mapFromGlobal(QCursor::pos());
    const QPointF position(canvasMap(QwtPlot::xBottom).invTransform(pointer.x()),
        canvasMap(yAxis).invTransform(pointer.y()));
    const Qt::KeyboardModifiers modifiers = e->modifiers();
    // The modifiers are compared as a whole, so Shift and Ctrl held together match neither branch
    // and shift the y axis.
    if (modifiers == Qt::ShiftModifier) {
        emit singleAxisZoomRequest(QwtPlot::xBottom, delta, position);
    } else if (modifiers == Qt::ControlModifier) {
        emit singleAxisZoomRequest(yAxis, delta, position);
    } else {
        emit singleAxisShiftRequest(yAxis, delta);
    }
}

QSize BigPlot::sizeHint() const
{
    return QSize(200, 300);
}

QSize BigPlot::minimumSizeHint() const
{
    return QSize(200, 300);
}

void BigPlot::updateLayout()
{
    QwtPlot::updateLayout();
    placeLabels();
}

void BigPlot::resizeEvent(QResizeEvent* e)
{
    QwtPlot::resizeEvent(e);
    placeLabels();
}

void BigPlot::placeLabels()
{
    // The layout runs while the constructor builds the canvas, before the
    // labels exist.
    if (rightAxisLabel_ == nullptr || xAxisLabel_ == nullptr || leftAxisLabel_ == nullptr) {
        return;
    }
    plot_look::placeOverlayLabels(*this, rightAxisLabel_, xAxisLabel_, leftAxisLabel_);
}
