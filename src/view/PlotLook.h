#ifndef TAVU_VIEW_PLOTLOOK_H
#define TAVU_VIEW_PLOTLOOK_H

#include <QString>
#include <Qt>

class QColor;
class QwtPlot;
class QwtText;
class QwtTextLabel;

// The look that the plain and the interactive plots share: a frameless white
// canvas aligned to the scales, a light grid, and three small unit labels laid
// over the corners of the canvas.
namespace plot_look {

// Canvas, margins and grid.
void applyCommonLook(QwtPlot& plot);

// A label over the canvas: 10 point font, no margin, no larger than its text.
QwtTextLabel* makeOverlayLabel(QwtPlot& plot, const QwtText& text, const QString& objectName);

// Shows "[" + unit + "]" on one line, aligned left or right, never clipped.
void setUnitText(QwtTextLabel& label, const QString& unit, Qt::Alignment alignment);

// Paints the canvas in color, and the labels laid over it in black on a
// light canvas and in white on a dark one, so that the units stay readable
// in dark mode.
void setCanvasColor(QwtPlot& plot, const QColor& color);

// Puts each label at its corner of the canvas, sized to its own hint.
void placeOverlayLabels(
    const QwtPlot& plot, QwtTextLabel* topRight, QwtTextLabel* bottomRight, QwtTextLabel* topLeft);

} // namespace plot_look

#endif
