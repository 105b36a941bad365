#ifndef TAVU_PIPELINE_GAPFREEPLOTCONSUMER_H
#define TAVU_PIPELINE_GAPFREEPLOTCONSUMER_H

#include "pipeline/PlotConsumer.h"

#include <vector>

// The rolling live view of every channel (big plot and channel overview):
// circular traces of the newest `points` values per channel, the write
// position moving through them. With a decimation of 2 or more the ring read
// itself reduces the rows to max/min envelopes, so a trace never holds more
// than maxPlotPoints values whatever the duration and the rate. Channels
// switched off keep their last values. Redraws are asked for at most every
// 100 ms.
class GapFreePlotConsumer : public PlotConsumer {
    Q_OBJECT

public:
    GapFreePlotConsumer(DeviceFacade* facade, DeviceDataProducer* producer);
    ~GapFreePlotConsumer() override;

protected:
    // The shared loop's steps: an envelope read at the present decimation,
    // the rows written into the traces, a redraw request every refresh.
    void beginLoop() override;
    ReadResult readStep() override;
    void processStep(std::size_t rows) override;
    void refreshStep() override;
    void endLoop() override;

    void allocateBuffers() override;
    void freeBuffers() override;
    void sendPlotData() override;

    // Writes rows of C values (voltage channels, then current channels) at
    // the write position of the traces, wrapping at `points`.
    void writeRows(const std::vector<double>& rows);
};

#endif
