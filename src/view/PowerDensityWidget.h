#ifndef TAVU_VIEW_POWERDENSITYWIDGET_H
#define TAVU_VIEW_POWERDENSITYWIDGET_H

#include <QWidget>

class QDoubleSpinBox;

// The power-spectrum view: the spectrum plot beside buttons that start and
// stop the analysis and the length of its integration window, 0.5 to 10 s.
// The view only emits; its controller builds the plot and runs the analysis.
class SpectrumWidget : public QWidget {
    Q_OBJECT

public:
    // The plot becomes the left pane; the channel count is not used.
    SpectrumWidget(int currentChannelsNum, QWidget* plot, QWidget* parent = nullptr);

signals:
    void startPressed();
    void stopPressed();
    // When editing of the field finishes (Enter or the focus leaving it),
    // with its value in seconds.
    void integrationWindowChanged(double windowS);

private:
    QDoubleSpinBox* integrationWindow_ = nullptr;
};

#endif
