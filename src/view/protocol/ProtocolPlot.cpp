/*
 * Draws the protocol plot and turns mouse gestures on its canvas into zooming or into the handling
 * of cursors. Pickers report positions in axis units, and one of two sets of them is enabled at a
 * time: left drag and right click zoom in one mode, and move a cursor or open its properties in
 * the other. Each zoom in first stores the current view on a stack, which zooming out and
 * resetting read back, falling back to a fit of the data when it is empty. Cursors live in a
 * vector in which index i bears the number i + 1, and a removal sends listeners a map from old to
 * new indices. Cursors that leave the vector are parked and destroyed later from the event loop.
 */
#include "view/protocol/ProtocolPlot.h"

#include "devicelib/core/Measurement.h"
#include "protocol/ProtocolTimingEntry.h"
#include "view/ConversionScaleDraw.h"
#include "view/DoubleClickMachine.h"
#include "view/PlotLook.h"
#include "view/protocol/ProtocolPlotCursor.h"
#include "view/protocol/ProtocolWidget.h"

#include <QCursor>
#include <QPen>
#include <QWheelEvent>

#include <qwt_picker_machine.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_picker.h>
#include <qwt_scale_engine.h>
#include <qwt_scale_map.h>
#include <qwt_text.h>
#include <qwt_text_label.h>

#include <cmath>
#include <limits>

namespace {

// A drag whose width over height (in pixels) is below this zooms only y;
// above its inverse, only x.
constexpr double BandRatio = 0.1;
// Pixels between cursor marker and pointer within which the pointer is on
// the cursor.
constexpr double CursorGrabPixels = 10.0;
// Pixels below the plot area beyond which a dragged cursor is over the bin.
constexpr double BinPixels = 20.0;
// One major tick per this many pixels.
constexpr int TickPixels = 40;
// Share of an axis' width that one wheel step shifts it by.
constexpr double WheelShift = 0.05;

// Share of the drawn extent left free above and below the curves when the
// stimulus axis fits them, so that the highest and lowest levels do not lie
// on the canvas frame.
constexpr double StimulusHeadroom = 0.05;

// The stimulus axis' fitting: the data extent widened by the headroom, its
// ends where they fall rather than on a tick.
class StimulusScaleEngine : public QwtLinearScaleEngine {
public:
    StimulusScaleEngine() { setAttribute(QwtScaleEngine::Floating, true); }

    void autoScale(int maxNumSteps, double& x1, double& x2, double& stepSize) const override
    {
        // The width is taken once, before either end moves, so both ends widen by the same amount:
        // data from 0 to 100 are fitted into -5 to 105. An empty or non-finite extent goes to the
        // base class unwidened.
        const double width = x2 - x1;
        if (std::isfinite(width) && width > 0.0) {
            x1 -= width * StimulusHeadroom;
            x2 += width * StimulusHeadroom;
        }
        QwtLinearScaleEngine::autoScale(maxNumSteps, x1, x2, stepSize);
    }
};

// Each picker is bound to the bottom and left axes, so the positions its slots receive are in
// those units. Values for the right axis have to be derived from them, as onZoomInPickerSelected
// does.
QwtPlotPicker* makePicker(QWidget* canvas, QwtPicker::RubberBand rubberBand,
    QwtPicker::DisplayMode tracker, QwtPickerMachine* machine, const char* name)
{
    // The canvas owns the picker, the picker its machine.
    auto* picker = new QwtPlotPicker(QwtPlot::xBottom, QwtPlot::yLeft, rubberBand, tracker, canvas);
    picker->setObjectName(name);
    picker->setStateMachine(machine);
    return picker;
}

} // namespace

