#ifndef TAVU_VIEW_STAMPPLOT_H
#define TAVU_VIEW_STAMPPLOT_H

#include "devicelib/core/Measurement.h"

#include <QColor>
#include <QString>

#include <qwt_plot.h>

class QFrame;
class QMouseEvent;
class QwtTextLabel;

// Status bits of a stamp, each shown as one letter.
enum StampPlotFlag : int {
    StampPlotFlagChannelOff = 1, // O
    StampPlotFlagStimulusOff = 2, // X
    StampPlotFlagLjcOn = 4, // J
    StampPlotFlagExpanded = 8, // E
    StampPlotFlagCalibrationResistorsOn = 16, // R
    StampPlotFlagOffsetRecalibrationOn = 32, // C
};

// One channel of the channel overview: a small plot with no axes that shows
// the channel's live trace in white on a light-grey canvas (black while the
// channel is selected), its name at the top left, its status letters at the
// bottom left and a 10 x 10 square in its colour at the top right. The x axis
// spans the plotted duration, the y axis the current range.
class StampPlot : public QwtPlot {
    Q_OBJECT

public:
    StampPlot(
        int channelIndex, const QString& name, int width, int height, QWidget* parent = nullptr);

    void setFlag(int bits);
    void clearFlag(int bits);
    // The flag label shows the letters of the set bits in the order
    // O, R, X, C, J, E, joined by ",".
    void setFlags(int flags);
    void setSelected(bool selected);
    void setMarkerColor(const QColor& color);
    void setName(const QString& name);

    int channelIndex() const { return channelIndex_; }
    int flags() const { return flags_; }
    bool isSelected() const { return selected_; }
    QString name() const;
    QString flagText() const;
    QFrame* marker() const { return marker_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    // Redraws the trace. Only after a change of the scales is the whole plot
    // laid out again; a new trace alone repaints just the canvas, which is
    // what a live overview of hundreds of stamps does ten times a second.
    void replot() override;

signals:
    void clicked(QMouseEvent* event);

public slots:
    void onRangeUpdated(RangedMeasurement_t newRange);
    void onDurationUpdated(Measurement_t duration);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void drawCanvas(QPainter* painter) override;

private:
    void placeLabels();

    int channelIndex_;
    int width_;
    int height_;
    int flags_ = 0;
    QwtTextLabel* nameLabel_ = nullptr;
    QwtTextLabel* flagLabel_ = nullptr;
    RangedMeasurement_t yRange_;
    Measurement_t duration_{1.0, PrefixNone, "s"};
    bool selected_ = false;
    QFrame* marker_ = nullptr;
    // The scales changed since the last full replot.
    bool scalesChanged_ = true;
};

#endif
