#ifndef TAVU_VIEW_BIGPLOTWIDGET_H
#define TAVU_VIEW_BIGPLOTWIDGET_H

#include <QTabWidget>

#include <cstdint>

class QVBoxLayout;

// The central tab widget of a connected device: the gap-free, I/V graph,
// event-detection and spectrum views, each on a page of its own that the
// view's controller fills. All four pages always exist; the "Event Detection"
// tab is shown only for a device with exactly one current channel, so that
// otherwise "Spectrum" is tab 2.
class BigPlotWidget : public QTabWidget {
public:
    explicit BigPlotWidget(uint16_t currentChannelsNum, QWidget* parent = nullptr);

    // Each adds the view to the layout of its page.
    void setGapFreeWidget(QWidget* widget);
    void setIvGraphWidget(QWidget* widget);
    void setEventDetectionWidget(QWidget* widget);
    void setSpectrumWidget(QWidget* widget);

    // Enables or disables every tab but the given one, which stays as it is.
    void setOtherTabsEnabled(bool enabled, int tabIndex);

private:
    QWidget* makePage(QVBoxLayout*& layout);

    QVBoxLayout* gapFreeLayout_ = nullptr;
    QVBoxLayout* ivGraphLayout_ = nullptr;
    QVBoxLayout* eventDetectionLayout_ = nullptr;
    QVBoxLayout* spectrumLayout_ = nullptr;
};

#endif