ProtocolPlot::ProtocolPlot(const QString& topRightText, const QString& bottomRightText,
    const QString& topLeftText, QWidget* parent)
    : QwtPlot(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    plot_look::applyCommonLook(*this);
    // The axis owns its scale draw.
    timeScaleDraw = new ConversionScaleDraw(1.0);
    // The pointer is kept besides, because updateTimeAxisUnit changes the conversion factor
    // whenever the width shown calls for another unit prefix.
    setAxisScaleDraw(QwtPlot::xBottom, timeScaleDraw);
    // The axis owns its scale engine.
    setAxisScaleEngine(QwtPlot::yLeft, new StimulusScaleEngine);

    topRightLabel = plot_look::makeOverlayLabel(
        *this, QwtText(topRightText, QwtText::AutoText), "topRightLabel");
    bottomRightLabel = plot_look::makeOverlayLabel(
        *this, QwtText(bottomRightText, QwtText::AutoText), "bottomRightLabel");
    topLeftLabel = plot_look::makeOverlayLabel(
        *this, QwtText(topLeftText, QwtText::AutoText), "topLeftLabel");

    zoomInPicker = makePicker(canvas(), QwtPicker::RectRubberBand, QwtPicker::ActiveOnly,
        new QwtPickerDragRectMachine, "zoomInPicker");
    zoomInPicker->setRubberBandPen(QPen(Qt::blue));
    connect(zoomInPicker, &QwtPlotPicker::appended, this, &ProtocolPlot::onZoomInPickerAppended);
    connect(zoomInPicker, &QwtPlotPicker::moved, this, &ProtocolPlot::onZoomInPickerMoved);
    connect(zoomInPicker, qOverload<const QRectF&>(&QwtPlotPicker::selected), this,
        &ProtocolPlot::onZoomInPickerSelected);

    zoomOutPicker = makePicker(canvas(), QwtPicker::NoRubberBand, QwtPicker::AlwaysOff,
        new QwtPickerClickPointMachine, "zoomOutPicker");
    zoomOutPicker->setMousePattern(QwtEventPattern::MouseSelect1, Qt::RightButton);
    connect(zoomOutPicker, qOverload<const QPointF&>(&QwtPlotPicker::selected), this,
        &ProtocolPlot::onZoomOutPickerSelected);

    zoomResetPicker = makePicker(canvas(), QwtPicker::NoRubberBand, QwtPicker::AlwaysOff,
        new DoubleClickMachine(Qt::RightButton), "zoomResetPicker");
    zoomResetPicker->setMousePattern(QwtEventPattern::MouseSelect1, Qt::RightButton);
    connect(zoomResetPicker, qOverload<const QPointF&>(&QwtPlotPicker::selected), this,
        &ProtocolPlot::onZoomResetPickerSelected);

    // The pickers only emit requests, and these connections carry them out, so anything else
    // connected to the signals sees the same request as the plot.
    connect(this, &ProtocolPlot::zoomInRequest, this, &ProtocolPlot::onZoomInRequest);
    connect(this, &ProtocolPlot::zoomOutRequest, this, &ProtocolPlot::onZoomOutRequest);
    connect(this, &ProtocolPlot::zoomResetRequest, this, &ProtocolPlot::onZoomResetRequest);

    cursorAddPicker = makePicker(canvas(), QwtPicker::NoRubberBand, QwtPicker::AlwaysOff,
        new DoubleClickMachine(Qt::LeftButton), "cursorAddPicker");
    // The plot starts in zoom mode: the cursor pickers stay disabled until
    // onEnableCursorManagement swaps the two sets.
    cursorAddPicker->setEnabled(false);
    connect(cursorAddPicker, qOverload<const QPointF&>(&QwtPlotPicker::selected), this,
        &ProtocolPlot::onCursorAddRequest);

    cursorPropertiesPicker = makePicker(canvas(), QwtPicker::NoRubberBand, QwtPicker::AlwaysOff,
        new QwtPickerClickPointMachine, "cursorPropertiesPicker");
    cursorPropertiesPicker->setMousePattern(QwtEventPattern::MouseSelect1, Qt::RightButton);
    cursorPropertiesPicker->setEnabled(false);
    connect(cursorPropertiesPicker, qOverload<const QPointF&>(&QwtPlotPicker::selected), this,
        qOverload<QPointF>(&ProtocolPlot::onCursorOpenPropertiesRequest));

    cursorMovePicker = makePicker(canvas(), QwtPicker::NoRubberBand, QwtPicker::AlwaysOff,
        new QwtPickerDragRectMachine, "cursorMovePicker");
    cursorMovePicker->setEnabled(false);
    // The selected signal comes on release and ends the drag, while moved comes during it. Its
    // rectangle is normalised, so the direction of the drag is lost and has to be remembered in
    // movingLeft.
    connect(cursorMovePicker, qOverload<const QRectF&>(&QwtPlotPicker::selected), this,
        &ProtocolPlot::onCursorMoveRequest);
    connect(cursorMovePicker, &QwtPlotPicker::moved, this, &ProtocolPlot::onCursorMoving);

    canvas()->setCursor(Qt::CrossCursor);
    // Starting from the axes' own values lets layoutTicksAndLabels touch the axes only when the
    // size asks for another count.
    xMajorTicks = axisMaxMajor(QwtPlot::xBottom);
    yMajorTicks = axisMaxMajor(QwtPlot::yLeft);
}

