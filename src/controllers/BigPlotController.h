#ifndef TAVU_CONTROLLERS_BIGPLOTCONTROLLER_H
#define TAVU_CONTROLLERS_BIGPLOTCONTROLLER_H

#include "controllers/DeviceMetaTypes.h"
#include "devicelib/core/Measurement.h"
#include "view/Rect4.h"

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QStringList>
#include <QVector>

#include <memory>
#include <vector>

#include <qwt_plot.h>

class AbfDataWriterConsumer;
class BigPlot;
class BigPlotModel;
class BigPlotWidget;
class CentralWidgetController;
class DeviceController;
class DeviceDataProducer;
class DeviceFacade;
class MainWindow;

// The central area of a connected device's window: the tab widget with the
// gap-free, I/V graph, event-detection (single-channel devices only) and
// spectrum views, and one view controller per view. Exactly one view runs at
// a time: the gap-free view from the start, then the one whose tab the user
// clicks. Colours, ranges and the expand-trace switch go to every view.
//
// The views' plots send their zoom and shift requests here with their own
// model and plot; the model computes the new rectangle and the plot shows it.
// While the gap-free view runs, a new width of its time axis becomes the
// plotting duration (durationChanged), except after a shift, which keeps the
// width.
class BigPlotController : public QObject {
    Q_OBJECT

public:
    // All views at once, or (viewsLater) only the gap-free view, the others
    // being built by buildNextView.
    BigPlotController(DeviceFacade* facade, DeviceDataProducer* producer,
        Measurement_t initialDuration, MainWindow* window, AbfDataWriterConsumer* recorder,
        DeviceController* deviceController, bool viewsLater = false);
    ~BigPlotController() override;

    // Builds the next view still to come, in tab order; false when every
    // view was there already.
    bool buildNextView();
    bool viewsBuilt() const { return controllers.size() >= ViewsNum; }
    static constexpr std::size_t ViewsNum = 4;

    // The view controllers in tab order (0 gap-free, 1 I/V graph, 2 event
    // detection, 3 spectrum); they stay owned by this controller.
    std::vector<CentralWidgetController*> getCentralWidgetControllers() const;
    // Ends the recordings the views run themselves (the event view's), each
    // telling a file it could not complete: at once, or with tell false by
    // the caller, who gets the reasons
    // (EventDetectionController::tellRecordingFailed).
    QStringList endRecordings(bool tell = true);

    BigPlotWidget* getTabWidget() const { return bigPlotWidget.get(); }
    int currentChannelsNum() const { return currentChannels; }
    // Index in the controller list of the view that runs.
    int currentViewIndex() const { return currentView; }

signals:
    void durationChanged(Measurement_t duration);

public slots:
    void onCurrentColorsChanged(QVector<QColor> colors);
    void onCurrentColorChanged(int channelIdx, QColor color);
    void onBackgroundColorChanged(QColor color);
    // Every view hears the switch; true also starts the running view again,
    // so that channels just added to the big plot show.
    void onExpandTrace(bool flag);
    void onRangeUpdated(RangedMeasurement_t newRange);
    void handleZoomInRequest(BigPlotModel* model, BigPlot* plot, Rect4 r);
    void handleZoomOutRequest(BigPlotModel* model, BigPlot* plot);
    void handleZoomResetRequest(BigPlotModel* model, BigPlot* plot);
    void handleSingleAxisZoomRequest(
        BigPlotModel* model, BigPlot* plot, QwtPlot::Axis axis, int delta, QPointF position);
    void handleSingleAxisShiftRequest(
        BigPlotModel* model, BigPlot* plot, QwtPlot::Axis axis, int delta);

private:
    // A click on tab t: stops the running view and starts the one on that
    // tab, unless it is the running one or no view is on that tab.
    void onTabBarClicked(int t);
    // The controller index of the view on tab t; -1 for none.
    int viewOfTab(int t) const;
    // While the gap-free view runs: the width of the shown time interval in
    // the prefix of the model's time range.
    void emitDuration(BigPlotModel* model, const Rect4& shown);
    void zoomAndShow(BigPlotModel* model, BigPlot* plot, const Rect4& r);

    int currentView = 0;
    DeviceFacade* facade;
    MainWindow* mainWindow;
    std::unique_ptr<BigPlotWidget> bigPlotWidget;
    std::vector<std::unique_ptr<CentralWidgetController>> controllers;
    int voltageChannels = 0;
    int currentChannels = 0;
    // What the views are built with.
    DeviceDataProducer* producer = nullptr;
    Measurement_t initialDuration;
    AbfDataWriterConsumer* recorder = nullptr;
    DeviceController* deviceController = nullptr;
};

#endif
