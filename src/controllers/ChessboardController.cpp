#include "controllers/ChessboardController.h"

#include "pipeline/DeviceFacade.h"
#include "pipeline/PlotConsumer.h"
#include "pipeline/PlotHandover.h"
#include "view/ChessboardDockWidget.h"
#include "view/Curve.h"
#include "view/MainWindow.h"
#include "view/StampPlot.h"

#include <QElapsedTimer>
#include <QMouseEvent>

#include <algorithm>
#include <numeric>

namespace {

constexpr int StampPoints = 256;
constexpr CurveKind StampCurveKind = 2;

// The stamps are built in the turns in which the steps of a connection and
// the compensation rows are built too: a slice leaves room for them.
int stampSliceMs = 10;

} // namespace

ChessboardController::ChessboardController(DeviceFacade* facade,
    std::unique_ptr<PlotConsumer> plotConsumer, Measurement_t duration, MainWindow* window)
    : facade(facade)
    , mainWindow(window)
    , consumer(std::move(plotConsumer))
{
    voltageChannelsNum = facade->getVoltageChannelsNum();
    currentChannelsNum = std::max(facade->getCurrentChannelsNum(), 0);

    dock = std::make_unique<ChessboardDockWidget>(
        voltageChannelsNum, currentChannelsNum, facade->getBoardsNum(), window);
    stampWidth = dock->stampWidth();
    stampHeight = dock->stampHeight();
    stamps.assign(static_cast<std::size_t>(currentChannelsNum), nullptr);
    curves.resize(static_cast<std::size_t>(currentChannelsNum));
    flags.assign(static_cast<std::size_t>(currentChannelsNum), 0);
    markerColors.resize(static_cast<std::size_t>(currentChannelsNum));
    for (std::unique_ptr<Curve>& curve : curves) {
        curve = std::make_unique<Curve>(StampCurveKind, 1.0);
    }

    // One stamp per channel: the mapping's entries first, in file order; an
    // entry whose index is outside the device, or names a channel twice, has
    // no stamp of its own.
    std::vector<bool> planned(static_cast<std::size_t>(currentChannelsNum), false);
    for (const YAML::ChannelMapping& entry : facade->getChannelMapping()) {
        if (entry.index >= 0 && entry.index < currentChannelsNum && !planned[entry.index]) {
            planned[entry.index] = true;
            stampOrder.push_back({entry.index, QString::fromStdString(entry.name), entry.visible});
        }
    }
    for (int i = 0; i < currentChannelsNum; ++i) {
        if (!planned[i]) {
            stampOrder.push_back({i, QString::number(i + 1), true});
        }
    }
    stampTimer.setSingleShot(true);
    stampTimer.setInterval(0);
    connect(&stampTimer, &QTimer::timeout, this, &ChessboardController::buildStampSlice);

    // Connected before the consumer is set up, so that the geometry it sends
    // while being set up reaches the curves.
    connect(consumer.get(), &PlotConsumer::setPlotData, this, &ChessboardController::onSetPlotData);
    connect(consumer.get(), &PlotConsumer::plotDataUpdated, this, &ChessboardController::onReplot);

    consumer->onDurationChanged(duration);
    consumer->setMaxPlotPoints(StampPoints);
    std::vector<uint16_t> all(static_cast<std::size_t>(currentChannelsNum));
    std::iota(all.begin(), all.end(), 0);
    // Also applies the duration and both ranges again.
    consumer->onPlotChannels(all, true);

    ChessboardDockWidget* d = dock.get();
    connect(d, &ChessboardDockWidget::sigAllChannelsClicked, this,
        &ChessboardController::sigAllChannelsClicked);
    connect(d, &ChessboardDockWidget::sigOneBoardClicked, this,
        &ChessboardController::sigOneBoardClicked);
    connect(
        d, &ChessboardDockWidget::sigOneRowClicked, this, &ChessboardController::sigOneRowClicked);
    connect(d, &ChessboardDockWidget::sigSingleChannelClicked, this,
        &ChessboardController::sigSingleChannelClicked);
    // After the forwarding: the selection has changed by then.
    connect(d, &ChessboardDockWidget::sigAllChannelsClicked, this,
        &ChessboardController::onSelectedPlotsUpdated);
    connect(d, &ChessboardDockWidget::sigOneBoardClicked, this,
        &ChessboardController::onSelectedPlotsUpdated);
    connect(d, &ChessboardDockWidget::sigOneRowClicked, this,
        &ChessboardController::onSelectedPlotsUpdated);
    connect(d, &ChessboardDockWidget::sigSingleChannelClicked, this,
        &ChessboardController::onSelectedPlotsUpdated);
    connect(d, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible) {
            consumer->onStartConsuming();
        } else {
            consumer->onStopConsuming();
        }
    });

    if (mainWindow != nullptr) {
        mainWindow->setChessboardDockWidget(d);
    }
    onSelectedPlotsUpdated();
    // The first slice now: the dock does not open empty.
    buildStampSlice();
}