ProtocolPlot::~ProtocolPlot()
{
    // The cursors detach their markers while the plot still stands.
    cursors.clear();
    // The queued clearing in retireCursor is dropped if the plot goes first, so cursors still
    // parked there are released here.
    retiredCursors.clear();
}

void ProtocolPlot::retireCursor(std::unique_ptr<ProtocolPlotCursor> cursor)
{
    // A deleted cursor may be the sender of the request that deletes it (its
    // dialog's "DELETE"): its marker is hidden now, and the cursor with its
    // marker and dialog goes once control is back in the event loop.
    cursor->setVisible(false);
    // Cuts the connections made by connectCursor, so that a parked cursor can no longer send a
    // request with an index that now belongs to another cursor.
    cursor->disconnect(this);
    retiredCursors.push_back(std::move(cursor));
    // Clearing empties the whole list, so several cursors retired in one turn go together and the
    // later queued calls find nothing left. With the plot as context object, the call is not run
    // after the plot is gone.
    QMetaObject::invokeMethod(
        this, [this] { retiredCursors.clear(); }, Qt::QueuedConnection);
}

QSize ProtocolPlot::sizeHint() const
{
    return QSize(100, 100);
}

QSize ProtocolPlot::minimumSizeHint() const
{
    return QSize(100, 100);
}

// The records come in index order, so feeding them to addYamlCursors numbers the cursors in the
// same sequence.
std::vector<YAML::Cursor> ProtocolPlot::getYamlCursors() const
{
    std::vector<YAML::Cursor> records;
    for (const auto& cursor : cursors) {
        records.push_back(cursor->getSettings());
    }
    return records;
}

void ProtocolPlot::setValueUnitLabel(const QwtText& text)
{
    topLeftLabel->setText(text);
    // A new text has another extent, so the overlay labels are placed again. With false, a changed
    // tick count sets the axes but queues no replot.
    layoutTicksAndLabels(false);
}

void ProtocolPlot::setCursorsVisible(bool visible)
{
    if (visible == cursorsVisible) {
        return;
    }
    cursorsVisible = visible;
    for (const auto& cursor : cursors) {
        cursor->setVisible(visible);
    }
}

// Zoom.

void ProtocolPlot::onZoomInPickerAppended(QPointF p)
{
    dragStart = p;
    const double xWidth = axisInterval(QwtPlot::xBottom).width();
    const double height = canvas()->height();
    // Converts a slope in axis units into one in pixels. With axes 2 wide and 100 high on a canvas
    // of 800 by 400 pixels it is 100 * 800 / (2 * 400) = 100, so a move of 0.1 by 10, which is 40
    // by 40 pixels, gets the ratio 0.01 * 100 = 1.
    aspect = xWidth * height != 0.0
        ? axisInterval(QwtPlot::yLeft).width() * canvas()->width() / (xWidth * height)
        : 1.0;
    zoomInPicker->setRubberBand(QwtPicker::RectRubberBand);
    // Mode 0 zooms both axes, 1 only x and 2 only y. It is reset at the start of a drag so that
    // the mode of the previous one does not carry over.
    zoomMode = 0;
}

void ProtocolPlot::onZoomInPickerMoved(QPointF p)
{
    const double dx = dragStart.x() - p.x();
    const double dy = dragStart.y() - p.y();
    if (dx == 0.0 && dy == 0.0) {
        zoomInPicker->setRubberBand(QwtPicker::RectRubberBand);
        zoomMode = 0;
        return;
    }
    // A move straight across (no change in y) is infinitely wide.
    const double ratio
        = dy == 0.0 ? std::numeric_limits<double>::infinity() : std::fabs(dx / dy) * aspect;
    // Judged anew on each move, so the band can change shape during a drag. A move of 3 by 60
    // pixels gives 0.05 and zooms only y; 100 by 5 gives 20, above 10, and zooms only x; anything
    // between zooms both.
    if (ratio < BandRatio) {
        zoomInPicker->setRubberBand(QwtPicker::VLineRubberBand);
        zoomMode = 2;
    } else if (ratio > 1.0 / BandRatio) {
        zoomInPicker->setRubberBand(QwtPicker::HLineRubberBand);
        zoomMode = 1;
    } else {
        zoomInPicker->setRubberBand(QwtPicker::RectRubberBand);
        zoomMode = 0;
    }
}

