/*
 * Runs the central tab area and switches analysis between its views. The controllers vector fills
 * in view order and its size decides which view is built next, so a position in it is also the
 * view's index. A tab click is translated to such an index, then the running view is stopped
 * before the chosen one starts. Display changes go to the views built so far. Zoom and shift
 * requests pass through the model, and the plot is given the rectangle the model answers.
 */
#include "controllers/BigPlotController.h"

#include "controllers/CentralWidgetController.h"
#include "controllers/EventDetectionController.h"
#include "controllers/GapFreeController.h"
#include "controllers/IvGraphController.h"
#include "controllers/PowerDensityController.h"
#include "controllers/StandInViewController.h"
#include "pipeline/AbfDataWriterConsumer.h"
#include "pipeline/DeviceFacade.h"
#include "view/BigPlot.h"
#include "view/BigPlotModel.h"
#include "view/BigPlotWidget.h"
#include "view/MainWindow.h"

BigPlotController::BigPlotController(DeviceFacade* facade, DeviceDataProducer* producer,
    Measurement_t initialDuration, MainWindow* window, AbfDataWriterConsumer* recorder,
    DeviceController* deviceController, bool viewsLater)
    : facade(facade)
    , mainWindow(window)
    , producer(producer)
    , initialDuration(initialDuration)
    , recorder(recorder)
    , deviceController(deviceController)
{
    voltageChannels = facade->getVoltageChannelsNum();
    currentChannels = facade->getCurrentChannelsNum();

    // The count is cast to 16 unsigned bits, so a negative one is raised to 0 first; a plain cast
    // would turn -1 into 65535.
    bigPlotWidget = std::make_unique<BigPlotWidget>(
        static_cast<uint16_t>(std::max(currentChannels, 0)), window);
    if (mainWindow != nullptr) {
        mainWindow->setCentralPlotWidget(bigPlotWidget.get());
    }
    connect(
        bigPlotWidget.get(), &QTabWidget::tabBarClicked, this, &BigPlotController::onTabBarClicked);
    currentView = 0;

    // One view per tab, in tab order, each reading the producer's ring with
    // a consumer of its own. The gap-free view runs from the start.
    buildNextView();
    controllers.front()->startAnalysis();
    if (!viewsLater) {
        // Three calls add views 1 to 3; the fourth finds the vector full and ends the loop.
        while (buildNextView()) { }
    }
}

bool BigPlotController::buildNextView()
{
    const std::size_t next = controllers.size();
    if (next >= ViewsNum) {
        return false;
    }
    // Without a producer every view is a stand-in that builds its view and
    // records its calls.
    if (producer == nullptr) {
        // Same order as the switch below, so that an index means the same view with or without a
        // producer.
        const PlotKind kinds[ViewsNum]
            = {PlotKind::GapFree, PlotKind::IvGraph, PlotKind::EventDetection, PlotKind::Spectrum};
        controllers.push_back(std::make_unique<StandInViewController>(
            facade, kinds[next], bigPlotWidget.get(), this));
        return true;
    }
    switch (next) {
    case 0:
        controllers.push_back(std::make_unique<GapFreeController>(facade, producer, initialDuration,
            bigPlotWidget.get(), this, mainWindow, recorder, deviceController));
        break;
    case 1:
        controllers.push_back(
            std::make_unique<IvGraphController>(facade, producer, bigPlotWidget.get(), this));
        break;
    case 2:
        // Built whatever tabs the widget has, so that the spectrum view is at index 3 on every
        // device; viewOfTab relies on this.
        controllers.push_back(
            std::make_unique<EventDetectionController>(facade, producer, bigPlotWidget.get()));
        break;
    default:
        controllers.push_back(
            std::make_unique<SpectrumController>(facade, producer, bigPlotWidget.get(), this));
        break;
    }
    return true;
}

BigPlotController::~BigPlotController()
{
    // The views go first, since they were built with pointers to the tab widget and some to this
    // controller. The window is then handed null before the widget is deleted.
    for (auto& controller : controllers) {
        controller.reset();
    }
    controllers.clear();
    if (mainWindow != nullptr) {
        mainWindow->setCentralPlotWidget(nullptr);
    }
    bigPlotWidget.reset();
}

std::vector<CentralWidgetController*> BigPlotController::getCentralWidgetControllers() const
{
    // The list is a snapshot: views built afterwards are missing from it, and its pointers end
    // with this controller.
    std::vector<CentralWidgetController*> list;
    for (const auto& controller : controllers) {
        list.push_back(controller.get());
    }
    return list;
}

