/*
 * Shows a plain Qwt plot with three unit labels lying over its canvas. The constructor applies the
 * common look, then creates the labels and places them. Later unit changes, layout passes and
 * resizes all end in placeLabels(), which keeps the labels in position.
 */
#include "view/BasePlot.h"

#include "view/PlotLook.h"

#include <qwt_text.h>
#include <qwt_text_label.h>

namespace {

QwtTextLabel* makeUnitLabel(QwtPlot& plot, const QString& unit, const QString& objectName)
{
    QwtTextLabel* label = plot_look::makeOverlayLabel(plot, QwtText(), objectName);
    plot_look::setUnitText(*label, unit, Qt::AlignLeft);
    return label;
}

} // namespace

BasePlot::BasePlot(
    const QString& labelA, const QString& labelB, const QString& labelC, QWidget* parent)
    : QwtPlot(parent)
{
    plot_look::applyCommonLook(*this);
    labelA_ = makeUnitLabel(*this, labelA, "labelA");
    labelB_ = makeUnitLabel(*this, labelB, "labelB");
    labelC_ = makeUnitLabel(*this, labelC, "labelC");
    placeLabels();
}

void BasePlot::setAxisUnit(const QString& unit, int axis)
{
    switch (axis) {
    case QwtPlot::yLeft:
        plot_look::setUnitText(*labelC_, unit, Qt::AlignLeft);
        break;
    case QwtPlot::yRight:
        plot_look::setUnitText(*labelA_, unit, Qt::AlignRight);
        break;
    case QwtPlot::xBottom:
        plot_look::setUnitText(*labelB_, unit, Qt::AlignLeft);
        break;
    default:
        return;
    }
    // The new text may need another width, so the labels are placed again.
    placeLabels();
}

QSize BasePlot::sizeHint() const
{
    return QSize(200, 300);
}

QSize BasePlot::minimumSizeHint() const
{
    return QSize(200, 300);
}

void BasePlot::updateLayout()
{
    // The base class goes first: it sets the canvas geometry that the labels are then placed over.
    QwtPlot::updateLayout();
    placeLabels();
}

void BasePlot::resizeEvent(QResizeEvent* e)
{
    QwtPlot::resizeEvent(e);
    placeLabels();
}

void BasePlot::placeLabels()
{
    // The layout runs from the base constructor, before the labels exist.
    if (labelA_ == nullptr || labelB_ == nullptr || labelC_ == nullptr) {
        // Returning here lets an early layout pass go by; the constructor places the labels once
        // all three exist.
        return;
    }
    plot_look::placeOverlayLabels(*this, labelA_, labelB_, labelC_);
}