void ProtocolPlot::onZoomInPickerSelected(QRectF r)
{
    Rect4 rect = Rect4::fromRect(r);
    const QwtInterval yLeft = axisInterval(QwtPlot::yLeft);
    const QwtInterval yRight = axisInterval(QwtPlot::yRight);
    if (zoomMode == 1) {
        // A drag straight across says nothing about height, so both y axes keep their present
        // intervals.
        rect[QwtPlot::yLeft] = yLeft;
        rect[QwtPlot::yRight] = yRight;
    } else {
        if (zoomMode == 2) {
            rect[QwtPlot::xBottom] = axisInterval(QwtPlot::xBottom);
        }
        // The right axis zooms on the same share of its range as the left.
        if (axisEnabled(QwtPlot::yRight) && yLeft.width() != 0.0) {
            // With the left axis at 0 to 100 and the right at 0 to 10 the scale is 0.1, so a band
            // from 20 to 50 on the left becomes 2 to 5 on the right. In axis units r.y() is the
            // lower end of the band.
            const double scale = yRight.width() / yLeft.width();
            const double low = yRight.minValue() + (r.y() - yLeft.minValue()) * scale;
            rect[QwtPlot::yRight] = QwtInterval(low, low + r.height() * scale);
        }
    }
    emit zoomInRequest(rect);
}

void ProtocolPlot::onZoomOutPickerSelected(QPointF)
{
    emit zoomOutRequest();
}

void ProtocolPlot::onZoomResetPickerSelected(QPointF)
{
    emit zoomResetRequest();
}

void ProtocolPlot::onZoomInRequest(Rect4 rect)
{
    // A hidden right axis has no height to zoom to.
    const double yRightWidth = axisEnabled(QwtPlot::yRight) ? rect[QwtPlot::yRight].width() : 0.0;
    // A rectangle without extent in time or without any height, or with non-finite ends, is
    // dropped before anything is stored, so it leaves no level on the stack to step back through.
    if ((rect[QwtPlot::yLeft].width() == 0.0 && yRightWidth == 0.0)
        || rect[QwtPlot::xBottom].width() == 0.0 || !rect.isFinite()) {
        return;
    }
    // Must precede the setAxisScale calls, because it records the view that zooming out returns
    // to.
    pushZoom();
    setAxisScale(
        QwtPlot::xBottom, rect[QwtPlot::xBottom].minValue(), rect[QwtPlot::xBottom].maxValue());
    updateTimeAxisUnit(rect[QwtPlot::xBottom].width());
    setAxisScale(QwtPlot::yLeft, rect[QwtPlot::yLeft].minValue(), rect[QwtPlot::yLeft].maxValue());
    if (axisEnabled(QwtPlot::yRight)) {
        setAxisScale(
            QwtPlot::yRight, rect[QwtPlot::yRight].minValue(), rect[QwtPlot::yRight].maxValue());
    }
    replot();
}

// The y intervals passed in are replaced by the current ones, so only time is zoomed. Going
// through onZoomInRequest stores one level on the stack, like any other zoom in.
void ProtocolPlot::onHorzZoomInRequest(Rect4 rect)
{
    if (rect[QwtPlot::xBottom].width() == 0.0) {
        return;
    }
    rect[QwtPlot::yLeft] = axisInterval(QwtPlot::yLeft);
    if (axisEnabled(QwtPlot::yRight)) {
        rect[QwtPlot::yRight] = axisInterval(QwtPlot::yRight);
    }
    onZoomInRequest(rect);
}

// The mirror of onHorzZoomInRequest: the time interval passed in is replaced by the current one.
// With the right axis shown, a height on either y axis is enough.
void ProtocolPlot::onVertZoomInRequest(Rect4 rect)
{
    const double yRightWidth = axisEnabled(QwtPlot::yRight) ? rect[QwtPlot::yRight].width() : 0.0;
    if (rect[QwtPlot::yLeft].width() == 0.0 && yRightWidth == 0.0) {
        return;
    }
    rect[QwtPlot::xBottom] = axisInterval(QwtPlot::xBottom);
    onZoomInRequest(rect);
}

void ProtocolPlot::onVertZoomFullRequest()
{
    pushZoom();
    setAxisAutoScale(QwtPlot::yLeft, true);
    // Automatic scaling takes effect only when the plot updates its axes, so the replot has to
    // come before the fitted interval is read. Levels from 0 to 80 are fitted into -4 to 84 by
    // StimulusScaleEngine.
    replot();
    // The fitted interval stays when the data change.
    const QwtInterval fitted = axisInterval(QwtPlot::yLeft);
    setAxisScale(QwtPlot::yLeft, fitted.minValue(), fitted.maxValue());
}

