#ifndef TAVU_CONTROLLERS_CHESSBOARDCONTROLLER_H
#define TAVU_CONTROLLERS_CHESSBOARDCONTROLLER_H

#include "controllers/DeviceMetaTypes.h"
#include "devicelib/core/Measurement.h"
#include "pipeline/PlotMessage.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

#include <cstdint>
#include <memory>
#include <optional>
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
// The stamps are built a slice at a time over the turns of the event loop
// that follow the construction (a large board has hundreds), in the order of
// the channel mapping; until its stamp is there, a channel's status letters,
// colour, range and duration are kept here and given to the stamp when it
// is built. The curves exist from the start.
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
    // The stamp and curve of channel i; null outside the device, and the
    // stamp null until it is built.
    StampPlot* stamp(int i) const;
    Curve* curve(int i) const;
    // Every stamp is built.
    bool stampsBuilt() const { return nextStamp >= stampOrder.size(); }
    // Builds the stamps still to come at once.
    void buildAllStamps();

    // How long one slice of stamp building may take, in ms: 10 in the
    // application; with 0 a slice builds one stamp (tests).
    static void setStampSliceMs(int ms);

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
    void createStamp(int index, const QString& name, bool visible);
    // Builds stamps for up to the slice's time, then leaves the rest to the
    // next turn of the event loop.
    void buildStampSlice();

    // A stamp still to be built: its channel, name and visibility.
    struct PendingStamp {
        int index;
        QString name;
        bool visible;
    };

    DeviceFacade* facade;
    MainWindow* mainWindow;
    std::unique_ptr<ChessboardDockWidget> dock;
    std::unique_ptr<PlotConsumer> consumer;
    // Owned by the dock, as children of its grid.
    std::vector<StampPlot*> stamps;
    std::vector<std::unique_ptr<Curve>> curves;
    int voltageChannelsNum = 0;
    int currentChannelsNum = 0;
    int stampWidth = 0;
    int stampHeight = 0;
    // The stamps in the order they are built, and the next to build.
    std::vector<PendingStamp> stampOrder;
    std::size_t nextStamp = 0;
    QTimer stampTimer;
    // What a stamp shows, kept for the stamps not yet built: status letters
    // and marker colour per channel, the last range and duration.
    std::vector<int> flags;
    std::vector<QColor> markerColors;
    std::optional<RangedMeasurement_t> range;
    std::optional<Measurement_t> duration;
};

#endif
