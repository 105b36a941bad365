#ifndef TAVU_ANALYSIS_POWERDENSITYCONSUMER_H
#define TAVU_ANALYSIS_POWERDENSITYCONSUMER_H

#include "analysis/PowerDensityTransform.h"
#include "pipeline/PlotConsumer.h"

#include <cstdint>
#include <memory>
#include <vector>

struct ColumnBlock;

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
    // Applies the window and the ranges again, as if both had changed: at
    // once while the thread does not run, else at its next read.
    void refreshPlotSettings() override;
    // Samples per segment at most.
    static constexpr int MaxPoints = 2048;

    // Rows per block taken from the ring: a block of current values stays in
    // the processor's cache while it is spread into the segments.
    static constexpr uint32_t BlockRows = 64;
    static_assert(BlockRows <= PowerDensityTransform::StageRows,
        "a block of the ring is staged into the segments whole");

    SpectrumConsumer(DeviceFacade* facade, DeviceDataProducer* producer);
    ~SpectrumConsumer() override;

    // The transform of the present arrays (tests and benchmarks).
    const PowerDensityTransform* transform() const { return transform_.get(); }

signals:
    void sigRangeUpdate(RangedMeasurement_t newRange);

public slots:
    // The integration window, applied at the consumer's next read.
    void onIntegrationWindowChanged(Measurement_t window);

protected:
    // The shared loop's steps: the plot message once at the start; every
    // unread row's current values, taken from the ring a block of BlockRows
    // rows at a time and added to the transform as they come, the pending
    // window, rate and ratio applied before the first of them; a redraw asked
    // for whenever a read finished a spectrum.
    void beginLoop() override;
    ReadResult readStep() override;
    void applyPendingStep() override;
    void processStep(std::size_t rows) override;
    void endLoop() override;

    void allocateBuffers() override;
    void freeBuffers() override;
    void sendPlotData() override;
    void rescaleBuffers() override;

    // Takes the pending window, rate and ratio; reconfigures the transform
    // once when any changed.
    void applyPendingSettings();
    void configureTransform(double rate, double windowS);
    // Adds rowsNum rows of the current channels' values only (I values per
    // row) to the transform of the channels switched on in switches; answers
    // whether a spectrum was finished.
    bool addCurrentRows(const double* rows, std::size_t rowsNum, const std::vector<bool>& switches);
    // The same for one block of a column read of the current channels, as
    // codes or as values.
    bool addCurrentBlock(const ColumnBlock& block, const std::vector<bool>& switches);

    bool windowChanged = false;
    double pendingWindow = 0.5;
    double appliedWindow = 0.5;

private:
    std::unique_ptr<PowerDensityTransform> transform_;
    // Bins of the arrays the view was last told about.
    int shownBins_ = 0;
    // Whether the last read finished a spectrum.
    bool spectrumReady_ = false;
};

#endif