void ProtocolPlot::onZoomOutRequest()
{
    if (!zoomStack.isEmpty()) {
        applyView(popZoom());
    } else {
        applyDefaultView();
    }
    replot();
    // Comes after the replot, since an automatically scaled axis has its new interval only then.
    updateTimeAxisUnit(axisInterval(QwtPlot::xBottom).width());
}

// Goes back to the view before the first zoom in and drops all levels between. With views A and B
// stored and C shown, zooming out gives B, while resetting gives A and leaves the stack empty.
void ProtocolPlot::onZoomResetRequest()
{
    if (!zoomStack.isEmpty()) {
        applyView(takeZoomBase());
    } else {
        applyDefaultView();
    }
    replot();
    updateTimeAxisUnit(axisInterval(QwtPlot::xBottom).width());
}

void ProtocolPlot::pushZoom()
{
    zoomStack.append(Rect4::fromPlot(*this));
}

Rect4 ProtocolPlot::popZoom()
{
    // An empty stack yields the current view, so applying the result changes nothing.
    if (zoomStack.isEmpty()) {
        return Rect4::fromPlot(*this);
    }
    return zoomStack.takeLast();
}

Rect4 ProtocolPlot::takeZoomBase()
{
    if (zoomStack.isEmpty()) {
        return Rect4::fromPlot(*this);
    }
    const Rect4 base = zoomStack.first();
    zoomStack.clear();
    return base;
}

// Sets the axes without storing a level, so stepping back does not grow the stack. The callers
// replot and update the time unit.
void ProtocolPlot::applyView(const Rect4& rect)
{
    setAxisScale(
        QwtPlot::xBottom, rect[QwtPlot::xBottom].minValue(), rect[QwtPlot::xBottom].maxValue());
    setAxisScale(QwtPlot::yLeft, rect[QwtPlot::yLeft].minValue(), rect[QwtPlot::yLeft].maxValue());
    if (axisEnabled(QwtPlot::yRight)) {
        setAxisScale(
            QwtPlot::yRight, rect[QwtPlot::yRight].minValue(), rect[QwtPlot::yRight].maxValue());
    }
}

void ProtocolPlot::applyDefaultView()
{
    // The default view is the one the drawn data are fitted into.
    setAxisAutoScale(QwtPlot::xBottom, true);
    setAxisAutoScale(QwtPlot::yLeft, true);
    if (axisEnabled(QwtPlot::yRight)) {
        setAxisAutoScale(QwtPlot::yRight, true);
    }
}

// Picks the prefix that brings the shown width to at least 1 and below 1000, as far as the prefix
// range allows. A width of 0.02 in the base unit goes one prefix down and becomes 20, and
// powerOf1000 is then called with 1 for the factor of the tick labels.
void ProtocolPlot::updateTimeAxisUnit(double width)
{
    if (std::isnan(width)) {
        return;
    }
    int prefix = timeBasePrefix;
    double value = width;
    // Zero and infinity stay the same however often they are scaled, so they keep the base prefix
    // instead of running through the whole range.
    if (value != 0.0 && !std::isinf(value)) {
        while (std::fabs(value) >= 1000.0 && prefix <= PrefixTera) {
            ++prefix;
            value /= 1000.0;
        }
        while (std::fabs(value) < 1.0 && prefix >= PrefixPico) {
            --prefix;
            value *= 1000.0;
        }
    }
    // Most zooms stay within one prefix, and then the labels and the layout need no change.
    if (prefix == shownTimePrefix_) {
        return;
    }
    shownTimePrefix_ = prefix;
    timeScaleDraw->setConversionFactor(timeBaseValue * powerOf1000(timeBasePrefix - prefix));
    QwtText text(
        "[" + QString::fromStdString(UnitPrefixes[prefix]) + timeBaseUnit + "]", QwtText::AutoText);
    text.setRenderFlags(Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip);
    bottomRightLabel->setText(text);
    // The new factor changes the tick labels and their extent.
    updateLayout();
    layoutTicksAndLabels(false);
}

void ProtocolPlot::wheelEvent(QWheelEvent* e)
{
    const bool right = axisEnabled(QwtPlot::yRight) && e->position().x() > width() / 2.0;
    const int axis = right ? QwtPlot::yRight : QwtPlot::yLeft;
    const QwtInterval interval = axisInterval(axis);
    // Turning the wheel up lowers the interval, so the curves move up: 0 to 100 becomes -5 to 95.
    // Both ends shift alike, which keeps the zoom factor, and no level is stored on the stack.
    const double shift = WheelShift * interval.width() * (e->angleDelta().y() >= 0 ? -1.0 : 1.0);
    setAxisScale(axis, interval.minValue() + shift, interval.maxValue() + shift);
    replot();
    e->accept();
}

