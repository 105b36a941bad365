#include "view/Curve.h"

#include <QMutexLocker>
#include <QPen>

#include <qwt_symbol.h>

#include <utility>

namespace {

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

constexpr CurveKind pointsKind = 7;
constexpr CurveKind stampKind = 2;
constexpr CurveKind markerKind = 3;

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
    case pointsKind:
        setPen(QPen(color_, penWidth_, colourPenStyle(kind_)));
        break;
    case stampKind:
        color_ = Qt::white;
        setPen(QPen(Qt::white, penWidth_, Qt::SolidLine));
        break;
    case markerKind:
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
    case markerKind:
    case 4:
    case 5:
    case 6:
    case pointsKind:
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
    if (kind_ != pointsKind) {
        return new QwtSymbol(QwtSymbol::NoSymbol);
    }
    return new QwtSymbol(QwtSymbol::Ellipse, QBrush(color_, Qt::SolidPattern),
        QPen(color_, symbolPenWidth, Qt::SolidLine), QSize(4, 4));
}

void Curve::bindSamples(const double* xData, const double* yData, int size, PlotDataGuard guard)
{
    setRawSamples(xData, yData, size);
    // The arrays bound before are let go only now that the curve no longer
    // points into them.
    guard_ = std::move(guard);
}

QRectF Curve::boundingRect() const
{
    QMutexLocker locker(guard_.mutex.get());
    return QwtPlotCurve::boundingRect();
}

void Curve::drawSeries(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
    const QRectF& canvasRect, int from, int to) const
{
    QMutexLocker locker(guard_.mutex.get());
    QwtPlotCurve::drawSeries(painter, xMap, yMap, canvasRect, from, to);
}
