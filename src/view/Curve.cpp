#include "view/Curve.h"

#include <QPen>

#include <qwt_series_data.h>
#include <qwt_symbol.h>

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

// Points read in place from an x and a y array that a consumer owns. The
// guard keeps the arrays alive exactly as long as the curve holds this
// series; its mutex is taken by the curve around every read.
class GuardedSamples : public QwtSeriesData<QPointF> {
public:
    GuardedSamples(const double* x, const double* y, size_t size, PlotDataGuard guard)
        : x_(x)
        , y_(y)
        , size_(size)
        , guard_(std::move(guard))
    { }

    size_t size() const override { return size_; }
    QPointF sample(size_t i) const override { return QPointF(x_[i], y_[i]); }
    // Computed afresh each time: the consumer keeps writing the arrays, so
    // a bounding rectangle kept from an earlier call would go stale.
    QRectF boundingRect() const override { return qwtBoundingRect(*this); }

    std::mutex* mutex() const { return guard_.mutex.get(); }

private:
    const double* x_;
    const double* y_;
    size_t size_;
    PlotDataGuard guard_;
};

// Holds the mutex of the arrays a curve draws in place; nothing for other
// data.
std::unique_lock<std::mutex> lockData(const QwtPlotCurve& curve)
{
    const auto* samples = dynamic_cast<const GuardedSamples*>(curve.data());
    std::mutex* mutex = samples != nullptr ? samples->mutex() : nullptr;
    return mutex != nullptr ? std::unique_lock<std::mutex>(*mutex) : std::unique_lock<std::mutex>();
}

// The line style of the kinds whose pen follows the curve colour; NoPen for
// the kind of points.
Qt::PenStyle colourPenStyle(CurveKind kind)
{
    switch (kind) {
    case 0:
    case 4:
        return Qt::SolidLine;
    case 1:
    case 3:
    case 6:
        return Qt::DashLine;
    case 5:
        return Qt::DotLine;
    default:
        return Qt::NoPen;
    }
}

constexpr CurveKind PointsKind = 7;
constexpr CurveKind StampKind = 2;
constexpr CurveKind MarkerKind = 3;

} // namespace

Curve::Curve(CurveKind kind, double penWidth)
    : QwtPlotCurve(QString())
    , kind_(kind)
    , penWidth_(penWidth)
{
    switch (kind_) {
    case 0:
    case 1:
    case 4:
    case 5:
    case 6:
    case PointsKind:
        setPen(QPen(color_, penWidth_, colourPenStyle(kind_)));
        break;
    case StampKind:
        color_ = Qt::white;
        setPen(QPen(Qt::white, penWidth_, Qt::SolidLine));
        break;
    case MarkerKind:
        setPen(QPen(Qt::red, penWidth_, Qt::DashLine));
        break;
    default:
        break;
    }
    setSymbol(makeSymbol(2));
}

void Curve::setColor(const QColor& color)
{
    color_ = color;
    switch (kind_) {
    case 0:
    case 1:
    case MarkerKind:
    case 4:
    case 5:
    case 6:
    case PointsKind:
        setPen(QPen(color_, penWidth_, colourPenStyle(kind_)));
        break;
    default:
        break;
    }
    setSymbol(makeSymbol(3));
}

QwtSymbol* Curve::makeSymbol(int symbolPenWidth) const
{
    // The curve owns the symbol it is given and deletes the one it replaces.
    if (kind_ != PointsKind) {
        return new QwtSymbol(QwtSymbol::NoSymbol);
    }
    return new QwtSymbol(QwtSymbol::Ellipse, QBrush(color_, Qt::SolidPattern),
        QPen(color_, symbolPenWidth, Qt::SolidLine), QSize(4, 4));
}

void Curve::bindSamples(const double* xData, const double* yData, int size, PlotDataGuard guard)
{
    // The curve owns its series and deletes the one it replaces, and with it
    // the hold on the arrays bound before.
    setData(
        new GuardedSamples(xData, yData, static_cast<size_t>(std::max(size, 0)), std::move(guard)));
}

QRectF Curve::boundingRect() const
{
    const std::unique_lock<std::mutex> locker = lockData(*this);
    return QwtPlotCurve::boundingRect();
}

void Curve::drawSeries(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
    const QRectF& canvasRect, int from, int to) const
{
    const std::unique_lock<std::mutex> locker = lockData(*this);
    QwtPlotCurve::drawSeries(painter, xMap, yMap, canvasRect, from, to);
}