ChessboardController::~ChessboardController()
{
    stampTimer.stop();
    for (std::unique_ptr<Curve>& curve : curves) {
        if (curve != nullptr) {
            curve->detach();
            curve.reset();
        }
    }
    curves.clear();
    stamps.clear();
    // Hiding the dock while it goes must not restart anything.
    disconnect(dock.get(), nullptr, this, nullptr);
    if (mainWindow != nullptr) {
        mainWindow->setChessboardDockWidget(nullptr);
    }
    dock.reset();
    consumer->onStopConsuming();
    consumer.reset();
}

void ChessboardController::createStamp(int index, const QString& name, bool visible)
{
    // Built apart from the window and then placed in the dock's grid: a plot
    // built inside the window orders its focus chain through every widget
    // the window already holds, which for hundreds of stamps (and the other
    // panels of a large device) costs more than all the rest of the stamp.
    auto* stamp = new StampPlot(index, name, stampWidth, stampHeight);
    stamp->resize(stampWidth, stampHeight);
    stamp->setToolTip(
        QString("Ch %1\nLeft click: exclusive select\nCTRL + Left click: append\nRight click: "
                "deselect")
            .arg(name));
    // What the channel's stamp would show had it been there from the start.
    const std::vector<bool> selected = facade->getSelectedChannels();
    stamp->setSelected(static_cast<std::size_t>(index) < selected.size() && selected[index]);
    stamp->setFlags(flags[index]);
    if (markerColors[index].isValid()) {
        stamp->setMarkerColor(markerColors[index]);
    }
    if (duration) {
        stamp->onDurationUpdated(*duration);
    }
    if (range) {
        stamp->onRangeUpdated(*range);
    }
    stamps[index] = stamp;
    // The stamps' curves are deleted by this controller, not by the stamps.
    curves[index]->attach(stamp);
    dock->addStamp(stamp, index);
    // Once in the dock: shown or hidden with it, never as a window of its own.
    stamp->setVisible(visible);
}

void ChessboardController::buildStampSlice()
{
    QElapsedTimer slice;
    slice.start();
    while (nextStamp < stampOrder.size()) {
        const PendingStamp& next = stampOrder[nextStamp++];
        createStamp(next.index, next.name, next.visible);
        if (slice.elapsed() >= stampSliceMs) {
            break;
        }
    }
    if (nextStamp < stampOrder.size()) {
        stampTimer.start();
    }
}

void ChessboardController::setStampSliceMs(int ms)
{
    stampSliceMs = ms;
}

void ChessboardController::buildAllStamps()
{
    stampTimer.stop();
    while (nextStamp < stampOrder.size()) {
        const PendingStamp& next = stampOrder[nextStamp++];
        createStamp(next.index, next.name, next.visible);
    }
}

StampPlot* ChessboardController::stamp(int i) const
{
    return i >= 0 && i < currentChannelsNum ? stamps[i] : nullptr;
}

Curve* ChessboardController::curve(int i) const
{
    return i >= 0 && i < currentChannelsNum ? curves[i].get() : nullptr;
}

void ChessboardController::markSelected(int bits, bool set)
{
    for (uint16_t i : facade->getSelectedChannelsIndexes()) {
        if (i < currentChannelsNum) {
            flags[i] = set ? (flags[i] | bits) : (flags[i] & ~bits);
            if (stamps[i] != nullptr) {
                stamps[i]->setFlags(flags[i]);
            }
        }
    }
}

void ChessboardController::onChannelsTurnedOnOff(bool flag)
{
    markSelected(StampPlotFlagChannelOff, !flag);
}

void ChessboardController::onCalibrationResistorsTurnedOnOff(bool flag)
{
    markSelected(StampPlotFlagCalibrationResistorsOn, flag);
}

void ChessboardController::onStimuliTurnedOnOff(bool flag)
{
    markSelected(StampPlotFlagStimulusOff, !flag);
}

void ChessboardController::onOffsetRecalibrationTurnedOnOff(bool flag)
{
    markSelected(StampPlotFlagOffsetRecalibrationOn, flag);
}