void ProtocolPlot::resizeEvent(QResizeEvent* e)
{
    QwtPlot::resizeEvent(e);
    layoutTicksAndLabels(true);
}

void ProtocolPlot::drawCanvas(QPainter* painter)
{
    QwtPlot::drawCanvas(painter);
    layoutTicksAndLabels(true);
}

// Keeps the tick density steady as the plot is resized: a width of 400 pixels allows 10 major
// ticks, and the integer division drops the remainder.
void ProtocolPlot::layoutTicksAndLabels(bool replotWhenChanged)
{
    const int xTicks = width() / TickPixels;
    const int yTicks = height() / TickPixels;
    // The new counts are stored before the replot is queued. The paint that follows calls this
    // method again, finds them unchanged and queues nothing, so drawing does not trigger itself
    // endlessly.
    if (xTicks != xMajorTicks || yTicks != yMajorTicks) {
        xMajorTicks = xTicks;
        yMajorTicks = yTicks;
        setAxisMaxMajor(QwtPlot::xBottom, xTicks);
        setAxisMaxMajor(QwtPlot::yLeft, yTicks);
        setAxisMaxMajor(QwtPlot::yRight, yTicks);
        if (replotWhenChanged) {
            // Not from inside a paint: the next turn of the event loop.
            QMetaObject::invokeMethod(this, "replot", Qt::QueuedConnection);
        }
    }
    if (topRightLabel != nullptr) {
        plot_look::placeOverlayLabels(*this, topRightLabel, bottomRightLabel, topLeftLabel);
    }
}

// Cursors.

void ProtocolPlot::onEnableCursorManagement(bool on)
{
    cursorManagement_ = on;
    // Both sets use left drag and right click, so exactly one may be enabled; otherwise a single
    // gesture would both zoom and act on a cursor.
    zoomInPicker->setEnabled(!on);
    zoomOutPicker->setEnabled(!on);
    zoomResetPicker->setEnabled(!on);
    cursorAddPicker->setEnabled(on);
    cursorPropertiesPicker->setEnabled(on);
    cursorMovePicker->setEnabled(on);
    canvas()->setCursor(on ? Qt::OpenHandCursor : Qt::CrossCursor);
}

int ProtocolPlot::operationMode() const
{
    return protocolWidget != nullptr ? protocolWidget->isEpisodic() : 0;
}

// Returns the index of the cursor nearest to the position in x, or -1 if none is near enough; y
// plays no part. Of two cursors at the same distance the one with the lower index wins.
int ProtocolPlot::findCursorAt(QPointF p) const
{
    int found = -1;
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < cursors.size(); ++i) {
        const double distance = std::fabs(cursors[i]->getXValue() - p.x());
        if (distance < nearest) {
            nearest = distance;
            found = static_cast<int>(i);
        }
    }
    if (found < 0) {
        return -1;
    }
    const QwtScaleMap map = canvasMap(QwtPlot::xBottom);
    // The nearest cursor is found in axis units, but the grab range is tested in pixels, so it
    // feels the same at any zoom: 9 pixels away is a hit, 10 is not.
    const double pixels
        = std::fabs(map.transform(cursors[found]->getXValue()) - map.transform(p.x()));
    return pixels < CursorGrabPixels ? found : -1;
}

void ProtocolPlot::connectCursor(ProtocolPlotCursor* cursor)
{
    connect(cursor, &ProtocolPlotCursor::cursorOpenPropertiesRequest, this,
        qOverload<int>(&ProtocolPlot::onCursorOpenPropertiesRequest));
    connect(cursor, &ProtocolPlotCursor::propertiesAccepted, this,
        &ProtocolPlot::onCursorPropertiesAccepted);
    connect(cursor, &ProtocolPlotCursor::cursorDeleteRequest, this,
        &ProtocolPlot::onCursorDeleteRequest);
}

void ProtocolPlot::onCursorAddRequest(QPointF p)
{
    if (protocolWidget == nullptr) {
        return;
    }
    double offset = 0.0;
    const ProtocolTimingEntry* entry = protocolWidget->findEntry(p.x(), 0, offset);
    if (entry == nullptr) {
        // Nothing drawn to stand on.
        return;
    }
    std::unique_ptr<ProtocolPlotCursor> cursor
        = ProtocolPlotCursor::create(this, p.x(), static_cast<int>(cursors.size()) + 1);
    if (cursor == nullptr) {
        return;
    }
    // The cursor is placed and connected before it enters the list, and the early returns above
    // leave the list and its numbering as they were.
    cursor->placeOnEntry(entry, offset, operationMode());
    connectCursor(cursor.get());
    cursors.push_back(std::move(cursor));
    replot();
    emit addCursors();
}