QStringList BigPlotController::endRecordings(bool tell)
{
    QStringList failures;
    for (const auto& controller : controllers) {
        // Found by type, not by index, so nothing happens while the event view is not built yet.
        // An empty text from it means no failure.
        if (auto* events = dynamic_cast<EventDetectionController*>(controller.get())) {
            const QString failure = events->endRecording(tell);
            if (!failure.isEmpty()) {
                failures << failure;
            }
        }
    }
    return failures;
}

int BigPlotController::viewOfTab(int t) const
{
    // With four tabs the tab number is the view index. With three, event detection has no tab and
    // tab 2 is the spectrum, so 2 becomes 3.
    const bool eventDetectionTab = bigPlotWidget->count() == 4;
    if (t < 0 || t >= bigPlotWidget->count()) {
        return -1;
    }
    if (t < 2) {
        return t;
    }
    if (eventDetectionTab) {
        return t;
    }
    return 3;
}

void BigPlotController::onTabBarClicked(int t)
{
    const int view = viewOfTab(t);
    // Qt reports -1 for a click beside the tabs. With viewsLater the view may also not exist yet;
    // such a click leaves the running view and currentView as they are.
    if (view < 0 || view >= static_cast<int>(controllers.size()) || view == currentView) {
        return;
    }
    // currentView must still name the old view here; changing it first would stop the wrong one.
    controllers[currentView]->stopAnalysis();
    currentView = view;
    controllers[currentView]->startAnalysis();
}

void BigPlotController::onCurrentColorsChanged(QVector<QColor> colors)
{
    for (auto& controller : controllers) {
        controller->onCurrentColorsChanged(colors);
    }
}

void BigPlotController::onCurrentColorChanged(int channelIdx, QColor color)
{
    for (auto& controller : controllers) {
        controller->onCurrentColorChanged(channelIdx, color);
    }
}

void BigPlotController::onBackgroundColorChanged(QColor color)
{
    for (auto& controller : controllers) {
        controller->onBackgroundColorChanged(color);
    }
}

void BigPlotController::onExpandTrace(bool flag)
{
    for (auto& controller : controllers) {
        controller->onExpandTrace(flag);
    }
    if (flag) {
        // Follows the loop, so that every view knows the new switch before the restart. No
        // stopAnalysis comes first, so startAnalysis must cope with a view that is already
        // running.
        controllers[currentView]->startAnalysis();
    }
}

void BigPlotController::onRangeUpdated(RangedMeasurement_t newRange)
{
    for (auto& controller : controllers) {
        controller->onRangeUpdated(newRange);
    }
}

void BigPlotController::emitDuration(BigPlotModel* model, const Rect4& shown)
{
    if (currentView != 0) {
        return;
    }
    const QwtInterval& time = shown[Rect4::XBottom];
    // An axis showing 2 to 5 gives a duration of 3; the model's prefix is attached without
    // rescaling the number.
    emit durationChanged(Measurement_t(
        time.maxValue() - time.minValue(), model->getAxisRange(QwtPlot::xBottom).prefix, "s"));
}

void BigPlotController::zoomAndShow(BigPlotModel* model, BigPlot* plot, const Rect4& r)
{
    model->zoomTo(r);
    // Read back from the model instead of reusing r, so that plot and model agree on what is
    // shown.
    plot->setAxisIntervals(model->getZoomRect(0));
}

void BigPlotController::handleZoomInRequest(BigPlotModel* model, BigPlot* plot, Rect4 r)
{
    zoomAndShow(model, plot, r);
    emitDuration(model, model->getZoomRect(0));
}

void BigPlotController::handleZoomOutRequest(BigPlotModel* model, BigPlot* plot)
{
    // Fetched once for both the plot and the duration, so the two cannot differ.
    const Rect4 shown = model->getZoomRect(1);
    plot->setAxisIntervals(shown);
    emitDuration(model, shown);
}

void BigPlotController::handleZoomResetRequest(BigPlotModel* model, BigPlot* plot)
{
    const Rect4 shown = model->getZoomRect(2);
    plot->setAxisIntervals(shown);
    emitDuration(model, shown);
}

void BigPlotController::handleSingleAxisZoomRequest(
    BigPlotModel* model, BigPlot* plot, QwtPlot::Axis axis, int delta, QPointF position)
{
    zoomAndShow(model, plot, model->zoomedRect(axis, delta, position));
    // Only the time axis determines the duration, so a zoom of another axis sends none.
    if (axis == QwtPlot::xBottom) {
        emitDuration(model, model->getZoomRect(0));
    }
}

void BigPlotController::handleSingleAxisShiftRequest(
    BigPlotModel* model, BigPlot* plot, QwtPlot::Axis axis, int delta)
{
    // A shift enters the model through zoomTo just as a zoom does; only the duration signal is
    // left out.
    zoomAndShow(model, plot, model->shiftedRect(axis, delta));
}