void ChessboardController::onLjcTurnedOnOff(bool flag)
{
    markSelected(StampPlotFlagLjcOn, flag);
}

void ChessboardController::onTracesExpandedOnOff(bool flag)
{
    markSelected(StampPlotFlagExpanded, flag);
}

void ChessboardController::onRangeUpdated(RangedMeasurement_t newRange)
{
    range = newRange;
    for (StampPlot* stamp : stamps) {
        if (stamp != nullptr) {
            stamp->onRangeUpdated(newRange);
        }
    }
}

void ChessboardController::onDurationUpdated(Measurement_t newDuration)
{
    duration = newDuration;
    for (StampPlot* stamp : stamps) {
        if (stamp != nullptr) {
            stamp->onDurationUpdated(newDuration);
        }
    }
}

void ChessboardController::onSetPlotData(const PlotMessage& plotMessage)
{
    plotHandoverReceived();
    const auto channels = static_cast<std::size_t>(currentChannelsNum);
    if (const auto* gapFree = std::get_if<GapFreePlotData>(&plotMessage)) {
        if (gapFree->points <= 0 || gapFree->timeAxis == nullptr) {
            return;
        }
        for (std::size_t i = 0; i < std::min(channels, gapFree->currentTraces.size()); ++i) {
            if (gapFree->currentTraces[i] != nullptr) {
                curves[i]->bindSamples(
                    gapFree->timeAxis, gapFree->currentTraces[i], gapFree->points, gapFree->guard);
            }
        }
    } else if (const auto* iv = std::get_if<IvGraphPlotData>(&plotMessage)) {
        const std::size_t n = std::min(
            {channels, iv->voltages.size(), iv->currents.size(), iv->pointsCount.size()});
        for (std::size_t i = 0; i < n; ++i) {
            if (iv->pointsCount[i] > 0 && iv->voltages[i] != nullptr
                && iv->currents[i] != nullptr) {
                curves[i]->bindSamples(
                    iv->voltages[i], iv->currents[i], iv->pointsCount[i], iv->guard);
            }
        }
    } else if (const auto* spectrum = std::get_if<SpectrumPlotData>(&plotMessage)) {
        if (spectrum->bins <= 0 || spectrum->frequencies == nullptr) {
            return;
        }
        for (std::size_t i = 0; i < std::min(channels, spectrum->spectra.size()); ++i) {
            if (spectrum->spectra[i] != nullptr) {
                curves[i]->bindSamples(
                    spectrum->frequencies, spectrum->spectra[i], spectrum->bins, spectrum->guard);
            }
        }
    }
    // Event-detection results have no trace to draw here.
}

void ChessboardController::onReplot()
{
    for (StampPlot* stamp : stamps) {
        // A stamp nobody sees is not drawn.
        if (stamp != nullptr && stamp->isVisible()) {
            stamp->replot();
        }
    }
}

void ChessboardController::onSelectedPlotsUpdated()
{
    const std::vector<bool> selected = facade->getSelectedChannels();
    const std::size_t n = std::min(stamps.size(), selected.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (stamps[i] != nullptr) {
            stamps[i]->setSelected(selected[i]);
        }
    }
}

void ChessboardController::onCurrentColorsChanged(QVector<QColor> colors)
{
    const int n = std::min(currentChannelsNum, colors.size());
    for (int i = 0; i < n; ++i) {
        markerColors[i] = colors[i];
        if (stamps[i] != nullptr) {
            stamps[i]->setMarkerColor(colors[i]);
        }
    }
}

void ChessboardController::onCurrentColorChanged(int channelIdx, QColor color)
{
    if (channelIdx >= 0 && channelIdx < currentChannelsNum) {
        markerColors[channelIdx] = color;
        if (stamps[channelIdx] != nullptr) {
            stamps[channelIdx]->setMarkerColor(color);
        }
    }
}

void ChessboardController::reloadChannelMapping()
{
    // The mapping renames every stamp: they are all built first.
    buildAllStamps();
    const std::vector<YAML::ChannelMapping> mapping = facade->getChannelMapping();
    const std::size_t n = std::min(stamps.size(), mapping.size());
    for (std::size_t k = 0; k < n; ++k) {
        stamps[k]->setSelected(false);
        stamps[k]->setVisible(mapping[k].visible);
        stamps[k]->setName(QString::fromStdString(mapping[k].name));
    }
    dock->setVisibleBoards(facade->getVisibleBoardsIndexes());
    facade->selectAllChannels(false);
    // The marks follow the device, whoever answered the deselection above.
    onSelectedPlotsUpdated();
}