// The first move of a drag chooses the cursor, and later moves carry that one along until
// onCursorMoveRequest ends the drag on release.
void ProtocolPlot::onCursorMoving(QPointF p)
{
    if (!dragStarted) {
        if (dragRefused) {
            return;
        }
        const int found = findCursorAt(p);
        overBin = false;
        if (found < 0) {
            canvas()->setCursor(Qt::ForbiddenCursor);
            // Holds until release. Without it, a drag begun on empty ground would pick up the
            // first cursor it passed over.
            dragRefused = true;
            return;
        }
        moving = true;
        dragStarted = true;
        movingIdx = found;
        // Kept both as the place to return to if the drop finds no entry and as the reference for
        // the direction of the drag.
        startX = cursors[found]->getXValue();
        canvas()->setCursor(Qt::ClosedHandCursor);
        cursors[found]->setXValue(p.x());
        replot();
        return;
    }
    if (!moving || movingIdx < 0 || movingIdx >= static_cast<int>(cursors.size())) {
        return;
    }
    cursors[movingIdx]->setXValue(p.x());
    movingLeft = p.x() < startX;
    const QwtScaleMap map = canvasMap(QwtPlot::yLeft);
    // Pixels below the lower end of the axis, as pixel y grows downwards. With 0 to 100 on 400
    // pixels, a pointer at -10 is 40 pixels below and over the bin. Subtracting the axis minimum
    // first and then the pixel of zero gives the same distance for any linear axis.
    const double below
        = map.transform(p.y() - axisInterval(QwtPlot::yLeft).minValue()) - map.transform(0.0);
    // The signal goes out only when the pointer crosses the limit, not on each move. Exactly 20
    // pixels still counts as off the bin.
    if (!overBin && below > BinPixels) {
        overBin = true;
        emit openCursorBin(true);
    } else if (overBin && below <= BinPixels) {
        overBin = false;
        emit openCursorBin(false);
    }
    replot();
}

void ProtocolPlot::onCursorMoveRequest(QRectF r)
{
    canvas()->setCursor(Qt::OpenHandCursor);
    if (moving && movingIdx >= 0 && movingIdx < static_cast<int>(cursors.size())) {
        if (overBin) {
            // The flag is cleared and the index copied before the deletion, which shifts the
            // indices of the cursors behind it.
            const int idx = movingIdx;
            overBin = false;
            onCursorDeleteRequest(idx);
            emit openCursorBin(false);
        } else {
            ProtocolPlotCursor* cursor = cursors[movingIdx].get();
            // Recovers the end of the drag from the normalised rectangle. Dragging from 5 to 2
            // gives x 2 and width 3, and the left edge 2 is the drop; dragging from 5 to 9 needs
            // the right edge, 5 + 4.
            const double x = movingLeft ? r.x() : r.x() + r.width();
            double offset = 0.0;
            // The lookup uses the sweep the cursor already belongs to, whereas a newly added
            // cursor is looked up in sweep 0.
            const ProtocolTimingEntry* entry = protocolWidget != nullptr
                ? protocolWidget->findEntry(x, cursor->getSweepIdx(), offset)
                : nullptr;
            if (entry != nullptr) {
                cursor->placeOnEntry(entry, offset, operationMode());
            } else {
                // Nowhere to stand: back where the drag began.
                cursor->setXValue(startX);
            }
            replot();
            emit moveCursors();
        }
    }
    // Reset whatever the outcome, also after a refused drag, so that the next drag chooses its
    // cursor afresh and no index of a deleted cursor survives.
    moving = false;
    dragStarted = false;
    movingIdx = -1;
    dragRefused = false;
}

void ProtocolPlot::onCursorOpenPropertiesRequest(QPointF p)
{
    const int found = findCursorAt(p);
    // Away from every cursor nothing opens.
    if (found >= 0) {
        onCursorOpenPropertiesRequest(found);
    }
}

