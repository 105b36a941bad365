#ifndef TAVU_PIPELINE_PLOTCONSUMER_H
#define TAVU_PIPELINE_PLOTCONSUMER_H

#include "pipeline/DeviceDataConsumer.h"
#include "pipeline/PlotMessage.h"
#include "pipeline/ZeroedBlock.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

// What every plotting reader of the ring shares: per-channel trace arrays of
// maxPlotPoints values, the plotted duration, the decimation that fits that
// duration into the arrays, per-channel plot switches, and the two signals
// through which the plots learn where the arrays are (setPlotData, sent
// whenever the arrays or their geometry change) and when to redraw
// (plotDataUpdated).
//
// The arrays are written by the consumer thread and drawn in place by the GUI
// thread. Both hold the plot-data mutex of the message while they do; the
// arrays are shared with the messages, so arrays replaced by
// setMaxPlotPoints stay valid until the plots have dropped the message that
// points into them.
class PlotConsumer : public DeviceDataConsumer {
    Q_OBJECT

public:
    PlotConsumer(DeviceFacade* facade, DeviceDataProducer* producer);
    ~PlotConsumer() override;

    // Stops a running consumer, replaces the arrays by arrays of n points,
    // sends the new geometry and restarts the consumer if it ran.
    void setMaxPlotPoints(int n);
    int getMaxPlotPoints() const { return maxPlotPoints; }

public slots:
    // Takes a read cursor and starts the thread; nothing when it consumes
    // already.
    void onStartConsuming() override;
    // Stops the thread (the present ring read ends within about a second)
    // and drops the read cursor.
    void onStopConsuming() override;
    void onSamplingRateChanged(Measurement_t samplingRate) override;
    void onDownsamplingRatioChanged(uint downsamplingRatio) override;
    void onVoltageRangeChanged(RangedMeasurement_t range) override;
    void onCurrentRangeChanged(RangedMeasurement_t range) override;
    void onDurationChanged(Measurement_t duration);
    void onPlotSelectedChannels(bool flag);
    // Switches the traces of the listed channels; indexes at or beyond the
    // current-channel count are ignored.
    void onPlotChannels(std::vector<uint16_t> channels, bool flag);

signals:
    void setPlotData(PlotMessage plotMessage);
    void plotDataUpdated();

protected:
    // The loop's settings step: the pending duration, rate and ratio
    // (applyPendingSettings), then the pending ranges (rescaleBuffers).
    void applyPendingStep() override;

    // Applies the duration and both ranges again, as if all had changed.
    virtual void refreshPlotSettings();
    virtual void allocateBuffers() = 0;
    virtual void freeBuffers() = 0;
    virtual void sendPlotData() = 0;
    // Brings the traces of switched-on channels into the units of a new
    // voltage or current range.
    virtual void rescaleBuffers();

    // Takes the pending duration, sampling rate and downsampling ratio and
    // recomputes the geometry when any changed.
    void applyPendingSettings();
    // Points, decimation, minRows and the time axis for a duration in
    // seconds at a rate in rows per second; then sendPlotData.
    void computeDecimation(double durationS, double rate);

    // A zeroed array of n doubles owned by the present plot storage.
    double* allocatePlotArray(std::size_t n);
    // Lets go of the present storage; messages that share it keep it alive.
    void releasePlotArrays();
    // Brings into memory the pages of the first n values of each array (from
    // allocatePlotArray) that the consumer is about to write, leaving what
    // they hold as it is. An array's pages otherwise come in one fault at a
    // time as the writes first reach them: for the thousands of traces of
    // a large board, a fault per trace every few hundred values, in the
    // first second of the stream, when the road has a backlog to catch up
    // with. The consumer's thread calls it before its first read.
    void bringInPlotArrays(const std::vector<double*>& arrays, std::size_t n);
    PlotDataGuard plotDataGuard() const;

    std::vector<double*> voltageTraces;
    std::vector<double*> currentTraces;
    double* timeAxis = nullptr;
    std::vector<double> readBuffer;

    bool durationChanged = false;
    double pendingDuration = 1.0;
    double duration = 1.0;
    std::mutex settingsMutex;
    std::mutex rangeMutex;

    // One switch per current channel; entry j switches voltage trace j and
    // current trace j.
    std::vector<bool> plotChannels;
    int maxPlotPoints = 256;
    int points = 0;
    int writePosition = 0;
    int decimation = 1;

    // Guards the arrays, the switches and the geometry (points, decimation,
    // writePosition, minRows) between the consumer thread and the GUI thread.
    std::shared_ptr<std::mutex> plotDataMutex;

private:
    std::shared_ptr<std::vector<ZeroedBlock>> plotArrays;
};

#endif
