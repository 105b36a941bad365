/*
 * Gives Qwt plots a common look and manages the text labels laid over their canvas. The labels are
 * children of the plot and belong to no layout, so placeOverlayLabels has to run again whenever
 * the canvas moves or changes size. A dynamic property marks them, which lets setCanvasColor
 * recolour them and pass over the plot's own title and footer labels.
 */
#include "view/PlotLook.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPen>

#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_scale_widget.h>
#include <qwt_text.h>
#include <qwt_text_label.h>

namespace plot_look {

namespace {

// Marks the labels that makeOverlayLabel lays over a canvas.
const char* const OverlayProperty = "tavuOverlayLabel";

} // namespace

void applyCommonLook(QwtPlot& plot)
{
    plot.plotLayout()->setAlignCanvasToScales(true);
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis) {
        plot.axisWidget(axis)->setMargin(0);
    }

    // The plot takes ownership of its canvas and of attached items.
    auto* canvas = new QwtPlotCanvas(&plot);
    canvas->setFrameStyle(QFrame::NoFrame);
    plot.setCanvas(canvas);
    // Has to follow setCanvas, since the background is applied to the canvas the plot holds at
    // that moment.
    plot.setCanvasBackground(QBrush(Qt::white));

    auto* grid = new QwtPlotGrid;
    grid->setMajorPen(QPen(Qt::lightGray, 0.5, Qt::SolidLine));
    grid->setMinorPen(QPen(Qt::lightGray, 0.3, Qt::SolidLine));
    // Minor lines are off by default in both directions, so the minor pen draws only the vertical
    // ones enabled here.
    grid->enableXMin(true);
    grid->attach(&plot);
    grid->show();
}

QwtTextLabel* makeOverlayLabel(QwtPlot& plot, const QwtText& text, const QString& objectName)
{
    auto* label = new QwtTextLabel(text, &plot);
    label->setObjectName(objectName);
    QFont font = label->font();
    font.setPointSize(10);
    label->setFont(font);
    label->setMargin(0);
    label->setProperty(OverlayProperty, true);
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    // Above the canvas, which is a sibling.
    label->raise();
    return label;
}

void setUnitText(QwtTextLabel& label, const QString& unit, Qt::Alignment alignment)
{
    QwtText text("[" + unit + "]");
    // The flags travel with the text, so they are set before the label takes its copy.
    text.setRenderFlags(
        static_cast<int>(alignment) | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip);
    label.setText(text);
}

void setCanvasColor(QwtPlot& plot, const QColor& color)
{
    plot.setCanvasBackground(QBrush(color, Qt::SolidPattern));
    // Lightness runs from 0 to 255: dark blue (0, 0, 128) has 64 and gets white text, light gray
    // has 192 and gets black.
    const QColor text = color.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black);
    for (QwtTextLabel* label :
        plot.findChildren<QwtTextLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!label->property(OverlayProperty).toBool()) {
            continue;
        }
        QPalette palette = label->palette();
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::WindowText, text);
        label->setPalette(palette);
    }
}

void placeOverlayLabels(
    const QwtPlot& plot, QwtTextLabel* topRight, QwtTextLabel* bottomRight, QwtTextLabel* topLeft)
{
    // Canvas and labels share the plot as parent, so these coordinates apply directly: a canvas at
    // x 50, 400 wide, puts a label 30 wide at x 420 on the right. All three labels must exist.
    const QRect canvas = plot.canvas()->geometry();
    const auto place = [](QwtTextLabel* label, int x, int y, const QSize& size) {
        label->setGeometry(x, y, size.width(), size.height());
    };
    const QSize a = topRight->minimumSizeHint();
    place(topRight, canvas.x() + canvas.width() - a.width(), canvas.y(), a);
    const QSize b = bottomRight->minimumSizeHint();
    place(bottomRight, canvas.x() + canvas.width() - b.width(),
        canvas.y() + canvas.height() - b.height(), b);
    place(topLeft, canvas.x(), canvas.y(), topLeft->minimumSizeHint());
}

} // namespace plot_look
