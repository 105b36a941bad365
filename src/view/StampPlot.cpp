/*
 * Shows one channel's trace in a Qwt plot and lays two text labels and a colour square over the
 * canvas as sibling widgets. New scales set scalesChanged_ and then call replot(), which uses the
 * flag to choose between a full layout and a repaint of the canvas alone. Status bits go through
 * setFlags, which rebuilds the letters from flags_. placeLabels ties the overlays to the canvas
 * rectangle and runs after a resize, a canvas draw or a change of text.
 */
#include "view/StampPlot.h"

#include <QFrame>
#include <QMouseEvent>
#include <QStringList>

#include <qwt_color_map.h>
#include <qwt_interval.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_layout.h>
#include <qwt_scale_widget.h>
#include <qwt_text.h>
#include <qwt_text_label.h>

#include <cmath>

namespace {

constexpr int markerSize = 10;

// Font, colour and alignment travel inside the QwtText, so setName and setFlags must build new
// text here too, or it would lose the look.
QwtText labelText(const QString& text)
{
    QwtText t(text);
    QFont font = t.font();
    font.setPointSize(7);
    t.setFont(font);
    t.setColor(Qt::white);
    t.setRenderFlags(Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip);
    return t;
}

QwtTextLabel* makeLabel(QWidget* parent, const QString& text)
{
    auto* label = new QwtTextLabel(labelText(text), parent);
    label->setMargin(0);
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    return label;
}

// The letters in the order they are shown, with their bits.
struct FlagLetter {
    int bit;
    const char* letter;
};
// clang-format off
constexpr FlagLetter flagLetters[] = {
    {StampPlotFlagChannelOff,             "O"},
    {StampPlotFlagCalibrationResistorsOn, "R"},
    {StampPlotFlagStimulusOff,            "X"},
    {StampPlotFlagOffsetRecalibrationOn,  "C"},
    {StampPlotFlagLjcOn,                  "J"},
    {StampPlotFlagExpanded,               "E"},
};
// clang-format on

} // namespace

StampPlot::StampPlot(int channelIndex, const QString& name, int width, int height, QWidget* parent)
    : QwtPlot(parent)
    , channelIndex_(channelIndex)
    , width_(width)
    , height_(height)
{
    plotLayout()->setAlignCanvasToScales(true);
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis) {
        axisWidget(axis)->setMargin(0);
        // Each axis comes with a colour map for a colour bar, whose table of
        // colour stops takes some 27 KB; a stamp shows no axis, and hundreds
        // of stamps made that tens of MiB. A plain map takes its place.
        axisWidget(axis)->setColorMap(QwtInterval(), new QwtAlphaColorMap());
        // A disabled axis is only hidden: its scale still maps the trace, so setAxisScale keeps
        // its effect.
        enableAxis(axis, false);
    }

    auto* canvas = new QwtPlotCanvas();
    canvas->setFrameStyle(QFrame::NoFrame);
    // Every replot draws a new trace: a cached image of the canvas would be
    // drawn once and thrown away.
    canvas->setPaintAttribute(QwtPlotCanvas::BackingStore, false);
    // The plot takes ownership of the canvas. The background comes after it because
    // setCanvasBackground acts on the canvas installed at that moment.
    setCanvas(canvas);
    setCanvasBackground(QBrush(Qt::lightGray));

    // Created after the canvas is installed, the labels stack above it. They are children of the
    // plot, so they are placed in the plot's coordinates.
    nameLabel_ = makeLabel(this, name);
    flagLabel_ = makeLabel(this, QString());

    marker_ = new QFrame(this);
    marker_->setGeometry(
        canvas->x() + canvas->width() - markerSize, canvas->y(), markerSize, markerSize);
    marker_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    marker_->setFrameShape(QFrame::Box);
    marker_->setStyleSheet("background-color: rgb(255, 255, 255);");
    marker_->raise();
}

QString StampPlot::name() const
{
    return nameLabel_->text().text();
}

QString StampPlot::flagText() const
{
    return flagLabel_->text().text();
}

