#ifndef TAVU_VIEW_CURVE_H
#define TAVU_VIEW_CURVE_H

#include "pipeline/PlotMessage.h"

#include <QColor>

#include <qwt_plot_curve.h>

class QwtSymbol;

// The kind of a curve fixes its pen and symbol:
//   0 solid line in the curve colour (traces)
//   1 dashed line in the curve colour
//   2 solid white line whatever the colour (channel stamps of the overview)
//   3 red dashed line (setColor makes it dashed in the new colour)
//   4 solid line in the curve colour
//   5 dotted line in the curve colour
//   6 dashed line in the curve colour
//   7 no line, filled circles of 4 x 4 pixels in the curve colour (I/V points)
// Any other kind keeps Qwt's default pen and shows no symbol.
using CurveKind = int;

// The curve class of every plot.
//
// Arrays that a consumer fills in its own thread are drawn in place through
// bindSamples: the curve keeps the guard of the message the arrays came in
// with the series that points into them, which keeps their storage alive
// until the curve is bound to other data, and holds the guard's mutex
// whenever it reads them (drawing and bounds), so no array is written or
// freed while it is drawn.
class Curve : public QwtPlotCurve {
public:
    Curve(CurveKind kind, double penWidth);

    // Stores the colour and gives the pen and symbol of the curve's kind that
    // colour; a kind-2 curve stays white.
    void setColor(const QColor& color);

    // Draws size points of xData and yData without copying them; guard keeps
    // the arrays alive and serialises access to them.
    void bindSamples(const double* xData, const double* yData, int size, PlotDataGuard guard);

    CurveKind kind() const { return kind_; }
    QColor color() const { return color_; }

    QRectF boundingRect() const override;
    void drawSeries(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
        const QRectF& canvasRect, int from, int to) const override;

private:
    // A new symbol for the curve's kind in the present colour.
    QwtSymbol* makeSymbol(int symbolPenWidth) const;

    CurveKind kind_;
    QColor color_ = Qt::blue;
    double penWidth_;
};

#endif
