#ifndef TAVU_CONTROLLERS_CHESSBOARDCONTROLLER_H
#define TAVU_CONTROLLERS_CHESSBOARDCONTROLLER_H

#include "controllers/DeviceMetaTypes.h"
#include "devicelib/core/Measurement.h"
#include "pipeline/PlotMessage.h"

#include <QColor>
#include <QObject>
#include <QVector>

#include <cstdint>
#include <memory>
#include <vector>

class ChessboardDockWidget;
class Curve;
class DeviceFacade;
class MainWindow;
class PlotConsumer;
class QMouseEvent;
class StampPlot;

// The channel overview of a connection: one stamp per current channel in the
// overview dock, each drawing its channel's live trace from the controller's
// own plot consumer (256 points on every channel), which runs only while the
// dock is visible. Clicks on the dock come out as the four selection signals;
// after they have been handled the stamps show the device's selection again.
// The status slots set or clear one letter on the stamps of the selected
// channels.
//
// Stamps and curves are indexed by channel. The curves draw the consumer's
// arrays in place through the guard of the message they came in, so an array
// is never written or freed while a stamp draws it, and each stamp takes the
// consumer's lock only for its own redraw.
class ChessboardController : public QObject {
    Q_OBJECT

public:
    ChessboardController(DeviceFacade* facade, std::unique_ptr<PlotConsumer> consumer,
        Measurement_t duration, MainWindow* window);
    ~ChessboardController() override;

    PlotConsumer* getConsumer() const { return consumer.get(); }
    // After a new channel-mapping file was taken: names and visibility from
    // the mapping, everything deselected.
    void reloadChannelMapping();

    ChessboardDockWidget* getDockWidget() const { return dock.get(); }
    // The stamp and curve of channel i; null outside the device.
    StampPlot* stamp(int i) const;
    Curve* curve(int i) const;

signals:
    void sigAllChannelsClicked(bool newChannelState);
    void sigOneBoardClicked(uint16_t changedBoardIndex, bool newChannelState);
    void sigOneRowClicked(uint16_t changedRowIndex, bool newChannelState);
    void sigSingleChannelClicked(uint16_t changedChannelIndex, QMouseEvent* event);

public slots:
    void onChannelsTurnedOnOff(bool flag);
    void onCalibrationResistorsTurnedOnOff(bool flag);
    void onStimuliTurnedOnOff(bool flag);
    void onOffsetRecalibrationTurnedOnOff(bool flag);
    void onLjcTurnedOnOff(bool flag);
    void onTracesExpandedOnOff(bool flag);
    void onRangeUpdated(RangedMeasurement_t newRange);
    void onDurationUpdated(Measurement_t duration);
    void onSetPlotData(const PlotMessage& plotMessage);
    // Redraws the stamps that are shown.
    void onReplot();
    void onSelectedPlotsUpdated();
    void onCurrentColorsChanged(QVector<QColor> colors);
    void onCurrentColorChanged(int channelIdx, QColor color);

private:
    // Sets the bits on the stamps of the selected channels when set is
    // true, clears them otherwise.
    void markSelected(int bits, bool set);
    void createStamp(int index, const QString& name, bool visible, int width, int height);

    DeviceFacade* facade;
    MainWindow* mainWindow;
    std::unique_ptr<ChessboardDockWidget> dock;
    std::unique_ptr<PlotConsumer> consumer;
    // Owned by the dock, as children of its grid.
    std::vector<StampPlot*> stamps;
    std::vector<std::unique_ptr<Curve>> curves;
    int voltageChannelsNum = 0;
    int currentChannelsNum = 0;
};

#endif