QSize StampPlot::sizeHint() const
{
    return QSize(width_, height_);
}

QSize StampPlot::minimumSizeHint() const
{
    return QSize(50, 35);
}

void StampPlot::mousePressEvent(QMouseEvent* event)
{
    // The event lives only while this handler runs, so slots need a direct connection. QWidget's
    // handler then ignores the press, which lets it go on to the parent widget.
    emit clicked(event);
    QWidget::mousePressEvent(event);
}

void StampPlot::resizeEvent(QResizeEvent* event)
{
    // The base class lays the canvas out anew first; placed earlier, the labels would follow its
    // old rectangle.
    QwtPlot::resizeEvent(event);
    placeLabels();
}

void StampPlot::drawCanvas(QPainter* painter)
{
    QwtPlot::drawCanvas(painter);
    placeLabels();
}

void StampPlot::placeLabels()
{
    // For a canvas at (0, 0) of 100 x 60, the marker goes to x = 90, y = 0, and a flag label 12
    // high goes to y = 48.
    const QRect c = canvas()->geometry();
    nameLabel_->setGeometry(QRect(c.topLeft(), nameLabel_->minimumSizeHint()));
    const QSize flagSize = flagLabel_->minimumSizeHint();
    flagLabel_->setGeometry(
        c.x(), c.y() + c.height() - flagSize.height(), flagSize.width(), flagSize.height());
    marker_->setGeometry(c.x() + c.width() - markerSize, c.y(), markerSize, markerSize);
}

void StampPlot::onDurationUpdated(Measurement_t duration)
{
    // Each prefix step is a factor of 1000: a value of 500 one step below PrefixNone becomes 500 *
    // 1000^-1 = 0.5 on the axis.
    const double seconds = duration.value * std::pow(1000.0, duration.prefix - PrefixNone);
    duration_ = Measurement_t(seconds, PrefixNone, duration.unit);
    setAxisScale(QwtPlot::xBottom, 0.0, seconds);
    scalesChanged_ = true;
    replot();
}

void StampPlot::onRangeUpdated(RangedMeasurement_t newRange)
{
    // Unlike the duration, the limits are not converted, so samples must come in the range's own
    // prefix.
    yRange_ = newRange;
    setAxisScale(QwtPlot::yLeft, newRange.min, newRange.max);
    scalesChanged_ = true;
    replot();
}

void StampPlot::replot()
{
    // Qwt takes over new axis limits only in its full replot; the canvas alone would still draw
    // with the old ones.
    if (scalesChanged_) {
        scalesChanged_ = false;
        QwtPlot::replot();
        return;
    }
    // The cast holds because the constructor installs a QwtPlotCanvas; another canvas type would
    // break it.
    static_cast<QwtPlotCanvas*>(canvas())->replot();
}

void StampPlot::setFlag(int bits)
{
    setFlags(flags_ | bits);
}

void StampPlot::clearFlag(int bits)
{
    setFlags(flags_ & ~bits);
}

void StampPlot::setFlags(int flags)
{
    // Example: 2 | 4 = 6 gives "X,J", in table order whatever order the bits were set in. A bit
    // without a table entry is stored but shows no letter.
    flags_ = flags;
    QStringList letters;
    for (const FlagLetter& f : flagLetters) {
        if ((flags_ & f.bit) != 0) {
            letters << f.letter;
        }
    }
    flagLabel_->setText(labelText(letters.join(",")));
    placeLabels();
}

void StampPlot::setSelected(bool selected)
{
    if (selected == selected_) {
        return;
    }
    selected_ = selected;
    setCanvasBackground(QBrush(selected_ ? Qt::black : Qt::lightGray));
}

void StampPlot::setMarkerColor(const QColor& color)
{
    marker_->setStyleSheet(QString("background-color: rgb(%1, %2, %3);")
                               .arg(color.red())
                               .arg(color.green())
                               .arg(color.blue()));
}

void StampPlot::setName(const QString& name)
{
    nameLabel_->setText(labelText(name));
    placeLabels();
}
