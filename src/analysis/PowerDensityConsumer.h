#ifndef TAVU_ANALYSIS_POWERDENSITYCONSUMER_H
#define TAVU_ANALYSIS_POWERDENSITYCONSUMER_H

#include "analysis/PowerDensityTransform.h"
#include "pipeline/PlotConsumer.h"

#include <memory>

// The reader of the sample ring behind the power-density view: it computes,
// while data arrive, the one-sided power density of every current channel
// whose plot switch is on (PowerDensityTransform), once per integration
// window, and hands the frequency axis and the spectra to the view, which
// draws them in place.
//
// A new window, rate or ratio is applied by the consumer thread at its next
// read, or at once by refreshPlotSettings while the thread does not run, so
// that a reconfiguration never overlaps the processing of rows. Each
// reconfiguration that gives at least one bin sends the new arrays and the
// frequency range (sigRangeUpdate); a window of fewer than two samples
// computes nothing and leaves the view as it was.
class SpectrumConsumer : public PlotConsumer {
    Q_OBJECT

public:
    // Samples per segment at most.
    static constexpr int MaxPoints = 2048;

    SpectrumConsumer(DeviceFacade* facade, DeviceDataProducer* producer);
    ~SpectrumConsumer() override;

    // The transform of the present arrays (tests and benchmarks).
    const tavu::PowerDensityTransform* transform() const { return transform_.get(); }

signals:
    void sigRangeUpdate(RangedMeasurement_t newRange);

public slots:
    // The integration window, applied at the consumer's next read.
    void onIntegrationWindowChanged(Measurement_t window);

protected:
    // The shared loop's steps: the plot message once at the start, every
    // unread row, the pending window, rate and ratio applied before the rows
    // are added, a redraw asked for whenever a spectrum is finished.
    void beginLoop() override;
    ReadResult readStep() override;
    void applyPendingStep() override;
    void processStep(std::size_t rows) override;
    void endLoop() override;

    void refreshPlotSettings() override;
    void allocateBuffers() override;
    void freeBuffers() override;
    void sendPlotData() override;
    void rescaleBuffers() override;

    // Takes the pending window, rate and ratio; reconfigures the transform
    // once when any changed.
    void applyPendingSettings();
    void configureTransform(double rate, double windowS);
    // Adds rows of C values to the transform of the switched-on channels;
    // answers whether a spectrum was finished.
    bool addRows(const std::vector<double>& rows);

    bool windowChanged = false;
    double pendingWindow = 0.5;
    double appliedWindow = 0.5;

private:
    std::unique_ptr<tavu::PowerDensityTransform> transform_;
    // Bins of the arrays the view was last told about.
    int shownBins_ = 0;
};

#endif