void ProtocolPlot::onCursorOpenPropertiesRequest(int cursorIdx)
{
    const int count = static_cast<int>(cursors.size());
    if (count == 0) {
        return;
    }
    // An index may run over either end by up to one round: with 3 cursors, -1 opens the last and 3
    // the first, while 7 becomes 4 and is rejected below.
    if (cursorIdx < 0) {
        cursorIdx += count;
    } else if (cursorIdx >= count) {
        cursorIdx -= count;
    }
    if (cursorIdx < 0 || cursorIdx >= count) {
        return;
    }
    cursors[cursorIdx]->openPropertyDialog();
}

void ProtocolPlot::onCursorPropertiesAccepted()
{
    replot();
    emit editCursors();
}

// Removes one cursor and tells listeners where the others went: the map holds the new index for
// each old one and -1 for the removed. Deleting index 1 of 4 gives 0, -1, 1, 2.
void ProtocolPlot::onCursorDeleteRequest(int cursorIdx)
{
    const int count = static_cast<int>(cursors.size());
    if (cursorIdx < 0 || cursorIdx >= count) {
        return;
    }
    QVector<int> map(count, 0);
    // Moving the cursor out leaves an empty slot, which the erase removes at once, before any loop
    // can reach it.
    retireCursor(std::move(cursors[cursorIdx]));
    cursors.erase(cursors.begin() + cursorIdx);
    for (int j = 0; j < cursorIdx; ++j) {
        map[j] = j;
    }
    map[cursorIdx] = -1;
    for (int j = cursorIdx; j < count - 1; ++j) {
        // After the erase, the cursor at j is the one formerly at j + 1, so its number drops by
        // one to j + 1 and its old index maps to j.
        cursors[j]->setNumber(j + 1);
        map[j + 1] = j;
    }
    // Sent only once the list and the numbers agree again, so a listener that reads the cursors
    // back sees the state the map describes.
    emit removeCursors(map);
    replot();
}

void ProtocolPlot::addYamlCursors(const std::vector<YAML::Cursor>& records)
{
    if (protocolWidget != nullptr) {
        for (const YAML::Cursor& record : records) {
            // The number comes from the cursors kept so far, so a skipped record leaves no gap in
            // the numbering.
            std::unique_ptr<ProtocolPlotCursor> cursor = ProtocolPlotCursor::create(
                this, record.xValue, static_cast<int>(cursors.size()) + 1);
            if (cursor == nullptr) {
                continue;
            }
            // Has to come before the lookup, which reads the repetition and sweep indices back
            // from the cursor.
            cursor->setSettings(record);
            double offset = 0.0;
            const ProtocolTimingEntry* entry = protocolWidget->findEntry(record.xValue,
                record.itemIdx, cursor->getRepetitionIdx(), cursor->getSweepIdx(), offset);
            if (entry == nullptr) {
                // The instance is not drawn: no cursor.
                continue;
            }
            cursor->placeOnEntry(entry, offset, operationMode());
            connectCursor(cursor.get());
            cursors.push_back(std::move(cursor));
        }
    }
    // Sent once for the whole batch, even if no record led to a cursor.
    emit addCursors();
}

// Existing cursors are carried over to the entries of the new widget, and listeners learn through
// the map which of them were dropped.
void ProtocolPlot::setProtocolWidget(ProtocolWidget* widget)
{
    protocolWidget = widget;
    emit removeCursors(relocateCursors());
}

QVector<int> ProtocolPlot::relocateCursors()
{
    QVector<int> map;
    if (protocolWidget == nullptr) {
        return map;
    }
    double offset = 0.0;
    const ProtocolTimingEntry* handle = protocolWidget->findEntry(0.0, 0, offset);
    if (handle == nullptr) {
        // With no widget or no entry to start from, the cursors stay as they are and the map is
        // empty, which differs from a map full of -1.
        return map;
    }
    const int count = static_cast<int>(cursors.size());
    map.fill(0, count);
    std::vector<std::unique_ptr<ProtocolPlotCursor>> kept;
    for (int old = 0; old < count; ++old) {
        std::unique_ptr<ProtocolPlotCursor>& cursor = cursors[old];
        if (cursor->relocate(handle, operationMode())) {
            // The size before the push is the new index. If the second of three cursors finds no
            // place, the map is 0, -1, 1 and the third cursor gets number 2.
            map[old] = static_cast<int>(kept.size());
            cursor->setNumber(static_cast<int>(kept.size()) + 1);
            kept.push_back(std::move(cursor));
        } else {
            map[old] = -1;
            retireCursor(std::move(cursor));
        }
    }
    // Each slot of the old vector has been moved from by now, into the kept list or by
    // retireCursor, so the vector is replaced as a whole.
    cursors = std::move(kept);
    return map;
}
